/*
 * Implements the provider base. Most host-facing slots check pointers, call virtual hooks that
 * derived providers override, and copy the results into CoTaskMemAlloc or BSTR memory that the
 * caller frees. Process-wide state lives in the anonymous namespace: the current provider, guarded
 * by GlobalLock; the registry of separately registered instances, guarded by g_registryLock; and
 * the shared host value. Each provider maps item records to bound item UIs under its own item
 * lock, which FindItemUI, EnterItem, RemoveItem and the shared link reach. FindItemUI finds
 * nothing until Initialize has supplied the services, and Terminate drops what Initialize took.
 */
#include "ui/framework/provider.h"

#include <algorithm>
#include <cstring>

#include "ui/framework/com_ptr.h"
#include "ui/framework/item_ui.h"
#include "ui/framework/resources.h"

namespace {

// Read and written only under GlobalLock. Every constructor sets it; RegisterInstance and the
// final release of the current provider clear it.
CyxProvider* g_current = nullptr;
// A function-local static, guarded by g_registryLock, that only RegisterInstance adds to and only
// the destructor removes from.
std::vector<CyxProvider*>& registry() {
  static std::vector<CyxProvider*> providers;
  return providers;
}
std::mutex g_registryLock;
// One value for the whole process, not one per provider: slots 5 and 6 of every provider and
// SetSharedHostValue all use this atomic.
std::atomic<std::uint32_t> g_sharedValue{0};

// Scoped hold of a CqvCS: it locks in the constructor and unlocks in the destructor, so early
// returns and exceptions, as in FindItemUI, still release it. It is not copyable, so one hold
// cannot unlock twice.
class Locked {
 public:
  explicit Locked(Brisklet::CqvCS& lock) : m_lock(lock) { m_lock.lock(-1); }
  ~Locked() { m_lock.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Brisklet::CqvCS& m_lock;
};

// Frees the first `count` records and then the array. It relies on unfilled fields being zero, as
// GetItemTypes clears the array first, so a record that failed part-way can be freed too.
void freeItemTypes(YX_ITEM_TYPE* types, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    SysFreeString(types[i].name);
    CoTaskMemFree(types[i].classes);
  }
  CoTaskMemFree(types);
}

}  // namespace

Brisklet::CqvCS& CyxProvider::GlobalLock() {
  static Brisklet::CqvCS lock;
  return lock;
}

// Holds the link's mutex for the whole removal, so the provider's destructor, which clears the
// link under the same mutex, cannot go on while this call is inside the provider.
void CyxProviderLink::RemoveItem(const CQVIM& record, CyxItemUI* item) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (CyxProvider* provider = m_provider.load()) provider->RemoveItem(record, item);
}

// Once this returns, no removal through the link is under way and none will reach the provider.
void CyxProviderLink::Clear() noexcept {
  std::lock_guard<std::mutex> lock(m_lock);
  m_provider = nullptr;
}

// The batch sub-objects get this provider as their owner, and the link is shared with each item UI
// initialised with it. Construction makes this provider current under the global lock, replacing
// any earlier one.
CyxProvider::CyxProvider()
    : m_batchPopupMenu(this),
      m_batchMenu(this),
      m_batchToolbar(this),
      m_batchCommand(this),
      m_link(std::make_shared<CyxProviderLink>(this)) {
  Locked lock(GlobalLock());
  g_current = this;
}

// The link is cleared first, so no item UI reaches the items while they are torn down. The
// registry entry goes next, so FindProvider no longer scans this provider's items.
CyxProvider::~CyxProvider() {
  // Every item UI initialised with this provider holds the link, also one that
  // left the items (slot 39, a later binding of its record) or never entered them.
  m_link->Clear();
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& providers = registry();
    auto it = std::find(providers.begin(), providers.end(), this);
    if (it != providers.end()) providers.erase(it);
  }
  {
    Locked lock(m_itemLock);
    m_items.clear();
  }
  // These release what Initialize and SetExtraHostInterface kept when Terminate has not already
  // done so; Terminate nulls both members, so nothing is released twice.
  if (m_hostObject != nullptr) m_hostObject->Release();
  if (m_extraHostInterface != nullptr) m_extraHostInterface->Release();
}

std::int32_t CyxProvider::internalRelease(std::atomic<std::int32_t>* count) noexcept {
  // The base does the decrement; only a drop to 0 needs the check below. The provider is
  // recognised by the address of its count, the only thing passed in.
  std::int32_t left = CQVComObjectRootEx<CQVComMultiThreadModelNoCS>::internalRelease(count);
  if (left == 0) {
    // Only the current provider itself stops being current: a shared provider that
    // a later one displaced leaves the current provider alone.
    Locked lock(GlobalLock());
    if (g_current != nullptr && &g_current->m_count == count) g_current = nullptr;
  }
  return left;
}

// ---- IyxProvider5 ----

HRESULT CyxProvider::Initialize(IUnknown* services, std::uint32_t, std::uint32_t, IUnknown* host) {
  // Both pointers are checked before anything changes. A second Initialize releases the earlier
  // host object before keeping the new one.
  if (host == nullptr || services == nullptr) return E_POINTER;
  if (m_hostObject != nullptr) m_hostObject->Release();
  // Detach hands the query's reference to the member, which keeps it until Terminate or the
  // destructor.
  m_hostObject = CqvComPtr<IyxHostObject>::Query(host, IID_IyxHostObject).Detach();
  // The services are not owned: the host keeps them alive while the provider is
  // initialised; Terminate forgets them.
  CqvComPtr<IyxHostServices> held = CqvComPtr<IyxHostServices>::Query(services, IID_IyxHostServices);
  // `held` gives its reference back at the end of the scope, and the member keeps only the raw
  // pointer.
  m_hostServices = held.Get();
  return S_OK;
}

HRESULT CyxProvider::Terminate() {
  if (m_hostObject != nullptr) {
    // The member is cleared before Release, so code that the release runs sees no host object; the
    // extra interface below follows the same order.
    IyxHostObject* host = m_hostObject;
    m_hostObject = nullptr;
    host->Release();
  }
  if (m_extraHostInterface != nullptr) {
    IUnknown* extra = m_extraHostInterface;
    m_extraHostInterface = nullptr;
    extra->Release();
  }
  // The host may drop the services after Terminate: they must not be used again.
  m_hostServices = nullptr;
  return S_OK;
}

HRESULT CyxProvider::GetSharedValue(std::uint32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = g_sharedValue.load();
  return S_OK;
}

// A value set through any provider's slot 6 is what every provider's slot 5 returns.
HRESULT CyxProvider::SetSharedValue(std::uint32_t value) {
  g_sharedValue = value;
  return S_OK;
}

void CyxProvider::SetSharedHostValue(std::uint32_t value) noexcept { g_sharedValue = value; }

// Slots 7, 8, 19 and 20 report E_NOTIMPL; slots 9, 12 and 18 succeed with zeros in their outputs.
HRESULT CyxProvider::ProviderSlot7(std::uint32_t, std::uint32_t, std::uint32_t) { return E_NOTIMPL; }
HRESULT CyxProvider::ProviderSlot8(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT CyxProvider::ProviderSlot9(UINT_PTR, std::uint32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  return S_OK;
}

// *count is set before the empty check, so an empty list gives S_FALSE with count 0 and *out as it
// was; a failed allocation resets count to 0. Example: three GUIDs make one 48-byte allocation and
// set *count to 3.
HRESULT CyxProvider::CopyGuidList(const std::vector<GUID>& list, GUID** out, ULONG* count) {
  *count = static_cast<ULONG>(list.size());
  if (list.empty()) return S_FALSE;
  auto* array = static_cast<GUID*>(CoTaskMemAlloc(list.size() * sizeof(GUID)));
  if (array == nullptr) {
    *count = 0;
    return E_OUTOFMEMORY;
  }
  std::memcpy(array, list.data(), list.size() * sizeof(GUID));
  *out = array;
  return S_OK;
}

HRESULT CyxProvider::GetItemClasses(GUID** out, ULONG* count) {
  if (out == nullptr || count == nullptr) return E_POINTER;
  std::vector<GUID> classes;
  // reserve and the derived hook may throw; any exception becomes E_OUTOFMEMORY, so none leaves
  // the COM call.
  try {
    classes.reserve(2);
    GetItemClassGuids(classes);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return CopyGuidList(classes, out, count);
}

// The provider field comes from the GetProviderGuid hook, which gives GUID_NULL in this base; the
// other fields are fixed values.
HRESULT CyxProvider::GetProviderInfo(YX_PROVIDER_INFO* out) {
  if (out == nullptr) return E_POINTER;
  out->version = 7;
  out->flags = 0;
  out->provider = GetProviderGuid();
  out->reserved = 0;
  out->value1 = 1;
  out->value2 = 1;
  return S_OK;
}

HRESULT CyxProvider::ProviderSlot12(std::uint32_t* out1, std::uint32_t* out2, UINT_PTR) {
  if (out1 == nullptr || out2 == nullptr) return E_POINTER;
  *out1 = 0;
  *out2 = 0;
  return S_OK;
}

// Slots 13, 14 and 16 only check the record or class pointer and pass the dereferenced value to
// the virtual hooks, which return S_FALSE or E_FAIL in this base.
HRESULT CyxProvider::HostCreateItemUI(const CQVIM* item, IUnknown* outer, IUnknown** out) {
  if (item == nullptr || out == nullptr) return E_POINTER;
  return CreateItemUI(*item, outer, out);
}

HRESULT CyxProvider::HostCreateNthItemUI(const CQVIM* item, IUnknown* resource, std::uint32_t skip, IUnknown* outer,
                                         IUnknown** out) {
  if (item == nullptr || out == nullptr) return E_POINTER;
  return CreateNthItemUI(*item, resource, skip, outer, out);
}

// Only the first non-null interface is kept. Later calls return S_OK and change nothing until
// Terminate or the destructor releases the held one, and passing null never clears it.
HRESULT CyxProvider::SetExtraHostInterface(IUnknown* extra) {
  if (m_extraHostInterface == nullptr && extra != nullptr) {
    extra->AddRef();
    m_extraHostInterface = extra;
  }
  return S_OK;
}

HRESULT CyxProvider::HostGetItemClassName(const GUID* itemClass, BSTR* name) {
  if (itemClass == nullptr) return E_POINTER;
  return GetItemClassName(*itemClass, name);
}

// The outputs are cleared first, so every failure leaves null and 0.
HRESULT CyxProvider::GetItemTypes(YX_ITEM_TYPE** out, ULONG* count) {
  if (out == nullptr || count == nullptr) return E_POINTER;
  *out = nullptr;
  *count = 0;
  std::vector<CyxItemType> types;
  try {
    GetItemTypeRecords(types);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (types.empty()) return S_FALSE;
  auto* array = static_cast<YX_ITEM_TYPE*>(CoTaskMemAlloc(types.size() * sizeof(YX_ITEM_TYPE)));
  if (array == nullptr) return E_OUTOFMEMORY;
  // The memset leaves classes null and classCount 0 for types without classes, and lets
  // freeItemTypes free a record that failed part-way.
  std::memset(array, 0, types.size() * sizeof(YX_ITEM_TYPE));
  for (std::size_t i = 0; i < types.size(); ++i) {
    YX_ITEM_TYPE& record = array[i];
    record.guid = types[i].guid;
    record.name = SysAllocStringLen(types[i].name.c_str(), static_cast<UINT>(types[i].name.size()));
    bool ok = record.name != nullptr;
    if (ok && !types[i].classes.empty()) {
      record.classes = static_cast<GUID*>(CoTaskMemAlloc(types[i].classes.size() * sizeof(GUID)));
      ok = record.classes != nullptr;
      if (ok) {
        std::memcpy(record.classes, types[i].classes.data(), types[i].classes.size() * sizeof(GUID));
        record.classCount = static_cast<std::uint32_t>(types[i].classes.size());
      }
    }
    // Record i is freed too, because its name may already be allocated when its classes failed.
    if (!ok) {
      // Nothing half-made reaches the caller.
      freeItemTypes(array, i + 1);
      return E_OUTOFMEMORY;
    }
  }
  *out = array;
  *count = static_cast<ULONG>(types.size());
  return S_OK;
}

// Unlike slots 9 and 12, a null pointer is accepted here and still gives S_OK.
HRESULT CyxProvider::ProviderSlot18(std::uint32_t* out) {
  if (out != nullptr) *out = 0;
  return S_OK;
}
HRESULT CyxProvider::ProviderSlot19() { return E_NOTIMPL; }
HRESULT CyxProvider::ProviderSlot20(std::uint32_t, std::uint32_t) { return E_NOTIMPL; }

// The result is S_OK even when nothing is found: *out stays null before Initialize, after
// Terminate, or when the query yields nothing.
HRESULT CyxProvider::GetHostExtension(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_hostObject != nullptr) {
    *out = CqvComPtr<IUnknown>::Query(m_hostObject, IID_IyxHostExtension).Detach();
  }
  return S_OK;
}

// The provider holds no reference to the services, but the caller receives one through AddRef and
// must release it. The result is null with S_OK when the provider is not initialised.
HRESULT CyxProvider::QueryHostServices(IyxHostServices** out) {
  if (out == nullptr) return E_POINTER;
  *out = m_hostServices;
  if (m_hostServices != nullptr) m_hostServices->AddRef();
  return S_OK;
}

HRESULT CyxProvider::GetBindableInterfaces(GUID** out, ULONG* count) {
  if (out == nullptr || count == nullptr) return E_POINTER;
  std::vector<GUID> ids;
  try {
    ids.reserve(2);
    GetBindableInterfaceIds(ids);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return CopyGuidList(ids, out, count);
}

HRESULT CyxProvider::ProviderSlot24() { return S_OK; }

// ---- own virtual operations ----

const wchar_t* CyxProvider::GetProviderText() {
  // A static empty string, so the pointer stays valid after the call returns.
  static const wchar_t empty[] = L"";
  return empty;
}

// The override map is filled once, on the first call, by the FillIconOverrides hook. A map hit
// returns without switching the module state; only the resource load switches it, and it asks for
// the system's small-icon size.
HICON CyxProvider::LoadIcon(int id) {
  if (!m_iconsLoaded) {
    FillIconOverrides();
    m_iconsLoaded = true;
  }
  auto it = m_iconOverrides.find(id);
  if (it != m_iconOverrides.end()) return it->second;
  YX_MANAGE_STATE();
  return static_cast<HICON>(LoadImageW(yxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}

// Uses the same one-time fill as LoadIcon, through FillStringOverrides; a map entry wins over a
// resource with the same id.
std::wstring CyxProvider::LoadString(int id) {
  if (!m_stringsLoaded) {
    FillStringOverrides();
    m_stringsLoaded = true;
  }
  auto it = m_stringOverrides.find(id);
  if (it != m_stringOverrides.end()) return it->second;
  return yxReadNarrowString(yxGetResourceHandle(), id);
}

// These are hooks with empty defaults. The host slots turn their empty results into S_FALSE,
// E_FAIL or GUID_NULL.
void CyxProvider::FillStringOverrides() {}
void CyxProvider::FillIconOverrides() {}
HRESULT CyxProvider::GetQuestionableItems(std::vector<GUID>&, std::vector<std::uint32_t>&) { return S_FALSE; }
HRESULT CyxProvider::CreateItemUI(const CQVIM&, IUnknown*, IUnknown**) { return S_FALSE; }
HRESULT CyxProvider::CreateNthItemUI(const CQVIM&, IUnknown*, std::uint32_t, IUnknown*, IUnknown**) {
  return S_FALSE;
}
HRESULT CyxProvider::UnbindItemUI(void*, UINT_PTR, UINT_PTR) { return S_FALSE; }
void CyxProvider::GetItemClassGuids(std::vector<GUID>&) {}
void CyxProvider::GetBindableInterfaceIds(std::vector<GUID>&) {}
HRESULT CyxProvider::GetItemClassName(const GUID&, BSTR*) { return E_FAIL; }
void CyxProvider::GetItemTypeRecords(std::vector<CyxItemType>&) {}
GUID CyxProvider::GetProviderGuid() { return GUID_NULL; }
// Decided by the record's name alone; the interface argument is not used.
bool CyxProvider::IsRemoteTarget(const CQVIM& item, IUnknown*) { return yxIsRemoteTargetName(item.name); }

// ---- sub-interfaces ----

HRESULT CyxProvider::GetQuestionableItems(GUID** guids, std::uint32_t** values, ULONG* count) {
  // The outputs are cleared first, so every result other than S_OK leaves null, null and 0.
  if (guids == nullptr || values == nullptr || count == nullptr) return E_POINTER;
  *guids = nullptr;
  *values = nullptr;
  *count = 0;
  std::vector<GUID> ids;
  std::vector<std::uint32_t> numbers;
  HRESULT hr = S_OK;
  try {
    ids.reserve(2);
    numbers.reserve(2);
    hr = GetQuestionableItems(ids, numbers);
  } catch (...) {
    return E_FAIL;
  }
  // The two lists are paired by index, and a length mismatch is E_FAIL even when the hook reported
  // S_FALSE. Example: 2 GUIDs and 1 value give E_FAIL; 0 and 0 give S_FALSE.
  if (ids.size() != numbers.size()) return E_FAIL;
  if (hr != S_OK || ids.empty()) return S_FALSE;
  auto* first = static_cast<GUID*>(CoTaskMemAlloc(ids.size() * sizeof(GUID)));
  auto* second = static_cast<std::uint32_t*>(CoTaskMemAlloc(numbers.size() * sizeof(std::uint32_t)));
  // Both arrays are handed out or neither is: when one allocation fails, the other is freed
  // (CoTaskMemFree accepts null).
  if (first == nullptr || second == nullptr) {
    CoTaskMemFree(first);
    CoTaskMemFree(second);
    return E_OUTOFMEMORY;
  }
  std::memcpy(first, ids.data(), ids.size() * sizeof(GUID));
  std::memcpy(second, numbers.data(), numbers.size() * sizeof(std::uint32_t));
  *guids = first;
  *values = second;
  *count = static_cast<ULONG>(ids.size());
  return S_OK;
}

// Deleting reports success without doing anything, deleter slot 4 gives S_FALSE, and the report
// and tech-support slots give E_NOTIMPL.
HRESULT CyxProvider::DeleteObjects(UINT_PTR, UINT_PTR, UINT_PTR) { return S_OK; }
HRESULT CyxProvider::DeleterSlot4(UINT_PTR, UINT_PTR, UINT_PTR) { return S_FALSE; }
HRESULT CyxProvider::WriteReport(UINT_PTR, UINT_PTR, UINT_PTR, IUnknown*) { return E_NOTIMPL; }
HRESULT CyxProvider::GetName(BSTR*) { return E_NOTIMPL; }
HRESULT CyxProvider::GetImage(std::uint32_t, HICON*) { return E_NOTIMPL; }
HRESULT CyxProvider::TechSupportSlot3(UINT_PTR, UINT_PTR) { return E_NOTIMPL; }
HRESULT CyxProvider::TechSupportSlot4(UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR) { return E_NOTIMPL; }

// ---- process-wide ----

CyxProvider* CyxProvider::FindProvider(const CQVIM* item) {
  // Only providers that called RegisterInstance are searched, in registration order, so a record
  // is never found in the shared provider's items this way. The lock order is the registry lock,
  // then each provider's item lock.
  if (item == nullptr) {
    Locked lock(GlobalLock());
    return g_current;
  }
  std::lock_guard<std::mutex> lock(g_registryLock);
  for (CyxProvider* provider : registry()) {
    Locked items(provider->m_itemLock);
    if (provider->m_items.find(*item) != provider->m_items.end()) return provider;
  }
  return nullptr;
}

// Clears the current provider, so FindProvider(nullptr) returns null afterwards. The global lock
// is released before the registry lock is taken, so this method never holds both.
void CyxProvider::RegisterInstance() {
  m_singletonMode = false;
  {
    Locked lock(GlobalLock());
    g_current = nullptr;
  }
  std::lock_guard<std::mutex> lock(g_registryLock);
  registry().push_back(this);
}

// The returned pointer carries no added reference.
IyxHostObject* CyxProvider::GetCurrentHostObject() {
  CyxProvider* current = FindProvider(nullptr);
  return current == nullptr ? nullptr : current->GetHostObject();
}

// A record looked up for the first time is entered without an item UI, as the
// explorer's lookups expect; such entries stay until the provider goes.
CyxItemUI* CyxProvider::LookupAndEnter(const CQVIM& record) {
  // Must run with m_itemLock held; FindItemUI takes it before each call. Example: the first lookup
  // of a record stores it with null and returns null, and a later EnterItem for that record
  // replaces the null.
  auto it = m_items.find(record);
  if (it == m_items.end()) {
    m_items.emplace(record, nullptr);
    return nullptr;
  }
  return it->second;
}

CyxItemUI* CyxProvider::FindItemUI(const CQVIM* item) {
  // Before Initialize or after Terminate there are no services, so nothing is found and nothing is
  // entered.
  if (m_hostServices == nullptr) return nullptr;
  try {
    CQVIM record;
    // A null item leaves `record` default-constructed, and that record is what the host is asked
    // about.
    if (item != nullptr && FAILED(record.Assign(*item))) return nullptr;
    CqvComPtr<IUnknown> object;
    // The host is asked before the item lock is taken, so the host call runs without the lock
    // held.
    if (FAILED(m_hostServices->GetExplorerObject(&record, object.Out()))) return nullptr;
    // An item whose count reached 0 is being destroyed: its destructor waits for
    // this lock to leave the items, so it is still entered but must not be handed
    // out. The reference is taken under the lock, from a count above 0 only.
    auto referenced = [](CyxItemUI* entered) {
      return entered != nullptr && entered->AddRefIfAlive() ? entered : nullptr;
    };
    Locked lock(m_itemLock);
    CyxItemUI* found = referenced(LookupAndEnter(record));
    if (found == nullptr) {
      // Fallback: the explorer object's own record, when the object exposes IyxItemUI3, may name a
      // different record; it is looked up, and entered when new, in the same way.
      CqvComPtr<IyxItemUI3> explorerItem = CqvComPtr<IyxItemUI3>::Query(object.Get(), IID_IyxItemUI3);
      if (explorerItem) {
        CQVIM own;
        if (SUCCEEDED(explorerItem->GetItemRecord(&own))) found = referenced(LookupAndEnter(own));
      }
    }
    return found;
  } catch (...) {
    return nullptr;
  }
}

// Replaces any earlier entry, including a null entry left by LookupAndEnter.
void CyxProvider::EnterItem(const CQVIM& record, CyxItemUI* item) {
  Locked lock(m_itemLock);
  m_items.insert_or_assign(record, item);
}

// The match check stops an item UI whose record has since been bound to another item UI from
// removing the newer entry.
void CyxProvider::RemoveItem(const CQVIM& record, CyxItemUI* item) {
  Locked lock(m_itemLock);
  auto it = m_items.find(record);
  if (it != m_items.end() && (item == nullptr || it->second == item)) m_items.erase(it);
}

// Gives null both for an unknown record and for an entry made without an item UI.
CyxItemUI* CyxProvider::LookupItem(const CQVIM& record) {
  Locked lock(m_itemLock);
  auto it = m_items.find(record);
  return it == m_items.end() ? nullptr : it->second;
}

// Entries made without an item UI are counted too.
std::size_t CyxProvider::ItemCount() {
  Locked lock(m_itemLock);
  return m_items.size();
}
