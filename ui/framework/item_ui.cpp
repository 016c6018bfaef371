/*
 * Implements the base item UI: a COM object bound to a storage object (m_object) and its storage
 * (m_storage), and linked to its provider through m_providerLink. Initialize takes references on
 * both, sets the has-children flag, stores the link and runs AddDelegates, which makes the item UI
 * of each object this one references a delegate in the command, menu, toolbar and statusbar
 * routers. Routed calls such as child records, keys and slot 8 ask the item router's handlers
 * inside a CyxRoutingScope that stops re-entry. DeleteItem unlinks the object from its first
 * parent, deletes its object tree and commits or reverts the storage. Unregister removes the item
 * from the provider and clears the routers.
 */
#include "ui/framework/item_ui.h"

#include <cstring>

#include "ui/framework/provider.h"
#include "ui/framework/qvim_enum.h"
#include "ui/framework/resources.h"
#include "ui/framework/yxs_walk.h"

namespace {

// Each slot is nulled after its release, so calling this again on the same vector releases nothing
// twice.
void releaseAll(std::vector<IyxsObject*>& objects) noexcept {
  for (IyxsObject*& object : objects) {
    if (object != nullptr) object->Release();
    object = nullptr;
  }
}

// The objects of the reference array `tag`, one reference each.
HRESULT readReferenceArray(IyxsObject* object, std::uint32_t tag, std::vector<IyxsObject*>& out) {
  // Uses two calls: the first, with no buffer, gets the count and the second fills it. A count of
  // 0 returns hr with out empty.
  out.clear();
  std::uint32_t count = 0;
  HRESULT hr = object->GetReferenceArray(tag, 0, nullptr, &count);
  if (FAILED(hr) || count == 0) return hr;
  out.assign(count, nullptr);
  hr = object->GetReferenceArray(tag, count, out.data(), &count);
  if (FAILED(hr)) {
    releaseAll(out);
    out.clear();
    return hr;
  }
  // The fill may report fewer objects than first counted (for example 5, then 3), so the unused
  // null tail is dropped.
  if (count < out.size()) out.resize(count);
  return hr;
}

// Copies by length, so the whole string is kept; the result is null only when allocation fails.
BSTR copyText(const std::wstring& text) {
  return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
}

}  // namespace

// Each command surface starts pointed at its own base object built on this item; Delegate and
// DropDelegates reach the routers through these pointers.
CyxItemUI::CyxItemUI()
    : m_commandBase(this),
      m_popupMenuBase(this),
      m_menuBase(this),
      m_toolbarBase(this),
      m_statusbarBase(this),
      m_command(&m_commandBase),
      m_popupMenu(&m_popupMenuBase),
      m_menu(&m_menuBase),
      m_toolbar(&m_toolbarBase),
      m_statusbar(&m_statusbarBase) {}

CyxItemUI::~CyxItemUI() {
  // The provider's items must not keep pointing at a destroyed item; a provider
  // that is gone has let go of its items already.
  if (m_providerLink) m_providerLink->RemoveItem(m_record, this);
  // The routers empty themselves (a derived item's sub-objects are gone already).
  if (m_object != nullptr) m_object->Release();
  if (m_storage != nullptr) m_storage->Release();
}

// Null both without a link and when the link returns no provider; every caller in this file checks
// for null.
CyxProvider* CyxItemUI::Provider() const noexcept { return m_providerLink ? m_providerLink->Get() : nullptr; }

// With a holder, which is the aggregating object given to SetHolder, the holder's count decides;
// otherwise the item's own m_count goes through qvComIncrementIfAlive.
bool CyxItemUI::AddRefIfAlive() noexcept {
  if (m_holder != nullptr) return m_holderAddRefIfAlive(m_holder);
  return qvComIncrementIfAlive(&m_count);
}

// Releases through the same object whose count AddRefIfAlive raises, so the two stay paired;
// DeleteItem releases the parent item it looked up through this.
ULONG CyxItemUI::ReleaseItem() noexcept {
  return m_holder != nullptr ? m_holder->Release() : OwnerUnknown()->Release();
}

// Empties the five command-surface routers and the item router.
void CyxItemUI::DropDelegates() noexcept {
  m_command->Router().Clear();
  m_popupMenu->Router().Clear();
  m_menu->Router().Clear();
  m_toolbar->Router().Clear();
  m_statusbar->Router().Clear();
  m_itemRouter.Clear();
}

// ---- IyxItemUI5 ----

HRESULT CyxItemUI::GetName(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Without a storage object this returns S_FALSE with *out null, which the clipboard renderers
  // turn into empty text.
  if (m_object == nullptr) return S_FALSE;
  wchar_t* text = nullptr;
  // The CoTaskMem string is copied into a BSTR and then freed; a null string becomes an empty
  // BSTR.
  HRESULT hr = m_object->GetString(kYxsItemNameMember, &text);
  if (FAILED(hr)) return hr;
  *out = SysAllocString(text == nullptr ? L"" : text);
  CoTaskMemFree(text);
  return *out == nullptr ? E_FAIL : S_OK;
}

HRESULT CyxItemUI::SetName(const wchar_t* name) {
  if (name == nullptr) return E_POINTER;
  if (m_object == nullptr) return S_FALSE;
  HRESULT hr = m_object->SetString(kYxsItemNameMember, name);
  if (FAILED(hr)) return hr;
  // The name is committed at once when the storage supports notification; a failed commit is
  // reverted and its error returned, even though SetString had succeeded.
  CqvComPtr<IyxsStorageNotifier> storage = CqvComPtr<IyxsStorageNotifier>::Query(m_storage, IID_IyxsStorageNotifier);
  if (storage) {
    hr = storage->Commit(0, 0);
    if (FAILED(hr)) {
      storage->Revert();
      return hr;
    }
  }
  return S_OK;
}

HRESULT CyxItemUI::GetImage(std::uint32_t kind, HICON* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // kind indexes m_images[0..3], and -1 marks a kind without an icon: GetImage(2) with m_images[2]
  // == -1 gives E_FAIL.
  if (kind > 3 || m_images[kind] == -1) return E_FAIL;
  return yxLoadResourceIcon(Provider(), m_images[kind], out);
}

HRESULT CyxItemUI::GetObjectId(GUID* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_objectId;
  return S_OK;
}

HRESULT CyxItemUI::GetChildRecords(std::uint32_t flags, ULONG* count, CQVIM** records) {
  if (count == nullptr || records == nullptr) return E_POINTER;
  *count = 0;
  *records = nullptr;
  // A call that comes back into this method while it runs on this item returns S_FALSE with no
  // records.
  CyxRoutingScope routing(this, CyxRoutedMethod::kChildRecords);
  if (routing.Reentered()) return S_FALSE;
  CQVIM* all = nullptr;
  std::size_t total = 0;
  for (IyxItemUI* handler : m_itemRouter.Handlers()) {
    ULONG n = 0;
    CQVIM* got = nullptr;
    // kYxBuildDelegated is added to the flags passed on; the handler's HRESULT is ignored and only
    // the records it returns count.
    handler->GetChildRecords(flags | kYxBuildDelegated, &n, &got);
    if (n == 0 || got == nullptr) {
      CoTaskMemFree(got);
      continue;
    }
    // Grows the combined array once per handler: handlers giving 2 and 3 records first grow it to
    // 2 records and then to 5.
    auto* grown = static_cast<CQVIM*>(CoTaskMemRealloc(all, (total + n) * sizeof(CQVIM)));
    if (grown == nullptr) {
      // On failure every record, both the new ones and those already gathered, is cleared before
      // its array is freed.
      for (ULONG i = 0; i < n; ++i) got[i].Clear();
      CoTaskMemFree(got);
      for (std::size_t i = 0; i < total; ++i) all[i].Clear();
      CoTaskMemFree(all);
      return E_OUTOFMEMORY;
    }
    all = grown;
    // The records move over with their names and arrays.
    std::memcpy(static_cast<void*>(all + total), got, n * sizeof(CQVIM));
    total += n;
    // Only the handler's array is freed; its records now live in all and must not be cleared.
    CoTaskMemFree(got);
  }
  *records = all;
  *count = static_cast<ULONG>(total);
  // When no handler gives records, the result is S_FALSE with a null array.
  return total != 0 ? S_OK : S_FALSE;
}

HRESULT CyxItemUI::ItemSlot8(UINT_PTR a, UINT_PTR b, UINT_PTR c, UINT_PTR d, UINT_PTR e, UINT_PTR f,
                             std::uint32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  CyxRoutingScope routing(this, CyxRoutedMethod::kItemSlot8);
  if (routing.Reentered()) return S_FALSE;
  for (IyxItemUI* handler : m_itemRouter.Handlers()) {
    // The first handler to answer S_OK wins; the rest are not asked.
    if (handler->ItemSlot8(a, b, c, d, e, f, out) == S_OK) return S_OK;
  }
  return S_FALSE;
}

HRESULT CyxItemUI::InvokeCommand(yxCommandKey key) { return m_command->InvokeCommand(key); }
HRESULT CyxItemUI::BuildContextMenu(std::uint32_t flags, IyxCommandBuilder* builder) {
  return m_popupMenu->Build(flags, builder);
}
HRESULT CyxItemUI::BuildMenu(std::uint32_t flags, IyxCommandBuilder* builder) { return m_menu->Build(flags, builder); }
HRESULT CyxItemUI::BuildStatusbar(std::uint32_t flags, IyxCommandBuilder* builder) {
  return m_statusbar->Build(flags, builder);
}
HRESULT CyxItemUI::BuildToolbar(std::uint32_t flags, IyxCommandBuilder* builder) {
  return m_toolbar->Build(flags, builder);
}

// Asks only for the size of the children reference array, with no buffer; any failure counts as no
// children.
bool CyxItemUI::RefreshHasChildren() {
  std::uint32_t count = 0;
  if (m_object == nullptr || FAILED(m_object->GetReferenceArray(kYxsChildrenTag, 0, nullptr, &count))) return false;
  return count != 0;
}

// While a storage object exists, the has-children bit is recomputed on each call; without one, the
// stored flags are returned as set, including a bit from SetFlags.
HRESULT CyxItemUI::GetFlags(std::uint32_t* out) {
  if (out == nullptr) return E_POINTER;
  if (m_object != nullptr) {
    if (RefreshHasChildren()) {
      m_flags |= kYxItemHasChildren;
    } else {
      m_flags &= ~kYxItemHasChildren;
    }
  }
  *out = m_flags;
  return S_OK;
}

// Overwrites every bit, including kYxItemHasChildren, which GetFlags recomputes when there is a
// storage object.
HRESULT CyxItemUI::SetFlags(std::uint32_t value) {
  m_flags = value;
  return S_OK;
}

// Kinds 0 to 8 go to the OnNotify hooks. Only kind 6 can fail (E_FAIL when its hook returns
// false), and unknown kinds return S_FALSE.
HRESULT CyxItemUI::Notify(std::uint32_t kind, UINT_PTR value) {
  switch (kind) {
    case 0: OnNotify0(value); return S_OK;
    case 1: OnNotify1(value); return S_OK;
    case 2: OnNotify2(value); return S_OK;
    case 3: OnNotify3(value); return S_OK;
    case 4: OnNotify4(value); return S_OK;
    case 5: OnNotify5(value); return S_OK;
    case 6: return OnNotify6(value) ? S_OK : E_FAIL;
    case 7: OnNotify7(value); return S_OK;
    case 8: OnNotify8(value); return S_OK;
    default: return S_FALSE;
  }
}

HRESULT CyxItemUI::OnKey(std::uint32_t message, std::uint32_t key, UINT_PTR value) {
  HRESULT result = S_FALSE;
  // Delete key down deletes the item, not quietly, when kYxItemDeleteKey is set. Otherwise an item
  // that wants keys gets modifier bits 1 for Shift and 2 for Control, so 3 means both.
  if (message == WM_KEYDOWN && key == VK_DELETE && (m_flags & kYxItemDeleteKey) != 0) {
    result = DeleteItem(false);
  } else if (WantsKeys()) {
    std::uint32_t modifiers = (GetKeyState(VK_SHIFT) < 0 ? 1u : 0u) | (GetKeyState(VK_CONTROL) < 0 ? 2u : 0u);
    result = HandleKey(message, key, modifiers);
  }
  // Only S_FALSE falls through to the routed handlers; any other result, success or error, is
  // returned as is.
  if (result != S_FALSE) return result;
  CyxRoutingScope routing(this, CyxRoutedMethod::kKey);
  if (routing.Reentered()) return S_FALSE;
  // When no handler gives S_OK, the last handler's answer is returned.
  for (IyxItemUI* handler : m_itemRouter.Handlers()) {
    result = handler->OnKey(message, key, value);
    if (result == S_OK) break;
  }
  return result;
}

HRESULT CyxItemUI::GetHelp(std::uint32_t kind, BSTR* text, std::uint32_t* id) {
  if (text == nullptr || id == nullptr) return E_POINTER;
  *text = nullptr;
  const std::wstring* source = nullptr;
  std::uint32_t value = 0;
  switch (kind) {
    case 0:
      source = &m_text0;
      value = m_value0;
      break;
    case 1:
      source = &m_text1;
      value = m_value1;
      break;
    // Kind 3 is the help file and context; a zero context means there is no help.
    case 3:
      if (m_helpContext == 0) return S_FALSE;
      // The module path is looked up once and kept in m_helpFile for later calls.
      if (m_helpFile.empty()) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(yxGetResourceHandle(), path, MAX_PATH);
        m_helpFile = yxWidenThreadAnsi(path);
      }
      if (m_helpFile.empty()) return E_FAIL;
      source = &m_helpFile;
      value = static_cast<std::uint32_t>(m_helpContext);
      break;
    default:
      return E_INVALIDARG;
  }
  // Empty text gives S_FALSE and leaves *id untouched; kinds other than 0, 1 and 3 give
  // E_INVALIDARG.
  if (source->empty()) return S_FALSE;
  *text = copyText(*source);
  if (*text == nullptr) return E_OUTOFMEMORY;
  *id = value;
  return S_OK;
}

HRESULT CyxItemUI::ItemQueryCommandInfo(void* query) { return m_command->QueryCommandInfo(query); }
HRESULT CyxItemUI::ItemSlot23(UINT_PTR) { return S_FALSE; }
HRESULT CyxItemUI::Delete(BOOL quiet) { return DeleteItem(quiet != 0); }

// The pointer returned carries its own reference for the caller.
HRESULT CyxItemUI::GetStorageObject(IyxsObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_object == nullptr) return E_FAIL;
  m_object->AddRef();
  *out = m_object;
  return S_OK;
}

HRESULT CyxItemUI::ItemSlot26(std::uint32_t* a, std::uint32_t* b) {
  if (a != nullptr) *a = 0;
  if (b != nullptr) *b = 0;
  return S_FALSE;
}
HRESULT CyxItemUI::ItemSlot27(std::uint32_t* a, std::uint32_t* b) { return ItemSlot26(a, b); }
HRESULT CyxItemUI::ItemSlot28(UINT_PTR, UINT_PTR, UINT_PTR) { return S_FALSE; }

HRESULT CyxItemUI::GetValueList(UINT_PTR value, std::uint32_t** out, ULONG* count) {
  if (out == nullptr || count == nullptr) return E_POINTER;
  *out = nullptr;
  *count = 0;
  std::vector<std::uint32_t> values;
  HRESULT hr = S_OK;
  try {
    // Exceptions from reserve or FillValueList become E_OUTOFMEMORY.
    values.reserve(10);
    hr = FillValueList(value, values);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // A failing hr or an empty list leaves *out null and *count 0, but hr is returned unchanged; the
  // array is CoTaskMem memory that the caller frees.
  if (SUCCEEDED(hr) && !values.empty()) {
    auto* array = static_cast<std::uint32_t*>(CoTaskMemAlloc(values.size() * sizeof(std::uint32_t)));
    if (array == nullptr) return E_OUTOFMEMORY;
    std::memcpy(array, values.data(), values.size() * sizeof(std::uint32_t));
    *out = array;
    *count = static_cast<ULONG>(values.size());
  }
  return hr;
}

HRESULT CyxItemUI::GetItemRecord(CQVIM* out) { return CQVIM::CopyOut(m_record, out); }

HRESULT CyxItemUI::ItemSlot31(std::uint32_t* out) {
  if (out != nullptr) *out = 0;
  return S_FALSE;
}
HRESULT CyxItemUI::ItemSlot32(std::uint32_t* out) { return ItemSlot31(out); }
HRESULT CyxItemUI::ItemSlot33(UINT_PTR) { return S_FALSE; }
HRESULT CyxItemUI::ItemSlot34(UINT_PTR, UINT_PTR) { return S_FALSE; }
HRESULT CyxItemUI::ItemSlot35(UINT_PTR, UINT_PTR) { return S_FALSE; }
HRESULT CyxItemUI::ItemSlot36(UINT_PTR) { return S_FALSE; }
HRESULT CyxItemUI::ItemSlot37(UINT_PTR, UINT_PTR) { return S_FALSE; }
HRESULT CyxItemUI::ItemSlot38(std::uint32_t* out) {
  if (out != nullptr) *out = 0;
  return E_NOTIMPL;
}

HRESULT CyxItemUI::Unregister() {
  if (m_providerLink) m_providerLink->RemoveItem(m_record, this);
  // The host lets the item go: its delegates (which may refer back to it) go too.
  DropDelegates();
  return S_OK;
}

HRESULT CyxItemUI::ItemSlot40(std::uint32_t* a, std::uint32_t* b) {
  if (a != nullptr) *a = 0;
  if (b != nullptr) *b = 0;
  return S_OK;
}

HRESULT CyxItemUI::EnumAttributes(IyxEnumItemUIAttributes** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The vector is handed to Create, which owns it from then on and deletes it itself when creation
  // fails; every other exit here deletes it.
  auto* attributes = new (std::nothrow) CyxpEnumItemUIAttributeOnSTL::Vector();
  if (attributes == nullptr) return E_OUTOFMEMORY;
  try {
    FillAttributes(*attributes);
  } catch (...) {
    delete attributes;
    return E_OUTOFMEMORY;
  }
  // No attributes gives S_FALSE and no enumerator.
  if (attributes->empty()) {
    delete attributes;
    return S_FALSE;
  }
  return CyxpEnumItemUIAttributeOnSTL::Create(attributes, out);
}

HRESULT CyxItemUI::ItemSlot42(UINT_PTR) { return S_OK; }
HRESULT CyxItemUI::ItemSlot43(UINT_PTR) { return S_OK; }
HRESULT CyxItemUI::ItemSlot44(std::uint32_t* out) {
  if (out != nullptr) *out = 0;
  return S_OK;
}

// Succeeds with *out null when the item has no provider; otherwise *out is the provider's
// IyxProvider3, queried through its IyxProvider5 base, with a reference for the caller.
HRESULT CyxItemUI::QueryProvider(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (CyxProvider* provider = Provider()) {
    *out = CqvComPtr<IUnknown>::Query(static_cast<IyxProvider5*>(provider), IID_IyxProvider3).Detach();
  }
  return S_OK;
}

HRESULT CyxItemUI::ItemSlot46(UINT_PTR) { return E_NOTIMPL; }
HRESULT CyxItemUI::ItemSlot47(UINT_PTR, UINT_PTR) { return E_NOTIMPL; }
HRESULT CyxItemUI::ItemSlot48(UINT_PTR) { return E_NOTIMPL; }

// ---- own virtual operations ----

void CyxItemUI::Attached(IUnknown*) {}

HRESULT CyxItemUI::Initialize(const GUID* objectId, IyxsObject* object, IUnknown* storage, IUnknown*,
                              CyxProvider* provider) {
  // A null id stores GUID_NULL.
  m_objectId = objectId == nullptr ? GUID_NULL : *objectId;
  // AddRef comes before Release, so re-initializing with the same object can't drop it to zero in
  // between.
  if (object != nullptr) object->AddRef();
  if (m_object != nullptr) m_object->Release();
  m_object = object;
  if (storage != nullptr) storage->AddRef();
  if (m_storage != nullptr) m_storage->Release();
  m_storage = storage;
  // Only sets the has-children bit; a bit set earlier is not cleared here.
  if (m_object != nullptr && RefreshHasChildren()) m_flags |= kYxItemHasChildren;
  m_providerLink = provider == nullptr ? nullptr : provider->Link();
  // Delegates are added after the object and the provider link are set, because Delegate reaches
  // host services through the provider; Initialized runs last.
  AddDelegates();
  Initialized();
  return S_OK;
}

void CyxItemUI::OnNotify0(UINT_PTR) {}
void CyxItemUI::OnNotify8(UINT_PTR) {}
void CyxItemUI::OnNotify1(UINT_PTR) {}
void CyxItemUI::OnNotify2(UINT_PTR) {}
void CyxItemUI::OnNotify3(UINT_PTR) {}
void CyxItemUI::OnNotify4(UINT_PTR) {}
void CyxItemUI::OnNotify5(UINT_PTR) {}
bool CyxItemUI::OnNotify6(UINT_PTR) { return true; }
void CyxItemUI::OnNotify7(UINT_PTR) {}
void CyxItemUI::Hook61(UINT_PTR) {}
void CyxItemUI::Hook62(UINT_PTR) {}
std::wstring CyxItemUI::Text63() { return std::wstring(); }
void CyxItemUI::Initialized() {}
bool CyxItemUI::WantsKeys() { return false; }
// With the base WantsKeys returning false, OnKey never calls this. An item that wants keys but
// keeps this base gets S_FALSE, so OnKey goes on to the routed handlers.
HRESULT CyxItemUI::HandleKey(std::uint32_t, std::uint32_t, std::uint32_t) {
  return WantsKeys() ? S_FALSE : E_NOTIMPL;
}
HRESULT CyxItemUI::FillValueList(UINT_PTR, std::vector<std::uint32_t>&) { return S_OK; }
void CyxItemUI::FillAttributes(std::vector<CqvComPtr<IyxItemUIAttribute>>&) {}
HRESULT CyxItemUI::Hook82(UINT_PTR, UINT_PTR) { return S_FALSE; }

// Looks up the item UI the host keeps for objectId and passes each of its five command-surface
// interfaces, possibly null, to the matching router's Add. Returns false without host services,
// without an item, or for the item itself.
bool CyxItemUI::Delegate(GUID objectId) {
  CyxProvider* provider = Provider();
  IyxHostServices* services = provider == nullptr ? nullptr : provider->GetHostServices();
  if (services == nullptr) return false;
  CqvComPtr<IUnknown> found;
  if (FAILED(services->GetItemUIOfObject(objectId, found.Out())) || !found) return false;
  CqvComPtr<IyxItemUI> item = CqvComPtr<IyxItemUI>::Query(found.Get(), IID_IyxItemUI);
  // An object that refers to itself is not its own delegate.
  if (!item || IsEqualObject(item.Get(), OwnerUnknown())) return false;
  m_command->Router().Add(CqvComPtr<IyxCommand>::Query(item.Get(), IID_IyxCommand).Get());
  m_popupMenu->Router().Add(CqvComPtr<IyxPopupMenu>::Query(item.Get(), IID_IyxPopupMenu).Get());
  m_menu->Router().Add(CqvComPtr<IyxMenu>::Query(item.Get(), IID_IyxMenu).Get());
  m_toolbar->Router().Add(CqvComPtr<IyxToolbar>::Query(item.Get(), IID_IyxToolbar).Get());
  m_statusbar->Router().Add(CqvComPtr<IyxStatusbar>::Query(item.Get(), IID_IyxStatusbar).Get());
  return true;
}

HRESULT CyxItemUI::AddDelegates() {
  if (m_object == nullptr) return S_OK;
  try {
    std::uint32_t count = 0;
    // Member ids are read with the same count-then-fill pair of calls as reference arrays; the
    // second count can only shorten the list.
    if (FAILED(m_object->GetMemberIds(kYxsMemberIdsTag, 0, nullptr, &count))) return S_OK;
    std::vector<std::uint32_t> members(count);
    if (count != 0 && FAILED(m_object->GetMemberIds(kYxsMemberIdsTag, count, members.data(), &count))) return S_OK;
    members.resize(std::min<std::size_t>(count, members.size()));
    CqvComPtr<IyxsClass> cls;
    if (FAILED(m_object->GetClassObject(cls.Out())) || !cls) return S_OK;
    for (std::uint32_t member : members) {
      std::uint32_t kind = 0;
      CqvComPtr<IyxsMemberDescriptor> descriptor;
      // A member whose descriptor can't be read keeps kind 0 and is skipped; a kind that can't be
      // read is reset to 0.
      if (SUCCEEDED(cls->GetMemberDescriptor(member, descriptor.Out())) && descriptor &&
          FAILED(descriptor->GetKind(&kind))) {
        kind = 0;
      }
      if (kind == kYxsMemberKindSingleReference) {
        CqvComPtr<IyxsObject> referenced;
        // A failed read of a single reference stops delegation for all remaining members, while a
        // null reference only skips this one.
        if (FAILED(m_object->GetReference(member, referenced.Out()))) return S_OK;
        if (!referenced) continue;
        GUID id = GUID_NULL;
        if (FAILED(referenced->GetID(&id))) return S_OK;
        Delegate(id);
      } else if (kind == kYxsMemberKindReferenceArray) {
        std::vector<IyxsObject*> objects;
        // All ids are read and the objects released before any Delegate runs; one unreadable entry
        // drops the whole array but not later members.
        if (FAILED(readReferenceArray(m_object, member, objects))) continue;
        std::vector<GUID> ids;
        bool readAll = true;
        for (IyxsObject* object : objects) {
          GUID id = GUID_NULL;
          if (object == nullptr || FAILED(object->GetID(&id))) {
            readAll = false;
            break;
          }
          ids.push_back(id);
        }
        releaseAll(objects);
        if (!readAll) continue;
        for (const GUID& id : ids) Delegate(id);
      }
    }
  } catch (...) {
    // Delegation is a convenience: nothing it meets stops the item.
  }
  // Always S_OK, whatever delegation met.
  return S_OK;
}

// Builds a record from the index-th parent's id plus, when the parent's storage names a target,
// the remote name, and asks the provider's FindItemUI for it. Every parent reference read is
// released before returning.
CyxItemUI* CyxItemUI::GetReferencedItemUI(std::uint32_t index) {
  CyxProvider* provider = Provider();
  if (m_object == nullptr || provider == nullptr) return nullptr;
  std::vector<IyxsObject*> parents;
  if (FAILED(readReferenceArray(m_object, kYxsParentsTag, parents))) return nullptr;
  CyxItemUI* found = nullptr;
  // An index past the parents gives nullptr, as index 0 does for an object with no parents.
  if (index < parents.size() && parents[index] != nullptr) {
    IyxsObject* parent = parents[index];
    GUID id = GUID_NULL;
    if (SUCCEEDED(parent->GetID(&id))) {
      try {
        CQVIM record;
        record.identity = id;
        CqvComPtr<IyxsStorage> storage;
        if (SUCCEEDED(parent->GetStorage(storage.Out())) && storage) {
          wchar_t* target = nullptr;
          if (SUCCEEDED(storage->GetTargetName(&target))) CQVIM::SetRemoteName(target, record);
          CoTaskMemFree(target);
        }
        found = provider->FindItemUI(&record);
      } catch (...) {
        found = nullptr;
      }
    }
  }
  releaseAll(parents);
  return found;
}

HRESULT CyxItemUI::DeleteItem(bool) {
  // ParentRef releases the parent item from GetReferencedItemUI(0) on every exit path.
  struct ParentRef {
    CyxItemUI* item;
    ~ParentRef() {
      if (item != nullptr) item->ReleaseItem();
    }
  } parent{GetReferencedItemUI(0)};
  CqvComPtr<IyxsStorageNotifier> storage = CqvComPtr<IyxsStorageNotifier>::Query(m_storage, IID_IyxsStorageNotifier);
  if (parent.item != nullptr && parent.item->Object() != nullptr && m_object != nullptr) {
    // yxsUnlink is given an extra reference on each of the two objects it receives, as
    // yxsDeleteObjectTree is below.
    parent.item->Object()->AddRef();
    m_object->AddRef();
    HRESULT hr = yxsUnlink(parent.item->Object(), m_object, 0, false);
    if (FAILED(hr)) {
      // The first removal may have been made: nothing of it may be committed later.
      if (storage) storage->Revert();
      return hr;
    }
  }
  // With storage and an object, the tree is deleted and committed, or reverted on any failure, and
  // this path returns before the host removal below.
  if (storage && m_object != nullptr) {
    m_object->AddRef();
    HRESULT hr = yxsDeleteObjectTree(storage.Get(), m_object, false);
    if (SUCCEEDED(hr)) {
      hr = storage->Commit(0, 0);
      if (FAILED(hr)) storage->Revert();
    } else {
      storage->Revert();
    }
    return hr;
  }
  CyxProvider* provider = Provider();
  // An item with neither storage nor object is removed from the host through the extra host
  // interface, when the provider has one.
  if (m_storage == nullptr && m_object == nullptr && provider != nullptr) {
    if (IUnknown* extra = provider->GetExtraHostInterface()) {
      static_cast<IyxExtraHost*>(extra)->RemoveHostItem(&m_record);
    }
  }
  return S_OK;
}

// ---- IyxBindable2 ----

HRESULT CyxItemUI::GetReboundRecord(IEnumQVIM** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only an item with a host item UI and a storage object gives a rebound record.
  if (m_hostItemUI == nullptr || m_object == nullptr) return S_FALSE;
  try {
    CQVIM fresh;
    // A record rebuilt from the object that differs from the stored one is offered in a one-record
    // enumerator; an equal record, or a failed rebuild, gives S_FALSE.
    if (SUCCEEDED(CQVIM::FillFromObject(fresh, m_object)) && CQVIM::Compare(fresh, m_record) != 0) {
      *out = CyxpEnumSingleQVIM::Create(fresh);
      return S_OK;
    }
  } catch (HRESULT hr) {
    // A thrown HRESULT, such as from the record copy, is returned as the result.
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_FALSE;
}

HRESULT CyxItemUI::BindableSlot5(UINT_PTR) { return S_FALSE; }
HRESULT CyxItemUI::BindableSlot6() { return S_OK; }
HRESULT CyxItemUI::BindableSlot7() { return S_OK; }

// Passes this item's info to the provider to unbind; S_FALSE without a provider.
HRESULT CyxItemUI::Unbind(UINT_PTR a, UINT_PTR b) {
  CyxProvider* provider = Provider();
  return provider == nullptr ? S_FALSE : provider->UnbindItemUI(m_itemInfo, a, b);
}

HRESULT CyxItemUI::PersistSlot3() { return S_FALSE; }
HRESULT CyxItemUI::PersistSlot4() { return E_NOTIMPL; }
HRESULT CyxItemUI::PersistSlot5() { return S_FALSE; }
HRESULT CyxItemUI::PersistSlot6() { return E_NOTIMPL; }
HRESULT CyxItemUI::PersistSlot7(UINT_PTR, UINT_PTR) { return E_NOTIMPL; }
HRESULT CyxItemUI::WriteReport(UINT_PTR, UINT_PTR, UINT_PTR, IUnknown*) { return E_NOTIMPL; }
HRESULT CyxItemUI::TechSupportSlot3(UINT_PTR, UINT_PTR) { return E_NOTIMPL; }
HRESULT CyxItemUI::TechSupportSlot4(UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR) { return E_NOTIMPL; }

// E_NOTIMPL while no expert name has been set.
HRESULT CyxItemUI::GetExpertName(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_expertName.empty()) return E_NOTIMPL;
  *out = copyText(m_expertName);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Reports failure by throwing an HRESULT; yxpCreateBoundObject catches it and releases the
// half-built object.
void CyxItemUI::SetRecord(const CQVIM& record) {
  if (FAILED(m_record.Assign(record))) throw static_cast<HRESULT>(E_OUTOFMEMORY);
}

// A null name keeps the previous name.
void CyxItemUI::SetExpertName(const wchar_t* name) {
  if (name != nullptr) m_expertName = name;
}

// ---- attribute enumerator ----

HRESULT CyxpEnumItemUIAttributeOnSTL::Create(Vector* items, IyxEnumItemUIAttributes** out) {
  // Owns items from the call on: a failed creation deletes them here, and a created enumerator
  // deletes them in its destructor. *out receives the one reference added here.
  CQVComObject<CyxpEnumItemUIAttributeOnSTL>* object = nullptr;
  HRESULT hr = CQVComObject<CyxpEnumItemUIAttributeOnSTL>::CreateInstance(&object);
  if (FAILED(hr)) {
    delete items;
    return hr;
  }
  object->AddRef();
  object->m_items = items;
  object->m_owns = true;
  *out = object;
  return S_OK;
}

// Only the enumerator made by Create deletes the vector; a clone releases its source, whose
// reference it held so that the shared vector stayed alive.
CyxpEnumItemUIAttributeOnSTL::~CyxpEnumItemUIAttributeOnSTL() {
  if (m_owns) delete m_items;
  if (m_source != nullptr) m_source->Release();
}

// *fetched is zeroed first, so it is valid even on E_POINTER; each element is queried for
// IyxItemUIAttribute and handed out with its own reference.
HRESULT CyxpEnumItemUIAttributeOnSTL::Next(ULONG count, IyxItemUIAttribute** out, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (out == nullptr && count > 0) return E_POINTER;
  ULONG given = 0;
  while (given < count && m_position < m_items->size()) {
    out[given] = CqvComPtr<IyxItemUIAttribute>::Query((*m_items)[m_position].Get(), IID_IyxItemUIAttribute).Detach();
    ++given;
    ++m_position;
  }
  if (fetched != nullptr) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT CyxpEnumItemUIAttributeOnSTL::Skip(ULONG count) {
  // Skipping past the end moves to the end and returns S_FALSE: with 4 items at position 3,
  // Skip(2) leaves the position at 4.
  std::size_t left = m_items->size() - m_position;
  if (count > left) {
    m_position = m_items->size();
    return S_FALSE;
  }
  m_position += count;
  return S_OK;
}

HRESULT CyxpEnumItemUIAttributeOnSTL::Reset() {
  m_position = 0;
  return S_OK;
}

// A clone shares the vector, starts at this position and then moves on its own; m_source holds a
// reference to this enumerator so the vector outlives the clone.
HRESULT CyxpEnumItemUIAttributeOnSTL::Clone(IyxEnumItemUIAttributes** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CQVComObject<CyxpEnumItemUIAttributeOnSTL>* object = nullptr;
  HRESULT hr = CQVComObject<CyxpEnumItemUIAttributeOnSTL>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->AddRef();
  object->m_items = m_items;
  object->m_owns = false;
  object->m_position = m_position;
  object->m_source = static_cast<IyxEnumItemUIAttributes*>(this);
  object->m_source->AddRef();
  *out = object;
  return S_OK;
}
