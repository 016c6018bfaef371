// The shared state of one target in one process ("core"): the database
// connection, the storage lock, the open storage handles with their pending
// writes, and the change dispatcher that reports commits to observers.
//
// Storage lock: exclusive per target across threads and processes. Across
// processes it is flock on "<database>.lock" (the kernel drops it when the holder
// dies); inside the process one thread owns it, and that thread may take it again
// (counted). When the count returns to 0 the pending writes made under the lock
// through any handle of this process and not committed are discarded. In strict
// mode the owner cannot take it again, and such writes stay pending (counted).
//
// Reads of committed state are served from memory: a copy of the database that is
// read again whenever the commit counter shared by every process ("<database>.seq",
// mapped) has moved since the copy was made.
//
// Pending writes belong to a handle (Overlay), are seen by reads through that
// handle and are applied by Commit in one database transaction.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cable/store/yxs_storage.h"
#include "sim/yxs/storage/sim_db.h"
#include "sim/yxs/storage/sim_schema.h"

namespace yxssim {

struct Overlay {
  std::vector<std::pair<ObjectId, ObjectId>> created;  // (object, class), creation order
  std::map<ObjectId, ObjectId> createdClass;           // the same, by object
  std::set<ObjectId> removed;                          // committed objects removed
  std::map<std::pair<ObjectId, uint32_t>, MemberValue> writes;
  bool changedUnderLock = false;

  bool empty() const { return created.empty() && removed.empty() && writes.empty(); }
  void clear() { *this = Overlay(); }
};

class StorageHandle;

class Core : public std::enable_shared_from_this<Core> {
 public:
  // The core of the database at `path` in this process, made on first use.
  static std::shared_ptr<Core> get(const std::string& path, const std::wstring& target);
  // The core of `target` in this process, or null when none is open.
  static std::shared_ptr<Core> find(const std::wstring& target);
  Core(const std::string& path, const std::wstring& target);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const std::wstring& target() const { return target_; }
  const std::string& path() const { return path_; }

  // Everything below runs under mutex() except the dispatcher's delivery.
  std::mutex& mutex() { return mutex_; }
  Database& db() { return db_; }

  void addHandle(StorageHandle* h);
  void removeHandle(StorageHandle* h);

  // The class of the object as seen through `overlay`, or nothing.
  std::optional<ObjectId> classThrough(const Overlay& overlay, const ObjectId& id);
  // A member value through `overlay`: pending write, then database, then the
  // dictionary's default.
  std::optional<MemberValue> readThrough(const Overlay& overlay, const ObjectId& id, const ObjectId& cls,
                                         uint32_t member);
  // Committed objects in storage order, with their classes.
  const std::vector<std::pair<ObjectId, ObjectId>>& committedObjects() { return committed().objects; }
  // Marks a pending write made by the calling thread while it holds the lock.
  void notePendingWrite(Overlay& overlay);
  // Applies and clears `overlay`; throws DbError or ConflictError (overlay kept).
  void commit(Overlay& overlay);

  // Storage lock (see above). `holder` identifies the handle.
  HRESULT tryLock(const void* holder, int32_t* acquired);
  HRESULT unlock(const void* holder);
  // In a child made by fork, before it runs anything else: closes (never unlocks)
  // the lock file of every core inherited from the parent, so a lock the parent
  // holds ends when the parent dies, whatever the child does. Those cores then
  // fail to take the lock (E_FAIL); the child opens storages of its own.
  static void closeInheritedLockFiles();

  // Whether a thread of this process holds the storage lock.
  bool lockHeld();
  // The committed value of a member (or the dictionary's default), or nothing when
  // the object does not exist.
  std::optional<MemberValue> committedValue(const ObjectId& id, uint32_t member);

  // Observers.
  HRESULT registerObserver(const ObjectId& cls, IyxsStorageObserver* observer);
  // Sends `events` (yxsSim_sendBatchEvents) to every registered observer on the
  // calling thread, each delivered as a commit's batch is (deliverTo); returns how
  // many observers were reached.
  int sendBatchEvents(const char* events, const ObjectId& id);
  HRESULT unregisterObserver(IyxsStorageObserver* observer);
  // Wakes the dispatcher at once (after a commit of this process).
  void nudge();

 private:
  struct Registration {
    IyxsStorageObserver* observer;
    ObjectId cls;
    int64_t fromSeq;
  };
  // What the dispatcher thread uses; it outlives the core while the thread runs.
  struct Dispatch {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Registration> observers;
    // Deliveries under way: the observer and the thread that calls it.
    std::vector<std::pair<IyxsStorageObserver*, std::thread::id>> delivering;
    bool stopping = false;
    bool nudged = false;
    std::weak_ptr<Core> core;
    std::string path;
  };
  static void dispatchLoop(std::shared_ptr<Dispatch> d);
  static void deliver(Dispatch& d, const std::vector<ChangeRow>& rows);
  // Calls `send` with `observer` if it is still registered, marked as a delivery
  // under way for its time: the observer's unregistration on another thread waits
  // for the end of it (the registration's reference keeps it alive until then).
  // False, and nothing called, when it is no longer registered.
  template <class Send>
  static bool deliverTo(Dispatch& d, IyxsStorageObserver* observer, Send send);

  // The in-memory copy of the committed state, read again when the shared commit
  // counter moved. Under mutex().
  const Snapshot& committed();

  std::string path_;
  std::wstring target_;
  std::mutex mutex_;
  Database db_;
  int seqFd_ = -1;
  int64_t* sharedSeq_ = nullptr;  // the commit counter, mapped shared
  int64_t mirrorSeq_ = -1;
  Snapshot mirror_;
  int lockFd_ = -1;
  std::thread::id lockOwner_{};
  int lockCount_ = 0;
  std::multiset<const void*> lockHolders_;
  std::set<StorageHandle*> handles_;

  std::shared_ptr<Dispatch> dispatch_;
  std::thread dispatcher_;
};

}  // namespace yxssim
