/*
 * Implements the create-new wizard base. GetEntries picks at most one category hook by comparing
 * the category with seven category GUIDs, then calls AddEntries, then turns the collected entries
 * into a CoTaskMemAlloc array with BSTR captions that the caller frees. GetEntriesForItem first
 * maps an item identity to its category through the item-class table. Create runs CreateObject and
 * announces a successful record to the provider's host services. Initialize must set the provider
 * before resource loading and those announcements can use it.
 */
#include "ui/framework/wizard.h"

#include <cstring>

#include "ui/framework/com_ptr.h"
#include "ui/framework/item_class.h"
#include "ui/framework/provider.h"
#include "ui/framework/resources.h"

const GUID kYxCategoryDevice = {0x76EBE674, 0x97A2, 0x4B83, {0x98, 0xCB, 0x38, 0x7D, 0x1B, 0x9E, 0x7C, 0x56}};
const GUID kYxCategoryData = {0x2914C7E3, 0x7E51, 0x4857, {0x8C, 0xC0, 0xA6, 0x06, 0x4B, 0x40, 0x6F, 0x76}};
const GUID kYxCategoryScale = {0x2CFE91F2, 0xEF48, 0x4DF5, {0xAE, 0x8F, 0xE0, 0x29, 0x80, 0xC1, 0xCF, 0xE3}};
const GUID kYxCategoryIVIInstrument = {0xB5DBFF19, 0x0C7F, 0x43D3, {0xBF, 0x59, 0xE9, 0x99, 0xFA, 0x12, 0xA9, 0x4C}};
const GUID kYxCategoryHistoricalData = {0xDB0B6DC6, 0x4B48, 0x4DA2, {0x9E, 0x8A, 0x84, 0x55, 0x85, 0xDE, 0x4B, 0xBE}};
const GUID kYxCategoryRemoteSystem = {0x8524F712, 0xEF06, 0x44CC, {0x84, 0xCD, 0xD7, 0x17, 0x6E, 0x5E, 0xC8, 0x72}};
const GUID kYxCategoryLogvaneTask = {0x0BECF518, 0xF440, 0x4C18, {0x93, 0x06, 0x30, 0x7C, 0x9D, 0xC2, 0x8D, 0xD5}};

namespace {

// The array is zeroed before filling, so captions not yet set are null and SysFreeString ignores
// them.
void freeEntries(YX_CREATE_NEW_ENTRY* entries, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) SysFreeString(entries[i].caption);
  CoTaskMemFree(entries);
}

}  // namespace

HRESULT CyxCreateNewWizard::GetEntries(GUID category, ULONG* count, YX_CREATE_NEW_ENTRY** entries) {
  // The outputs are cleared before any work, so every later failure leaves count 0 and a null
  // array.
  if (count == nullptr || entries == nullptr) return E_POINTER;
  *count = 0;
  *entries = nullptr;
  std::vector<CyxCreateNewEntry> collected;
  try {
    collected.reserve(1);
    using Hook = void (CyxCreateNewWizard::*)(std::vector<CyxCreateNewEntry>&);
    const struct {
      const GUID* category;
      Hook hook;
    } hooks[] = {
        {&kYxCategoryDevice, &CyxCreateNewWizard::AddDeviceEntries},
        {&kYxCategoryData, &CyxCreateNewWizard::AddDataEntries},
        {&kYxCategoryScale, &CyxCreateNewWizard::AddScaleEntries},
        {&kYxCategoryIVIInstrument, &CyxCreateNewWizard::AddIVIInstrumentEntries},
        {&kYxCategoryHistoricalData, &CyxCreateNewWizard::AddHistoricalDataEntries},
        {&kYxCategoryRemoteSystem, &CyxCreateNewWizard::AddRemoteSystemEntries},
        {&kYxCategoryLogvaneTask, &CyxCreateNewWizard::AddLogvaneTaskEntries},
    };
    for (const auto& row : hooks) {
      if (*row.category == category) {
        (this->*row.hook)(collected);
        break;
      }
    }
    // AddEntries runs for every category, including unknown ones, and always after the category
    // hook.
    AddEntries(collected, category);
  } catch (HRESULT hr) {
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // With no entries nothing is allocated, and S_OK goes out with the cleared outputs.
  if (collected.empty()) return S_OK;
  std::size_t n = collected.size();
  auto* array = static_cast<YX_CREATE_NEW_ENTRY*>(CoTaskMemAlloc(n * sizeof(YX_CREATE_NEW_ENTRY)));
  if (array == nullptr) return E_OUTOFMEMORY;
  // Zeroing lets freeEntries release a partly filled array on a later failure.
  std::memset(array, 0, n * sizeof(YX_CREATE_NEW_ENTRY));
  for (std::size_t i = 0; i < n; ++i) {
    const CyxCreateNewEntry& entry = collected[i];
    YX_CREATE_NEW_ENTRY& record = array[i];
    record.itemClass = entry.itemClass;
    record.secondGuid = entry.secondGuid;
    record.value1 = entry.value1;
    record.value2 = entry.value2;
    // A nonzero captionId loads the caption from the provider's resources; for example, -21 yields
    // "Cable" in the wizard tests.
    if (entry.captionId != 0) {
      yxLoadResourceString(entry.captionId, &record.caption, m_provider);
    } else {
      // The explicit length keeps embedded nulls. If the copy fails, every earlier caption and the
      // array are freed.
      record.caption = SysAllocStringLen(entry.caption.c_str(), static_cast<UINT>(entry.caption.size()));
      if (record.caption == nullptr) {
        freeEntries(array, n);
        return E_OUTOFMEMORY;
      }
    }
    // imageId -1 takes the entry's handle as it is; any other id loads an icon through the
    // provider.
    if (entry.imageId == -1) {
      record.image = entry.image;
    } else {
      yxLoadResourceIcon(m_provider, entry.imageId, &record.image);
    }
  }
  *entries = array;
  *count = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT CyxCreateNewWizard::WizardSlot4(GUID, UINT_PTR, UINT_PTR) { return E_FAIL; }
HRESULT CyxCreateNewWizard::CreateObject(UINT_PTR, GUID*) { return E_FAIL; }
HRESULT CyxCreateNewWizard::WizardSlot6(UINT_PTR) { return E_FAIL; }

HRESULT CyxCreateNewWizard::WizardSlot7(UINT_PTR, GUID* guid, UINT_PTR a, UINT_PTR b) {
  // A null guid is passed on as GUID_NULL.
  return WizardSlot4(guid == nullptr ? GUID_NULL : *guid, a, b);
}

HRESULT CyxCreateNewWizard::Create(const CQVIM*, const GUID*, UINT_PTR value, CQVIM* record) {
  GUID newId = GUID_NULL;
  // newId starts as GUID_NULL, so a CreateObject that fails without writing leaves GUID_NULL in
  // the record.
  HRESULT hr = CreateObject(value, &newId);
  if (record != nullptr) {
    record->identity = newId;
    // Only a record that was created is announced, and only to services that exist.
    IyxHostServices* services = m_provider == nullptr ? nullptr : m_provider->GetHostServices();
    if (SUCCEEDED(hr) && services != nullptr) services->ItemCreated(record);
  }
  return hr;
}

HRESULT CyxCreateNewWizard::WizardSlot9(UINT_PTR, UINT_PTR value) { return WizardSlot6(value); }

HRESULT CyxCreateNewWizard::GetProvider(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_provider != nullptr) {
    *out = CqvComPtr<IUnknown>::Query(static_cast<IyxProvider5*>(m_provider), IID_IyxProvider3).Detach();
  }
  return S_OK;
}

HRESULT CyxCreateNewWizard::GetEntriesForItem(CQVIM* item, ULONG* count, YX_CREATE_NEW_ENTRY** entries) {
  if (count == nullptr || entries == nullptr) return E_POINTER;
  *count = 0;
  *entries = nullptr;
  if (item == nullptr) return E_POINTER;
  GUID category = item->identity;
  GUID found = GUID_NULL;
  // A key found in the table is replaced by its row's category; otherwise the identity itself is
  // used as the category.
  if (yxFindItemClass(category, nullptr, &found, nullptr, nullptr)) category = found;
  return GetEntries(category, count, entries);
}

HRESULT CyxCreateNewWizard::GetEntriesForTarget(GUID, CQVIM* item, ULONG* count, YX_CREATE_NEW_ENTRY** entries) {
  return GetEntriesForItem(item, count, entries);
}

HRESULT CyxCreateNewWizard::WizardSlot13(UINT_PTR value, GUID* guid, std::uint32_t* out, UINT_PTR b) {
  std::uint32_t local = 0;
  // The local's address is passed as a UINT_PTR, so out receives 0 when the callee writes nothing.
  HRESULT hr = WizardSlot7(value, guid, reinterpret_cast<UINT_PTR>(&local), b);
  if (out != nullptr) *out = local;
  return hr;
}

HRESULT CyxCreateNewWizard::Create2(const CQVIM* parent, const GUID* itemClass, UINT_PTR value, CQVIM* record) {
  return Create(parent, itemClass, value, record);
}

HRESULT CyxCreateNewWizard::WizardSlot15(UINT_PTR ignored, UINT_PTR value) { return WizardSlot9(ignored, value); }

HRESULT CyxCreateNewWizard::GetItemRecord(CQVIM* out) { return CQVIM::CopyOut(m_record, out); }

// There is never a rebound record: the output is cleared and S_FALSE is returned.
HRESULT CyxCreateNewWizard::GetReboundRecord(IEnumQVIM** out) {
  if (out != nullptr) *out = nullptr;
  return S_FALSE;
}

HRESULT CyxCreateNewWizard::BindableSlot5(UINT_PTR record) { return GetItemRecord(reinterpret_cast<CQVIM*>(record)); }
HRESULT CyxCreateNewWizard::BindableSlot6() { return S_OK; }

HRESULT CyxCreateNewWizard::Initialize(const GUID*, IyxsObject*, IUnknown*, IUnknown*, CyxProvider* provider) {
  m_provider = provider;
  return S_OK;
}

void CyxCreateNewWizard::Attached(IUnknown*) {}
void CyxCreateNewWizard::AddDeviceEntries(std::vector<CyxCreateNewEntry>&) {}
void CyxCreateNewWizard::AddDataEntries(std::vector<CyxCreateNewEntry>&) {}
void CyxCreateNewWizard::AddScaleEntries(std::vector<CyxCreateNewEntry>&) {}
void CyxCreateNewWizard::AddIVIInstrumentEntries(std::vector<CyxCreateNewEntry>&) {}
void CyxCreateNewWizard::AddHistoricalDataEntries(std::vector<CyxCreateNewEntry>&) {}
void CyxCreateNewWizard::AddRemoteSystemEntries(std::vector<CyxCreateNewEntry>&) {}
void CyxCreateNewWizard::AddLogvaneTaskEntries(std::vector<CyxCreateNewEntry>&) {}
HRESULT CyxCreateNewWizard::AddEntries(std::vector<CyxCreateNewEntry>&, GUID) { return S_OK; }

void CyxCreateNewWizard::SetRecord(const CQVIM& record) {
  // A failed copy is thrown as an HRESULT, which GetEntries returns unchanged if it reaches there
  // from a hook.
  if (FAILED(m_record.Assign(record))) throw static_cast<HRESULT>(E_OUTOFMEMORY);
}
