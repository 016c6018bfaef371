/*
 * Turns failed storage calls into CyxsException with the storage's error information, and builds
 * on those wrappers a recursive delete of an object tree. yxsDeleteObjectTree collects the
 * object's children, unlinks each from the object both ways, deletes the child's subtree, then
 * removes the object from storage by its ID. Each walk owns one reference per object argument and
 * releases it on every exit through Consumed, so a caller that keeps an object must AddRef before
 * passing it.
 */
#include "ui/framework/yxs_walk.h"

#include "ui/framework/com_ptr.h"

namespace {

// Releases a counted object reference at the end of a walk step.
struct Consumed {
  IUnknown* object;
  ~Consumed() {
    if (object != nullptr) object->Release();
  }
};

// Takes a BSTR read from the error information, or "" when the read failed.
bool readText(HRESULT (STDMETHODCALLTYPE IErrorInfo::*read)(BSTR*), IErrorInfo* info, std::wstring& out) {
  BSTR text = nullptr;
  HRESULT hr = (info->*read)(&text);
  // A successful read with a null text leaves out unchanged; SysFreeString accepts null, so the
  // text is freed on every path.
  if (SUCCEEDED(hr) && text != nullptr) out.assign(text, SysStringLen(text));
  SysFreeString(text);
  return SUCCEEDED(hr);
}

}  // namespace

CyxsException::CyxsException(const char* call, IUnknown* object, REFIID iid, HRESULT hr)
    : std::runtime_error(call), m_hr(hr) {
  CqvComPtr<ISupportErrorInfo> support = CqvComPtr<ISupportErrorInfo>::Query(object, IID_ISupportErrorInfo);
  // Only S_OK counts as support; S_FALSE or a failure keeps just the call name and HRESULT.
  if (!support || support->InterfaceSupportsErrorInfo(iid) != S_OK) return;
  CqvComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return;
  std::wstring description;
  std::wstring helpFile;
  std::wstring source;
  GUID guid = GUID_NULL;
  DWORD context = 0;
  // Every read runs even after one fails, because each call is evaluated before `&& all`.
  bool all = readText(&IErrorInfo::GetDescription, info.Get(), description);
  all = SUCCEEDED(info->GetGUID(&guid)) && all;
  all = SUCCEEDED(info->GetHelpContext(&context)) && all;
  all = readText(&IErrorInfo::GetHelpFile, info.Get(), helpFile) && all;
  all = readText(&IErrorInfo::GetSource, info.Get(), source) && all;
  // GUID and help context are kept even when another read failed; the three texts only when all
  // five reads succeeded.
  m_guid = guid;
  m_helpContext = context;
  if (all) {
    m_description = std::move(description);
    m_helpFile = std::move(helpFile);
    m_source = std::move(source);
  }
}

void yxsGetID(IyxsObject* object, GUID* id) {
  HRESULT hr = object->GetID(id);
  if (FAILED(hr)) throw CyxsException("IyxsObject::GetID", object, IID_IyxsObject, hr);
}

void yxsGetReferenceArray(IyxsObject* object, std::uint32_t tag, std::uint32_t capacity, IyxsObject** array,
                          std::uint32_t* count) {
  HRESULT hr = object->GetReferenceArray(tag, capacity, array, count);
  if (FAILED(hr)) throw CyxsException("IyxsObject::GetReferenceArray", object, IID_IyxsObject, hr);
}

void yxsRemoveFromReferenceArray(IyxsObject* object, std::uint32_t tag, IyxsObject* other) {
  HRESULT hr = object->RemoveFromReferenceArray(tag, other);
  if (FAILED(hr)) throw CyxsException("IyxsObject::RemoveFromReferenceArray", object, IID_IyxsObject, hr);
}

void yxsRemoveObject(IyxsStorageNotifier* storage, GUID id, IyxsObject** out) {
  // Cleared first so *out is null whenever the storage writes nothing, including when this throws.
  if (out != nullptr) *out = nullptr;
  HRESULT hr = storage->RemoveObject(id, out);
  if (FAILED(hr)) throw CyxsException("IyxsStorage::RemoveObject", storage, IID_IyxsStorage, hr);
}

HRESULT yxsCollectReferences(IyxsObject* object, std::uint32_t tag, std::vector<IyxsObject*>& objects,
                             bool rethrow) {
  Consumed consumed{object};
  try {
    std::uint32_t count = 0;
    yxsGetReferenceArray(object, tag, 0, nullptr, &count);
    if (count == 0) return S_OK;
    std::vector<IyxsObject*> array(count, nullptr);
    yxsGetReferenceArray(object, tag, count, array.data(), &count);
    // The second call may return fewer than asked: with count 3 first and 2 now, the array shrinks
    // to 2.
    if (count < array.size()) array.resize(count);
    try {
      // Reserving first means the push_back loop cannot throw and leave some references appended
      // and the rest unreleased.
      objects.reserve(objects.size() + array.size());
    } catch (...) {
      for (IyxsObject* o : array) {
        if (o != nullptr) o->Release();
      }
      return E_OUTOFMEMORY;
    }
    for (IyxsObject* o : array) {
      if (o != nullptr) objects.push_back(o);
    }
    return S_OK;
  } catch (const CyxsException& e) {
    if (rethrow) throw;
    return e.Result();
  } catch (const std::bad_alloc&) {
    if (rethrow) throw;
    return E_OUTOFMEMORY;
  }
}

HRESULT yxsUnlink(IyxsObject* parent, IyxsObject* child, UINT_PTR, bool rethrow) {
  Consumed parentRef{parent};
  Consumed childRef{child};
  try {
    // The child is detached from the parent before the parent from the child.
    yxsRemoveFromReferenceArray(parent, kYxsChildrenTag, child);
    yxsRemoveFromReferenceArray(child, kYxsParentsTag, parent);
    return S_OK;
  } catch (const CyxsException& e) {
    if (rethrow) throw;
    return e.Result();
  }
}

HRESULT yxsDeleteObjectTree(IyxsStorageNotifier* storage, IyxsObject* object, bool rethrow) {
  Consumed objectRef{object};
  std::vector<IyxsObject*> children;
  struct ReleaseChildren {
    std::vector<IyxsObject*>& list;
    ~ReleaseChildren() {
      for (IyxsObject* c : list) c->Release();
    }
  } releaseChildren{children};
  try {
    // The extra reference is consumed by yxsCollectReferences, while objectRef still holds the
    // walk's own.
    object->AddRef();
    HRESULT hr = yxsCollectReferences(object, kYxsChildrenTag, children, true);
    if (FAILED(hr)) return hr;
    // Every child goes, also one that another parent still holds.
    for (IyxsObject* child : children) {
      // yxsUnlink consumes one reference to object and one to child, and the recursive delete one
      // more to child; the collected reference is released by ReleaseChildren.
      object->AddRef();
      child->AddRef();
      yxsUnlink(object, child, 0, false);
      child->AddRef();
      yxsDeleteObjectTree(storage, child, false);
    }
    GUID id = GUID_NULL;
    yxsGetID(object, &id);
    IyxsObject* removed = nullptr;
    // The storage may hand back the removed object, whose reference is dropped here.
    yxsRemoveObject(storage, id, &removed);
    if (removed != nullptr) removed->Release();
    return S_OK;
  } catch (const CyxsException& e) {
    if (rethrow) throw;
    return e.Result();
  }
}
