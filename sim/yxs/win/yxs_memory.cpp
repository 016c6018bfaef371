// Windows stand-in of the configuration storage (yxs.dll): the storage interfaces
// over objects kept in memory, one store per target name and process. It knows
// the cable record class and its members only.
//
// As strict as the real storage where the cable store could go wrong:
// - writes of a handle stay pending (invisible to other handles) until Commit;
//   Revert, or Release of the last reference without Commit, drops them;
// - the storage lock is exclusive between handles, TryLock never waits, Unlock
//   without holding the lock fails;
// - an unknown class, an unknown member or a value of the wrong type fails;
// - a removed or unknown object id fails.
#include <objbase.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "cable/store/kova_store.h"
#include "cable/store/yxs_storage.h"
#include "sim/windows/sim_com.h"
#include "sim/yxs/win/yxs_memory_control.h"
#include "sim/yxs/yxs_sim_control.h"

namespace {

using Value = std::variant<uint32_t, std::wstring>;

// One stored object; a member never written is absent from `members`, and the getters then report
// 0 or an empty text.
struct Object {
  GUID id;
  GUID classId;
  std::map<uint32_t, Value> members;
};

// The objects of one target, in storage (creation) order.
using Objects = std::vector<Object>;

class StorageHandle;

// Shared by every handle opened on the same target name in this process. `mutex` guards
// `committed`, `lockHolder` and each handle's pending writes.
struct Store {
  std::mutex mutex;
  Objects committed;
  // The handle owning the storage lock, or NULL when the lock is free.
  StorageHandle* lockHolder = nullptr;
};

std::mutex gStoresMutex;
// Target name to store. A store, with its committed objects, stays in the map until yxsMem_clear
// even when no handle is open; the map is never deleted, so it stays usable during static
// destruction. gStoresMutex guards it.
std::map<std::wstring, std::shared_ptr<Store>>& stores() {
  static auto* map = new std::map<std::wstring, std::shared_ptr<Store>>;
  return *map;
}

// Commit calls, counted even when nothing was pending.
std::atomic<int32_t> gCommits{0};
// Pending writes dropped by Unlock or by destroying a handle; Revert does not count here.
std::atomic<int32_t> gDiscards{0};
std::atomic<int32_t> gInitializeCalls{0};
// Number of coming opens that fail with E_FAIL, set by yxsSim_failOpens.
std::atomic<int32_t> gFailOpens{0};
// Raw copy of the last request given to yxsGetConfigurationEx, rejected ones included;
// gHaveRequest tells whether any was seen.
unsigned char gLastRequest[sizeof(tYxsOpenRequest)];
bool gHaveRequest = false;

// The members of the cable record class, with their kinds.
bool memberIsText(uint32_t member) { return member == nQVCKOVA100::kCableNameMember || member == kYxsItemNameMember; }
bool memberIsU32(uint32_t member) { return member == nQVCKOVA100::kLineReservationMember; }
bool knownClass(const GUID& id) { return IsEqualGUID(id, nQVCKOVA100::kCableClassId); }

// Tag type for simwin::Counted; yxsSim_liveObjects reports simwin::liveObjects for this tag.
struct StorageLive {};
template <class... Interfaces>
using Counted = simwin::Counted<StorageLive, Interfaces...>;
using simwin::answer;

// Returned by OpenClass. EnumObjects casts the IUnknown it receives back to this type, so only
// handles from OpenClass may be passed there.
class ClassHandle : public Counted<IUnknown> {
 public:
  explicit ClassHandle(const GUID& id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return simwin::answerUnknownOnly<IUnknown>(this, iid, out);
  }
  const GUID& id() const { return id_; }

 private:
  GUID id_;
};

class Enumerator : public Counted<IyxsEnumObjectIds> {
 public:
  // Holds a snapshot of ids, so writes or commits made after creation do not change what it
  // yields.
  explicit Enumerator(std::vector<GUID> ids) : ids_(std::move(ids)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return simwin::answerUnknownOnly<IyxsEnumObjectIds>(this, iid, out);
  }
  // Continues where the previous call stopped. With 3 ids read one at a time, three calls give
  // S_OK and the fourth gives S_FALSE with *fetched 0.
  HRESULT STDMETHODCALLTYPE Next(uint32_t count, GUID* ids, uint32_t* fetched) override {
    if (ids == nullptr || fetched == nullptr) return E_POINTER;
    uint32_t n = 0;
    while (n < count && next_ < ids_.size()) ids[n++] = ids_[next_++];
    *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

 private:
  std::vector<GUID> ids_;
  size_t next_ = 0;
};

class ClassObject;

// One open storage: a view of the committed objects plus this handle's pending
// writes (a working copy made by the first write).
class StorageHandle : public Counted<IyxsStorage, IyxsStorageLock> {
 public:
  StorageHandle(std::shared_ptr<Store> store, std::wstring target)
      : store_(std::move(store)), target_(std::move(target)) {}
  // Pending writes are dropped and counted as a discard, and a held storage lock is freed, so
  // releasing the last reference without Unlock leaves the lock free for other handles.
  ~StorageHandle() override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    if (pending_ != nullptr) ++gDiscards;
    if (store_->lockHolder == this) store_->lockHolder = nullptr;
  }

  // IUnknown is answered through the IyxsStorage base, so both queries give the same pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IyxsStorage)) {
      return answer<IyxsStorage>(this, out);
    }
    if (IsEqualGUID(iid, IID_IyxsStorageLock)) return answer<IyxsStorageLock>(this, out);
    return E_NOINTERFACE;
  }

  // IyxsStorage
  HRESULT STDMETHODCALLTYPE GetTargetName(wchar_t** name) override {
    if (name == nullptr) return E_POINTER;
    *name = yxsSim_allocText(target_.c_str());
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // Only the cable class opens; the two numeric arguments are ignored.
  HRESULT STDMETHODCALLTYPE OpenClass(GUID classId, uint32_t, uint32_t, IUnknown** handle) override {
    if (handle == nullptr) return E_POINTER;
    *handle = nullptr;
    if (!knownClass(classId)) return kYxsSimNoClass;
    *handle = new ClassHandle(classId);
    return S_OK;
  }
  // Installs the working copy as the committed objects as a whole. The copy was taken at this
  // handle's first write, so the committed result is the store as it stood then plus this handle's
  // own writes.
  HRESULT STDMETHODCALLTYPE Commit(uint32_t, uint32_t) override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    if (pending_ != nullptr) {
      store_->committed = std::move(*pending_);
      pending_.reset();
    }
    ++gCommits;
    return S_OK;
  }
  // The handle sees the committed objects again afterwards.
  HRESULT STDMETHODCALLTYPE Revert() override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    pending_.reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateObject(GUID classId, uint32_t, IyxsObject** object) override;
  // The working copy is made before the search, so even a miss leaves this handle with pending
  // writes that Unlock will count as a discard.
  HRESULT STDMETHODCALLTYPE RemoveObject(GUID id, IyxsObject** object) override {
    if (object != nullptr) *object = nullptr;
    std::lock_guard<std::mutex> lock(store_->mutex);
    Objects& objects = writable();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
      if (IsEqualGUID(it->id, id)) {
        objects.erase(it);
        return S_OK;
      }
    }
    return kYxsSimNoObject;
  }
  HRESULT STDMETHODCALLTYPE GetObject(GUID id, IyxsObject** object) override;
  // Ids come from this handle's view, in storage order, so its own uncommitted creations and
  // removals show.
  HRESULT STDMETHODCALLTYPE EnumObjects(IUnknown* classHandle, IyxsEnumObjectIds** enumerator) override {
    if (classHandle == nullptr || enumerator == nullptr) return E_POINTER;
    const GUID classId = static_cast<ClassHandle*>(classHandle)->id();
    std::vector<GUID> ids;
    {
      std::lock_guard<std::mutex> lock(store_->mutex);
      for (const Object& object : view()) {
        if (IsEqualGUID(object.classId, classId)) ids.push_back(object.id);
      }
    }
    *enumerator = new Enumerator(std::move(ids));
    return S_OK;
  }

  // IyxsStorageLock
  HRESULT STDMETHODCALLTYPE TryLock(int32_t* acquired) override {
    if (acquired == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(store_->mutex);
    // Granting only a free lock makes it exclusive between handles; a holder calling again still
    // gets 1. The call never waits, so callers poll.
    if (store_->lockHolder == nullptr) store_->lockHolder = this;
    *acquired = store_->lockHolder == this ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    // A handle that does not hold the lock gets kYxsSimNotLocked, and its pending writes stay.
    if (store_->lockHolder != this) return kYxsSimNotLocked;
    store_->lockHolder = nullptr;
    // Giving the lock back without Commit drops the pending writes.
    if (pending_ != nullptr) {
      pending_.reset();
      ++gDiscards;
    }
    return S_OK;
  }

  // For the objects: the object `id` as this handle sees it, or NULL. Called with
  // the store's mutex held.
  Object* find(const GUID& id, bool forWriting) {
    // A read lookup never makes a working copy; the const_cast only lets both cases share one
    // loop. The pointer stays valid only while the mutex is held, since Commit or a later
    // push_back can move the objects.
    Objects& objects = forWriting ? writable() : const_cast<Objects&>(view());
    for (Object& object : objects) {
      if (IsEqualGUID(object.id, id)) return &object;
    }
    return nullptr;
  }
  std::mutex& mutex() { return store_->mutex; }

 private:
  // Once this handle has pending writes, they replace the committed objects entirely for this
  // handle.
  const Objects& view() const { return pending_ != nullptr ? *pending_ : store_->committed; }
  Objects& writable() {
    // Copies every committed object on the first write; later writes reuse the copy until Commit,
    // Revert or Unlock clears it.
    if (pending_ == nullptr) pending_ = std::make_unique<Objects>(store_->committed);
    return *pending_;
  }

  std::shared_ptr<Store> store_;
  std::wstring target_;
  // NULL while this handle has no uncommitted writes.
  std::unique_ptr<Objects> pending_;
};

// A class descriptor: GetID gives the class.
class ClassObject : public Counted<IyxsClass> {
 public:
  // Returned by ObjectRef::GetClassObject; of its methods only GetID and GetBaseClass answer, and
  // GetBaseClass reports no base with S_FALSE.
  explicit ClassObject(const GUID& id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IyxsObject)) {
      return answer<IyxsObject>(this, out);
    }
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetID(GUID* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassObject(IyxsClass**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsOfClass(uint32_t, GUID, int32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetU32(uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetString(uint32_t, const wchar_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetU32(uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetString(uint32_t, wchar_t**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReference(uint32_t, IyxsObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMemberIds(uint32_t, uint32_t, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReferenceArray(uint32_t, uint32_t, IyxsObject**, uint32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveFromReferenceArray(uint32_t, IyxsObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStorage(IyxsStorage**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBaseClass(IyxsClass** base) override {
    if (base != nullptr) *base = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetMemberDescriptor(uint32_t, IyxsMemberDescriptor**) override { return E_NOTIMPL; }

 private:
  GUID id_;
};

// One object as seen through one handle (which it keeps alive).
class ObjectRef : public Counted<IyxsObject> {
 public:
  // Keeps a reference on the handle, so the handle, its store and its pending writes outlive every
  // object obtained from it. Only the id is kept; each getter and setter looks the object up
  // again, so an object removed since gives kYxsSimNoObject.
  ObjectRef(StorageHandle* handle, const GUID& id, const GUID& classId)
      : handle_(handle), id_(id), classId_(classId) {
    handle_->AddRef();
  }
  ~ObjectRef() override { handle_->Release(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IyxsObject)) {
      return answer<IyxsObject>(this, out);
    }
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetID(GUID* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassObject(IyxsClass** classObject) override {
    if (classObject == nullptr) return E_POINTER;
    *classObject = new ClassObject(classId_);
    return S_OK;
  }
  // Compares with the exact class only, giving S_FALSE for any other.
  HRESULT STDMETHODCALLTYPE IsOfClass(uint32_t, GUID classId, int32_t* isOfClass) override {
    if (isOfClass == nullptr) return E_POINTER;
    *isOfClass = IsEqualGUID(classId, classId_) ? 1 : 0;
    return *isOfClass != 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetU32(uint32_t member, uint32_t value) override {
    // The member check comes before the object lookup: a text member gets kYxsSimWrongType, any
    // other unknown member kYxsSimNoMember.
    if (!memberIsU32(member)) return memberIsText(member) ? kYxsSimWrongType : kYxsSimNoMember;
    return write(member, value);
  }
  HRESULT STDMETHODCALLTYPE SetString(uint32_t member, const wchar_t* text) override {
    if (text == nullptr) return E_POINTER;
    if (!memberIsText(member)) return memberIsU32(member) ? kYxsSimWrongType : kYxsSimNoMember;
    return write(member, std::wstring(text));
  }
  HRESULT STDMETHODCALLTYPE GetU32(uint32_t member, uint32_t* value) override {
    if (value == nullptr) return E_POINTER;
    if (!memberIsU32(member)) return memberIsText(member) ? kYxsSimWrongType : kYxsSimNoMember;
    std::lock_guard<std::mutex> lock(handle_->mutex());
    const Object* object = handle_->find(id_, false);
    if (object == nullptr) return kYxsSimNoObject;
    auto it = object->members.find(member);
    *value = it != object->members.end() ? std::get<uint32_t>(it->second) : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(uint32_t member, wchar_t** text) override {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    if (!memberIsText(member)) return memberIsU32(member) ? kYxsSimWrongType : kYxsSimNoMember;
    std::wstring value;
    {
      // The text is copied out under the lock and allocated after it is released. An unset member
      // yields an empty text, which the caller still frees with yxsFree.
      std::lock_guard<std::mutex> lock(handle_->mutex());
      const Object* object = handle_->find(id_, false);
      if (object == nullptr) return kYxsSimNoObject;
      auto it = object->members.find(member);
      if (it != object->members.end()) value = std::get<std::wstring>(it->second);
    }
    *text = yxsSim_allocText(value.c_str());
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetReference(uint32_t, IyxsObject**) override { return kYxsSimNoMember; }
  HRESULT STDMETHODCALLTYPE GetMemberIds(uint32_t, uint32_t, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReferenceArray(uint32_t, uint32_t, IyxsObject**, uint32_t*) override {
    return kYxsSimNoMember;
  }
  HRESULT STDMETHODCALLTYPE RemoveFromReferenceArray(uint32_t, IyxsObject*) override { return kYxsSimNoMember; }
  // Hands out the owning handle with one more reference.
  HRESULT STDMETHODCALLTYPE GetStorage(IyxsStorage** storage) override {
    if (storage == nullptr) return E_POINTER;
    *storage = handle_;
    handle_->AddRef();
    return S_OK;
  }

 private:
  // Goes through find with forWriting set, so the first setter call makes the working copy; the
  // value stays invisible to other handles until Commit.
  HRESULT write(uint32_t member, Value value) {
    std::lock_guard<std::mutex> lock(handle_->mutex());
    Object* object = handle_->find(id_, true);
    if (object == nullptr) return kYxsSimNoObject;
    object->members[member] = std::move(value);
    return S_OK;
  }

  StorageHandle* handle_;
  GUID id_;
  GUID classId_;
};

// The new object gets a fresh id from CoCreateGuid and no members, and is appended to the working
// copy, so it comes last in storage order and only this handle sees it until Commit.
HRESULT StorageHandle::CreateObject(GUID classId, uint32_t, IyxsObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!knownClass(classId)) return kYxsSimNoClass;
  GUID id;
  if (FAILED(CoCreateGuid(&id))) return E_FAIL;
  {
    std::lock_guard<std::mutex> lock(store_->mutex);
    writable().push_back(Object{id, classId, {}});
  }
  *object = new ObjectRef(this, id, classId);
  return S_OK;
}

// Existence is checked in this handle's view only at this call; each later call on the returned
// object checks again.
HRESULT StorageHandle::GetObject(GUID id, IyxsObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  GUID classId;
  {
    std::lock_guard<std::mutex> lock(store_->mutex);
    const Object* found = find(id, false);
    if (found == nullptr) return kYxsSimNoObject;
    classId = found->classId;
  }
  *object = new ObjectRef(this, id, classId);
  return S_OK;
}

// Each call makes a new handle; handles on the same target name share one Store, created by the
// first open. A NULL target fails before the failure count is used. With a count of 2, the next
// two opens fail with E_FAIL and the third succeeds.
HRESULT open(const wchar_t* target, IyxsStorage** storage) {
  if (storage == nullptr) return E_POINTER;
  *storage = nullptr;
  if (target == nullptr) return kYxsSimBadTarget;
  if (gFailOpens > 0) {
    --gFailOpens;
    return E_FAIL;
  }
  std::shared_ptr<Store> store;
  {
    std::lock_guard<std::mutex> lock(gStoresMutex);
    std::shared_ptr<Store>& slot = stores()[target];
    if (slot == nullptr) slot = std::make_shared<Store>();
    store = slot;
  }
  *storage = new StorageHandle(std::move(store), target);
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage) { return open(target, storage); }

// The request is copied before it is checked, so yxsSim_lastOpenRequest also returns one rejected
// for a wrong size or version.
HRESULT yxsGetConfigurationEx(const tYxsOpenRequest* request, IyxsStorage** storage) {
  if (request == nullptr) return E_POINTER;
  std::memcpy(gLastRequest, request, sizeof gLastRequest);
  gHaveRequest = true;
  if (request->size != kYxsOpenRequestSize || request->version != kYxsOpenRequestVersion) {
    if (storage != nullptr) *storage = nullptr;
    return kYxsSimBadRequest;
  }
  return open(request->target, storage);
}

int32_t yxsInitialize(uint32_t) {
  ++gInitializeCalls;
  return 0;
}

int32_t yxsFinalize() { return 0; }

// Copies sizeof(tYxsOpenRequest) bytes into `bytes`, which must be that large; returns 0 and
// writes nothing when no request was seen.
int32_t yxsSim_lastOpenRequest(void* bytes) {
  if (!gHaveRequest) return 0;
  std::memcpy(bytes, gLastRequest, sizeof gLastRequest);
  return 1;
}
void yxsSim_failOpens(int32_t count) { gFailOpens = count; }
int64_t yxsSim_initializeCount() { return gInitializeCalls; }
int64_t yxsSim_liveObjects() { return simwin::liveObjects<StorageLive>(); }
int64_t yxsSim_commitCount() { return gCommits; }
int64_t yxsSim_discardCount() { return gDiscards; }

// Removes the stores from the map. Open handles keep their Store alive through shared_ptr, while
// the next open of that name gets a new, empty store.
void yxsMem_clear() {
  std::lock_guard<std::mutex> lock(gStoresMutex);
  stores().clear();
}

}  // extern "C"
