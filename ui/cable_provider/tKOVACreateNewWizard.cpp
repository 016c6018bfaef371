/*
 * Offers one cable entry for the Device and RemoteDevice categories when the target system's
 * "kova" expert versions match, and creates cables in that system's store. GetEntriesForTarget
 * checks the category first, then the target's system name through getTargetName and
 * kovaExpertVersionsMatch; any other case is left to the base wizard. fillCableEntry builds the
 * single entry, which is returned in CoTaskMemAlloc memory. Create repeats the version check for
 * the chosen entry, then commits a new cable through a writer on a session for that system name.
 * Its failures are reported to the user through the current host's message box.
 */
#include "ui/cable_provider/tKOVACreateNewWizard.h"

#include "cable/store/kova_store.h"
#include "ui/cable_provider/cable_store_access.h"
#include "ui/cable_provider/framework_access.h"
#include "ui/cable_provider/provider_resources.h"
#include "ui/cable_provider/tKOVACable.h"
#include "ui/cable_provider/tProvider.h"
#include "ui/cable_provider/tUIProviderUtils.h"
#include "ui/framework/provider.h"
#include "ui/framework/resources.h"

using namespace nQVKOVAUIU100;

namespace {

// Without a current host object nothing is shown, and the caller still returns its own result.
void showMessage(int textId, int captionId) {
  if (IyxHostObject* host = CyxProvider::GetCurrentHostObject()) {
    const std::wstring text = loadProviderString(textId);
    const std::wstring caption = loadProviderString(captionId);
    host->ShowMessage(text.c_str(), caption.c_str(), kMessageOk, nullptr);
  }
}

}  // namespace

HRESULT tKOVACreateNewWizard::WizardSlot6(UINT_PTR) { return E_NOTIMPL; }

HRESULT tKOVACreateNewWizard::WizardSlot7(UINT_PTR, GUID*, UINT_PTR firstOut, UINT_PTR secondOut) {
  // Slot 13 of the base passes its last value here as the second output: write only
  // through outputs that are there.
  if (auto* first = reinterpret_cast<std::uint32_t*>(firstOut)) *first = 0;
  if (auto* second = reinterpret_cast<std::uint32_t*>(secondOut)) *second = 0;
  return S_OK;
}

void tKOVACreateNewWizard::fillCableEntry(YX_CREATE_NEW_ENTRY& entry) {
  CyxProvider* current = CyxProvider::FindProvider(nullptr);
  // Resets the whole record first, so every field not set below stays zero.
  entry = YX_CREATE_NEW_ENTRY{};
  yxLoadResourceString(kStringCableCaption, &entry.caption, current);
  yxLoadResourceIcon(current, kImageNewCable, &entry.image);
  // reserved carries the same icon handle that was loaded into image.
  entry.reserved = reinterpret_cast<UINT_PTR>(entry.image);
  entry.itemClass = nQVCKOVA100::kCableClassId;
  entry.secondGuid = GUID_NULL;
  entry.value1 = 1;
  entry.value2 = 16;
}

HRESULT tKOVACreateNewWizard::GetEntriesForTarget(GUID category, CQVIM* item, ULONG* count,
                                                  YX_CREATE_NEW_ENTRY** entries) {
  YX_MANAGE_STATE();
  if (count == nullptr || entries == nullptr) return E_POINTER;
  // As the base does: a failure leaves no entries behind for the caller to read.
  *count = 0;
  *entries = nullptr;
  try {
    // Any other category is answered by the base wizard, which may write its own entries.
    if (!(category == kDeviceCategory) && !(category == kRemoteDeviceCategory)) {
      return CyxCreateNewWizard::GetEntriesForTarget(category, item, count, entries);
    }
    const std::wstring name = getTargetName(item);
    if (!kovaExpertVersionsMatch(name.c_str())) {
      return CyxCreateNewWizard::GetEntriesForTarget(category, item, count, entries);
    }
    // The caller owns this memory. On allocation failure the result is E_FAIL with count 0 and
    // entries null, as set above.
    auto* entry = static_cast<YX_CREATE_NEW_ENTRY*>(CoTaskMemAlloc(sizeof(YX_CREATE_NEW_ENTRY)));
    if (entry == nullptr) return E_FAIL;
    fillCableEntry(*entry);
    *count = 1;
    *entries = entry;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT tKOVACreateNewWizard::Create(const CQVIM* target, const GUID* entryClass, UINT_PTR, CQVIM*) {
  YX_MANAGE_STATE();
  if (entryClass == nullptr) return E_POINTER;
  // An entry of another class is refused before any name lookup, so no message is shown for it.
  if (!(*entryClass == nQVCKOVA100::kCableClassId)) return E_FAIL;
  try {
    const std::wstring name = getTargetName(target);
    if (!kovaExpertVersionsMatch(name.c_str())) {
      showMessage(kStringCreateFailedVersion, kStringCreateFailedCaption);
      return E_FAIL;
    }
    // The session is opened on the target's system name, so a remote target's cable goes to that
    // target's store.
    tCableSession session(name);
    tCableWriter writer(session);
    writer.createCable();
    writer.commit();
    return S_OK;
  } catch (...) {
    // Any exception lands here, including one from getTargetName or the store, and each shows the
    // storage message.
    showMessage(kStringCreateFailedStorage, kStringCreateFailedCaption);
    return E_FAIL;
  }
}
