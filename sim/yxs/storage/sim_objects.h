// The COM objects of the storage stand-in: storage handles (which also answer the
// notifier, notifier control and lock interfaces), stored objects, class and member
// descriptors, class handles and id enumerators.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "cable/store/yxs_storage.h"
#include "sim/yxs/storage/sim_core.h"
#include "sim/yxs/storage/sim_error_info.h"

namespace yxssim {

// Counts and faults shared by the stand-in (sim_entry.cpp).
void countLiveObject(int delta);
// Counts a call of `method` and returns the failure injected for it, or S_OK.
HRESULT injectedResult(const char* method);
void countCommit();
void countDiscard();
// Strict mode (yxs_sim_control.h) and its counters.
bool strictMode();
void countUncommittedAtUnlock();
void countReentrantLockAttempt();

// Reference counting shared by every object.
class RefCounted {
 public:
  // Each construction adds one to the live-object count and the virtual destructor takes it away,
  // so the total is the number of objects not yet deleted; the destructor being virtual is what
  // lets release() delete through this base and still run the derived destructor.
  RefCounted() { countLiveObject(1); }
  virtual ~RefCounted() { countLiveObject(-1); }
  ULONG addRef() { return ++refs_; }
  // The count returned comes from the local copy, not from refs_, because the object may already
  // have been deleted by the time it is returned.
  ULONG release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1, so the creator owns the first reference without calling addRef. Example: new
  // SimObject gives 1, one AddRef gives 2, two Releases reach 0 and delete it.
  std::atomic<ULONG> refs_{1};
};

// Each COM AddRef and Release is sent to the one counter in RefCounted, so an object derived from
// several interfaces keeps a single count whichever interface pointer the caller holds.
#define YXS_SIM_REFCOUNT                                  \
  ULONG AddRef() override { return RefCounted::addRef(); } \
  ULONG Release() override { return RefCounted::release(); }

// One object derives from all five interfaces, so any of them that QueryInterface hands out points
// into this same object and shares its count. The core is shared through shared_ptr, while each
// handle has its own overlay, which GetReferenceArray passes to the core's classThrough.
class StorageHandle final : public RefCounted,
                            public IyxsStorage,
                            public IyxsStorageNotifier,
                            public IyxsStorageNotifierControl,
                            public IyxsStorageLock,
                            public ISupportErrorInfo {
 public:
  explicit StorageHandle(std::shared_ptr<Core> core);
  ~StorageHandle() override;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  YXS_SIM_REFCOUNT

  // IyxsStorage
  HRESULT GetTargetName(wchar_t** name) override;
  HRESULT OpenClass(GUID classId, uint32_t flags, uint32_t options, IUnknown** handle) override;
  HRESULT Commit(uint32_t flags, uint32_t options) override;
  HRESULT Revert() override;
  HRESULT CreateObject(GUID classId, uint32_t flags, IyxsObject** object) override;
  HRESULT RemoveObject(GUID id, IyxsObject** object) override;
  HRESULT GetObject(GUID id, IyxsObject** object) override;
  HRESULT EnumObjects(IUnknown* classHandle, IyxsEnumObjectIds** enumerator) override;
  // IyxsStorageNotifier
  HRESULT RegisterObserver(uint32_t kind, GUID classId, IyxsStorageObserver* observer) override;
  // IyxsStorageNotifierControl
  HRESULT UnregisterObserver(IyxsStorageObserver* observer, uint32_t flags) override;
  // IyxsStorageLock
  HRESULT TryLock(int32_t* acquired) override;
  HRESULT Unlock() override;
  // ISupportErrorInfo: S_OK for IyxsStorage and IyxsStorageNotifier.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // Dereferences core_ without a check, so the handle must have been built with a non-null core.
  Core& core() { return *core_; }
  // Under the core's mutex.
  Overlay& overlay() { return overlay_; }
  // The explicit static_cast picks the IyxsStorage base, because several interface bases make a
  // plain conversion to a shared base ambiguous.
  IyxsStorage* asStorage() { return static_cast<IyxsStorage*>(this); }

 private:
  std::shared_ptr<Core> core_;
  // GetReferenceArray reads this through overlay() while holding core().mutex().
  Overlay overlay_;
};

// A light view of one stored object that holds only its id, its class id and a reference on the
// handle; member values go through read() and write(). GetReferenceArray makes a new SimObject for
// each element it returns, so several views of the same id can exist at once.
class SimObject final : public RefCounted, public IyxsObject, public ISupportErrorInfo {
 public:
  SimObject(StorageHandle* handle, const ObjectId& id, const ObjectId& cls);
  ~SimObject() override;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  YXS_SIM_REFCOUNT

  HRESULT GetID(GUID* id) override;
  HRESULT GetClassObject(IyxsClass** classObject) override;
  HRESULT IsOfClass(uint32_t flags, GUID classId, int32_t* isOfClass) override;
  HRESULT SetU32(uint32_t member, uint32_t value) override;
  HRESULT SetString(uint32_t member, const wchar_t* text) override;
  HRESULT GetU32(uint32_t member, uint32_t* value) override;
  HRESULT GetString(uint32_t member, wchar_t** text) override;
  // References (sim_references.cpp).
  HRESULT GetReference(uint32_t member, IyxsObject** object) override;
  HRESULT GetMemberIds(uint32_t tag, uint32_t capacity, uint32_t* ids, uint32_t* count) override;
  HRESULT GetReferenceArray(uint32_t tag, uint32_t capacity, IyxsObject** objects, uint32_t* count) override;
  HRESULT RemoveFromReferenceArray(uint32_t tag, IyxsObject* object) override;
  HRESULT GetStorage(IyxsStorage** storage) override;
  // ISupportErrorInfo: S_OK for IyxsObject.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // Test building (yxsSim_setReference, yxsSim_addToReferenceArray;
  // sim_references.cpp): pending writes of reference members.
  HRESULT setReference(uint32_t member, const GUID* target);
  HRESULT appendReference(uint32_t member, const GUID& target);
  StorageHandle* handle() const { return handle_; }
  const ObjectId& id() const { return id_; }

 private:
  // The member's value after checking the object exists and has the member of
  // `dataType`.
  HRESULT read(uint32_t member, uint16_t dataType, MemberValue& value);
  HRESULT write(uint32_t member, uint16_t dataType, MemberValue value);

  StorageHandle* handle_;  // one reference held
  ObjectId id_;
  // The class given at construction; GetMemberIds and GetReferenceArray look up the schema by this
  // id rather than reading the class from storage.
  ObjectId cls_;
};

// IyxsClass carries the same object-style methods as IyxsObject. Each of those defined inline here
// returns E_NOTIMPL; only QueryInterface, GetID, GetBaseClass and GetMemberDescriptor are defined
// elsewhere.
class SimClass final : public RefCounted, public IyxsClass {
 public:
  explicit SimClass(const ObjectId& cls) : cls_(cls) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  YXS_SIM_REFCOUNT

  HRESULT GetID(GUID* id) override;
  HRESULT GetClassObject(IyxsClass**) override { return E_NOTIMPL; }
  HRESULT IsOfClass(uint32_t, GUID, int32_t*) override { return E_NOTIMPL; }
  HRESULT SetU32(uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT SetString(uint32_t, const wchar_t*) override { return E_NOTIMPL; }
  HRESULT GetU32(uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetString(uint32_t, wchar_t**) override { return E_NOTIMPL; }
  HRESULT GetReference(uint32_t, IyxsObject**) override { return E_NOTIMPL; }
  HRESULT GetMemberIds(uint32_t, uint32_t, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceArray(uint32_t, uint32_t, IyxsObject**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT RemoveFromReferenceArray(uint32_t, IyxsObject*) override { return E_NOTIMPL; }
  HRESULT GetStorage(IyxsStorage**) override { return E_NOTIMPL; }
  HRESULT GetBaseClass(IyxsClass** base) override;
  HRESULT GetMemberDescriptor(uint32_t member, IyxsMemberDescriptor** descriptor) override;

 private:
  ObjectId cls_;
};

class SimMemberDescriptor final : public RefCounted, public IyxsMemberDescriptor {
 public:
  // Keeps only the kind value it was built with.
  explicit SimMemberDescriptor(uint32_t kind) : kind_(kind) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  YXS_SIM_REFCOUNT
  HRESULT GetKind(uint32_t* kind) override;

 private:
  uint32_t kind_;
};

// Handed out as a bare IUnknown; its only state is the class id, read back through cls().
class SimClassHandle final : public RefCounted, public IUnknown {
 public:
  explicit SimClassHandle(const ObjectId& cls) : cls_(cls) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  YXS_SIM_REFCOUNT
  const ObjectId& cls() const { return cls_; }

 private:
  ObjectId cls_;
};

class SimEnumerator final : public RefCounted, public IyxsEnumObjectIds {
 public:
  // The ids are moved in at construction, so the enumerator owns its own list and later storage
  // changes do not show in it.
  explicit SimEnumerator(std::vector<ObjectId> ids) : ids_(std::move(ids)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  YXS_SIM_REFCOUNT
  HRESULT Next(uint32_t count, GUID* ids, uint32_t* fetched) override;

 private:
  std::vector<ObjectId> ids_;
  // Index into ids_, starting at the first id.
  size_t next_ = 0;
};

}  // namespace yxssim
