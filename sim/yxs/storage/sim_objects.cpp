#include "sim/yxs/storage/sim_objects.h"

#include <sys/random.h>

#include <cstring>

#include "cable/dictionary/yxs_dd_framework.h"
#include "sim/yxs/yxs_sim_control.h"

namespace yxssim {
namespace {

// The cast to the requested interface happens before AddRef and the store, so *out points at that
// interface's subobject of the multiply-inheriting class.
template <class I, class T>
HRESULT answer(T* self, void** out) {
  I* p = static_cast<I*>(self);
  p->AddRef();
  *out = p;
  return S_OK;
}

// Fills all 16 bytes from getrandom, looping on short reads and retrying whenever a call returns
// no bytes or fails.
ObjectId newObjectId() {
  ObjectId id;
  size_t got = 0;
  while (got < id.size()) {
    ssize_t n = getrandom(id.data() + got, id.size() - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  // A version-4 GUID in the platform layout: Data3 is little-endian at bytes 6-7.
  id[7] = static_cast<uint8_t>((id[7] & 0x0F) | 0x40);
  // The top two bits of byte 8 are set to 10, the RFC 4122 variant.
  id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

HRESULT guarded(const char* method) { return injectedResult(method); }

}  // namespace

// ---- StorageHandle ---------------------------------------------------------------------

StorageHandle::StorageHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {
  // The handle is added to the core under the core mutex, and the destructor removes it under the
  // same mutex.
  std::lock_guard<std::mutex> lock(core_->mutex());
  core_->addHandle(this);
}

StorageHandle::~StorageHandle() {
  std::lock_guard<std::mutex> lock(core_->mutex());
  core_->removeHandle(this);
}

HRESULT StorageHandle::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The notifier and lock interfaces pass injection under QueryNotifier and QueryLock, so their
  // queries can fail; the storage, notifier-control and ISupportErrorInfo queries never do.
  if (iid == IID_IUnknown || iid == IID_IyxsStorage) return answer<IyxsStorage>(this, out);
  if (iid == IID_IyxsStorageNotifier) {
    if (HRESULT hr = guarded("QueryNotifier"); hr < 0) return hr;
    return answer<IyxsStorageNotifier>(this, out);
  }
  if (iid == IID_IyxsStorageNotifierControl) return answer<IyxsStorageNotifierControl>(this, out);
  if (iid == IID_IyxsStorageLock) {
    if (HRESULT hr = guarded("QueryLock"); hr < 0) return hr;
    return answer<IyxsStorageLock>(this, out);
  }
  if (iid == IID_ISupportErrorInfo) return answer<ISupportErrorInfo>(this, out);
  return E_NOINTERFACE;
}

HRESULT StorageHandle::InterfaceSupportsErrorInfo(REFIID iid) {
  // Every other interface, such as the lock, gets S_FALSE.
  return iid == IID_IyxsStorage || iid == IID_IyxsStorageNotifier ? S_OK : S_FALSE;
}

HRESULT StorageHandle::GetTargetName(wchar_t** name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (HRESULT hr = guarded("GetTargetName"); hr < 0) return hr;
  *name = yxsSim_allocText(core_->target().c_str());
  return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT StorageHandle::OpenClass(GUID classId, uint32_t, uint32_t, IUnknown** handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = nullptr;
  if (HRESULT hr = guarded("OpenClass"); hr < 0) return hr;
  // An unknown class yields kYxsSimNoClass. The returned handle carries only the class id, and
  // both flag arguments are ignored.
  if (processSchema().find(toId(classId)) == nullptr) return kYxsSimNoClass;
  *handle = new SimClassHandle(toId(classId));
  return S_OK;
}

HRESULT StorageHandle::Commit(uint32_t, uint32_t) {
  if (HRESULT hr = guarded("Commit"); hr < 0) return hr;
  try {
    std::lock_guard<std::mutex> lock(core_->mutex());
    // The overlay is applied under the core mutex. ConflictError maps to kYxsSimConflict and
    // DbError to kYxsSimDatabase; the counter and nudge run only after success, outside the lock.
    core_->commit(overlay_);
  } catch (const ConflictError&) {
    return kYxsSimConflict;
  } catch (const DbError&) {
    return kYxsSimDatabase;
  }
  countCommit();
  core_->nudge();
  return S_OK;
}

HRESULT StorageHandle::Revert() {
  if (HRESULT hr = guarded("Revert"); hr < 0) return hr;
  std::lock_guard<std::mutex> lock(core_->mutex());
  // Drops every pending creation, removal and write of this handle; committed data stays as it
  // was.
  overlay_.clear();
  return S_OK;
}

HRESULT StorageHandle::CreateObject(GUID classId, uint32_t, IyxsObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (HRESULT hr = guarded("CreateObject"); hr < 0) return hr;
  ObjectId cls = toId(classId);
  if (processSchema().find(cls) == nullptr) return kYxsSimNoClass;
  ObjectId id = newObjectId();
  {
    std::lock_guard<std::mutex> lock(core_->mutex());
    // created keeps creation order for enumeration and commit, while createdClass gives keyed
    // lookup; both must change together.
    overlay_.created.emplace_back(id, cls);
    overlay_.createdClass.emplace(id, cls);
    // Every overlay change is followed by notePendingWrite.
    core_->notePendingWrite(overlay_);
  }
  *object = new SimObject(this, id, cls);
  return S_OK;
}

HRESULT StorageHandle::RemoveObject(GUID guid, IyxsObject** object) {
  if (object != nullptr) *object = nullptr;
  if (HRESULT hr = guarded("RemoveObject"); hr < 0) return hr;
  ObjectId id = toId(guid);
  ObjectId cls;
  try {
    std::lock_guard<std::mutex> lock(core_->mutex());
    // The object must exist, either committed or pending in this overlay.
    std::optional<ObjectId> found = core_->classThrough(overlay_, id);
    if (!found) return kYxsSimNoObject;
    cls = *found;
    bool pendingOnly = false;
    // An object created by this handle and never committed is simply dropped from created. A
    // committed object is instead marked in removed. For example, Create then Remove before Commit
    // leaves no trace in the overlay.
    for (auto it = overlay_.created.begin(); it != overlay_.created.end(); ++it) {
      if (it->first == id) {
        overlay_.created.erase(it);
        overlay_.createdClass.erase(id);
        pendingOnly = true;
        break;
      }
    }
    if (!pendingOnly) overlay_.removed.insert(id);
    // Pending writes to the removed object are discarded, so none of them reaches a commit.
    for (auto it = overlay_.writes.begin(); it != overlay_.writes.end();) {
      it = it->first.first == id ? overlay_.writes.erase(it) : std::next(it);
    }
    core_->notePendingWrite(overlay_);
  } catch (const DbError&) {
    return kYxsSimDatabase;
  }
  // The removed object: every access through it reports that it no longer exists.
  if (object != nullptr) *object = new SimObject(this, id, cls);
  return S_OK;
}

HRESULT StorageHandle::GetObject(GUID guid, IyxsObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (HRESULT hr = guarded("GetObject"); hr < 0) return hr;
  ObjectId id = toId(guid);
  std::optional<ObjectId> cls;
  try {
    std::lock_guard<std::mutex> lock(core_->mutex());
    cls = core_->classThrough(overlay_, id);
  } catch (const DbError&) {
    return kYxsSimDatabase;
  }
  if (!cls) return kYxsSimNoObject;
  *object = new SimObject(this, id, *cls);
  return S_OK;
}

// Lists committed objects, in committedObjects order, that this overlay has not removed, followed
// by pending creations in creation order. derivesFrom also admits subclasses. The list is fixed
// when the enumerator is made.
HRESULT StorageHandle::EnumObjects(IUnknown* classHandle, IyxsEnumObjectIds** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  if (HRESULT hr = guarded("EnumObjects"); hr < 0) return hr;
  auto* handle = dynamic_cast<SimClassHandle*>(classHandle);
  if (handle == nullptr) return E_INVALIDARG;
  const Schema& schema = processSchema();
  std::vector<ObjectId> ids;
  try {
    std::lock_guard<std::mutex> lock(core_->mutex());
    for (const auto& [id, cls] : core_->committedObjects()) {
      if (overlay_.removed.count(id) == 0 && schema.derivesFrom(cls, handle->cls())) ids.push_back(id);
    }
    for (const auto& [id, cls] : overlay_.created) {
      if (schema.derivesFrom(cls, handle->cls())) ids.push_back(id);
    }
  } catch (const DbError&) {
    return kYxsSimDatabase;
  }
  *enumerator = new SimEnumerator(std::move(ids));
  return S_OK;
}

HRESULT StorageHandle::RegisterObserver(uint32_t, GUID classId, IyxsStorageObserver* observer) {
  if (observer == nullptr) return E_POINTER;
  if (HRESULT hr = guarded("RegisterObserver"); hr < 0) return hr;
  return core_->registerObserver(toId(classId), observer);
}

HRESULT StorageHandle::UnregisterObserver(IyxsStorageObserver* observer, uint32_t) {
  if (observer == nullptr) return E_POINTER;
  if (HRESULT hr = guarded("UnregisterObserver"); hr < 0) return hr;
  return core_->unregisterObserver(observer);
}

// *acquired is cleared first, so every failure leaves it at 0.
HRESULT StorageHandle::TryLock(int32_t* acquired) {
  if (acquired == nullptr) return E_POINTER;
  *acquired = 0;
  if (HRESULT hr = guarded("TryLock"); hr < 0) return hr;
  return core_->tryLock(this, acquired);
}

HRESULT StorageHandle::Unlock() {
  if (HRESULT hr = guarded("Unlock"); hr < 0) return hr;
  return core_->unlock(this);
}

// ---- SimObject -------------------------------------------------------------------------

SimObject::SimObject(StorageHandle* handle, const ObjectId& id, const ObjectId& cls)
    : handle_(handle), id_(id), cls_(cls) {
  // The reference keeps the handle, and with it the overlay and core this object uses, alive as
  // long as the object.
  handle_->AddRef();
}

SimObject::~SimObject() { handle_->Release(); }

HRESULT SimObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IyxsObject) return answer<IyxsObject>(this, out);
  if (iid == IID_ISupportErrorInfo) return answer<ISupportErrorInfo>(this, out);
  return E_NOINTERFACE;
}

HRESULT SimObject::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IyxsObject ? S_OK : S_FALSE; }

HRESULT SimObject::GetID(GUID* id) {
  if (id == nullptr) return E_POINTER;
  if (HRESULT hr = guarded("GetID"); hr < 0) return hr;
  *id = fromId<GUID>(id_);
  return S_OK;
}

HRESULT SimObject::GetClassObject(IyxsClass** classObject) {
  if (classObject == nullptr) return E_POINTER;
  *classObject = nullptr;
  if (HRESULT hr = guarded("GetClassObject"); hr < 0) return hr;
  *classObject = new SimClass(cls_);
  return S_OK;
}

HRESULT SimObject::IsOfClass(uint32_t, GUID classId, int32_t* isOfClass) {
  if (HRESULT hr = guarded("IsOfClass"); hr < 0) return hr;
  // Answers S_OK or S_FALSE from the schema's derivation check; isOfClass may be null.
  bool is = processSchema().derivesFrom(cls_, toId(classId));
  if (isOfClass != nullptr) *isOfClass = is ? 1 : 0;
  return is ? S_OK : S_FALSE;
}

// The member is looked up through the object's class, its data type must match, and the object
// must still exist. A member that was never written reads as an empty text for text and reference
// types and as 0 otherwise. For example, GetU32 on a text member gives kYxsSimWrongType.
HRESULT SimObject::read(uint32_t member, uint16_t dataType, MemberValue& value) {
  const MemberInfo* info = processSchema().member(cls_, member);
  if (info == nullptr) return kYxsSimNoMember;
  if (info->dataType != dataType) return kYxsSimWrongType;
  try {
    std::lock_guard<std::mutex> lock(handle_->core().mutex());
    if (!handle_->core().classThrough(handle_->overlay(), id_)) return kYxsSimNoObject;
    std::optional<MemberValue> v = handle_->core().readThrough(handle_->overlay(), id_, cls_, member);
    if (v) {
      value = *v;
    } else if (dataType == kNeoTypeText || dataType == kNeoTypeReferenceArray ||
               dataType == kNeoTypeSingleReference) {
      value = std::wstring();  // references are held as texts
    } else {
      value = int64_t{0};
    }
  } catch (const DbError&) {
    return kYxsSimDatabase;
  }
  return S_OK;
}

// The value goes only into the handle's overlay and replaces any earlier pending write to the same
// member until Commit.
HRESULT SimObject::write(uint32_t member, uint16_t dataType, MemberValue value) {
  const MemberInfo* info = processSchema().member(cls_, member);
  if (info == nullptr) return kYxsSimNoMember;
  if (info->dataType != dataType) return kYxsSimWrongType;
  try {
    std::lock_guard<std::mutex> lock(handle_->core().mutex());
    Overlay& overlay = handle_->overlay();
    if (!handle_->core().classThrough(overlay, id_)) return kYxsSimNoObject;
    overlay.writes[{id_, member}] = std::move(value);
    handle_->core().notePendingWrite(overlay);
  } catch (const DbError&) {
    return kYxsSimDatabase;
  }
  return S_OK;
}

HRESULT SimObject::SetU32(uint32_t member, uint32_t value) {
  if (HRESULT hr = guarded("SetU32"); hr < 0) return hr;
  return write(member, kNeoTypeInteger, MemberValue(static_cast<int64_t>(value)));
}

HRESULT SimObject::SetString(uint32_t member, const wchar_t* text) {
  if (text == nullptr) return E_POINTER;
  if (HRESULT hr = guarded("SetString"); hr < 0) return hr;
  return write(member, kNeoTypeText, MemberValue(std::wstring(text)));
}

HRESULT SimObject::GetU32(uint32_t member, uint32_t* value) {
  if (value == nullptr) return E_POINTER;
  if (HRESULT hr = guarded("GetU32"); hr < 0) return hr;
  MemberValue v;
  HRESULT hr = read(member, kNeoTypeInteger, v);
  if (hr < 0) return hr;
  *value = static_cast<uint32_t>(std::get<int64_t>(v));
  return S_OK;
}

HRESULT SimObject::GetString(uint32_t member, wchar_t** text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  if (HRESULT hr = guarded("GetString"); hr < 0) return hr;
  MemberValue v;
  HRESULT hr = read(member, kNeoTypeText, v);
  if (hr < 0) return hr;
  *text = yxsSim_allocText(std::get<std::wstring>(v).c_str());
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SimObject::GetStorage(IyxsStorage** storage) {
  if (storage == nullptr) return E_POINTER;
  *storage = nullptr;
  if (HRESULT hr = guarded("GetStorage"); hr < 0) return hr;
  *storage = handle_->asStorage();
  (*storage)->AddRef();
  return S_OK;
}

// ---- descriptors, handles, enumerators --------------------------------------------------

HRESULT SimClass::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IyxsObject) return answer<IyxsObject>(this, out);
  return E_NOINTERFACE;
}

HRESULT SimClass::GetID(GUID* id) {
  if (id == nullptr) return E_POINTER;
  if (HRESULT hr = guarded("ClassGetID"); hr < 0) return hr;
  *id = fromId<GUID>(cls_);
  return S_OK;
}

HRESULT SimClass::GetBaseClass(IyxsClass** base) {
  if (base == nullptr) return E_POINTER;
  *base = nullptr;
  if (HRESULT hr = guarded("GetBaseClass"); hr < 0) return hr;
  const ClassInfo* info = processSchema().find(cls_);
  // A class without a parent returns S_FALSE and leaves *base null.
  if (info == nullptr || !info->parent) return S_FALSE;
  *base = new SimClass(*info->parent);
  return S_OK;
}

HRESULT SimClass::GetMemberDescriptor(uint32_t member, IyxsMemberDescriptor** descriptor) {
  if (descriptor == nullptr) return E_POINTER;
  *descriptor = nullptr;
  if (HRESULT hr = guarded("GetMemberDescriptor"); hr < 0) return hr;
  const MemberInfo* info = processSchema().member(cls_, member);
  if (info == nullptr) return kYxsSimNoMember;
  // Reference arrays and single references get their kinds; every other data type gets kind 0.
  uint32_t kind = info->dataType == kNeoTypeReferenceArray    ? kYxsMemberKindReferenceArray
                  : info->dataType == kNeoTypeSingleReference ? kYxsMemberKindSingleReference
                                                              : 0;
  *descriptor = new SimMemberDescriptor(kind);
  return S_OK;
}

HRESULT SimMemberDescriptor::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown) return answer<IyxsMemberDescriptor>(this, out);
  return E_NOINTERFACE;
}

HRESULT SimMemberDescriptor::GetKind(uint32_t* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = kind_;
  return S_OK;
}

HRESULT SimClassHandle::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown) return answer<IUnknown>(this, out);
  return E_NOINTERFACE;
}

HRESULT SimEnumerator::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown) return answer<IyxsEnumObjectIds>(this, out);
  return E_NOINTERFACE;
}

// Copies up to `count` ids from the cursor. For example, with 5 ids, Next(3) returns 3 and S_OK,
// the next Next(3) returns 2 and S_FALSE, and any later call returns 0 and S_FALSE.
HRESULT SimEnumerator::Next(uint32_t count, GUID* ids, uint32_t* fetched) {
  if (ids == nullptr || fetched == nullptr) return E_POINTER;
  *fetched = 0;
  if (HRESULT hr = guarded("Next"); hr < 0) return hr;
  while (*fetched < count && next_ < ids_.size()) ids[(*fetched)++] = fromId<GUID>(ids_[next_++]);
  return *fetched == count ? S_OK : S_FALSE;
}

}  // namespace yxssim
