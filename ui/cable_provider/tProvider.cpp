/*
 * Implements the cable UI provider on top of CyxProvider and four item infos in the framework's
 * per-provider registry. Every item-UI entry point first calls RegisterItemInfos, then asks the
 * base. Only when the base does not answer S_OK does it turn to the registered infos. A static
 * owner builds the registry at load and clears it at unload. Initialize loads the localized
 * resources before the base initializes.
 */
#include "ui/cable_provider/tProvider.h"

#include "cable/store/kova_store.h"
#include "ui/cable_provider/provider_resources.h"
#include "ui/cable_provider/tKOVACable.h"
#include "ui/cable_provider/tKOVACreateNewWizard.h"
#include "ui/framework/item_info.h"

using namespace nQVKOVAUIU100;

namespace {
using WizardInfo = CyxpBindableItemInfoT<tKOVACreateNewWizard, tProvider>;
using CableInfo = CyxpDeviceItemYxsInfoT<tKOVACable, tProvider>;

// Set on the first call, so later calls return 1 without registering again.
bool gInfosRegistered = false;

// The item-info registry owns the infos and deletes them when the library is
// unloaded. The registry is made before this owner, so it is destroyed after it.
struct tItemInfoOwner {
  tItemInfoOwner() { yxpItemInfos<tProvider>(); }
  // Clearing at unload deletes the infos registered below.
  ~tItemInfoOwner() { yxpClearItemInfos<tProvider>(); }
} gItemInfoOwner;
}  // namespace

int tProvider::RegisterItemInfos() {
  if (gInfosRegistered) return 1;
  gInfosRegistered = true;
  yxpRegisterItemInfo<tProvider>(kDeviceCategory, new WizardInfo(kProviderGuid));
  yxpRegisterItemInfo<tProvider>(kRemoteDeviceCategory, new WizardInfo(kProviderGuid));
  // The cable class is registered twice, once with false and once with true as the first argument.
  // GetItemClassGuids therefore lists kCableItemClass twice.
  yxpRegisterItemInfo<tProvider>(kCableItemClass, new CableInfo(false, nullptr, L"kova", nQVCKOVA100::kCableClassId));
  yxpRegisterItemInfo<tProvider>(kCableItemClass, new CableInfo(true, nullptr, L"kova", nQVCKOVA100::kCableClassId));
  return 1;
}

HRESULT tProvider::Initialize(IUnknown* services, std::uint32_t a, std::uint32_t b, IUnknown* host) {
  YX_MANAGE_STATE();
  try {
    loadLocalizedResources();
    // If loading the resources throws, the base is never initialized and E_FAIL is returned.
    return CyxProvider::Initialize(services, a, b, host);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT tProvider::CreateItemUI(const CQVIM& item, IUnknown* outer, IUnknown** out) {
  RegisterItemInfos();
  const HRESULT hr = CyxProvider::CreateItemUI(item, outer, out);
  // Only an exact S_OK from the base is final, so S_FALSE or an error falls through to the infos.
  if (hr == S_OK) return S_OK;
  return yxpCreateItemUIFromInfos<tProvider>(item, outer, out, this);
}

HRESULT tProvider::CreateNthItemUI(const CQVIM& item, IUnknown* resource, std::uint32_t skip, IUnknown* outer,
                                   IUnknown** out) {
  RegisterItemInfos();
  const HRESULT hr = CyxProvider::CreateNthItemUI(item, resource, skip, outer, out);
  if (hr == S_OK) return S_OK;
  return yxpCreateNthItemUIFromInfos<tProvider>(item, resource, skip, outer, out, this);
}

// Treats itemInfo as a bindable info of this provider, a as the record and b as the resource. A
// null info or record answers S_FALSE without asking CanBind.
HRESULT tProvider::UnbindItemUI(void* itemInfo, UINT_PTR a, UINT_PTR b) {
  RegisterItemInfos();
  if (itemInfo == nullptr) return S_FALSE;
  auto* info = static_cast<CyxpBindableItemInfo<tProvider>*>(itemInfo);
  const auto* record = reinterpret_cast<const CQVIM*>(a);
  if (record == nullptr) return S_FALSE;
  return info->CanBind(*record, reinterpret_cast<IUnknown*>(b), this, 0) ? S_OK : S_FALSE;
}

void tProvider::GetItemClassGuids(std::vector<GUID>& classes) {
  RegisterItemInfos();
  CyxProvider::GetItemClassGuids(classes);
  // One entry per info, in the registry's key order (a key as often as infos use it).
  yxpAppendItemInfoClasses<tProvider>(classes);
}

void tProvider::GetBindableInterfaceIds(std::vector<GUID>& ids) {
  RegisterItemInfos();
  // None of this provider's infos has an interface filter.
  CyxProvider::GetBindableInterfaceIds(ids);
}

GUID tProvider::GetProviderGuid() { return kProviderGuid; }

HRESULT tProvider::DeleteObjects(UINT_PTR a, UINT_PTR b, UINT_PTR c) {
  YX_MANAGE_STATE();
  return CyxProvider::DeleteObjects(a, b, c);
}
