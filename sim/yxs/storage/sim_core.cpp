/*
 * Keeps one Core per database path in a registry of weak pointers, so every handle on the same
 * path shares one connection, one storage lock and one change dispatcher. A Core maps a commit
 * counter shared by all processes and opens a lock file. committed() reads the whole database into
 * a snapshot again only when that counter has moved, and classThrough and readThrough lay a
 * handle's Overlay over that snapshot. commit writes an overlay in one database transaction and
 * then moves the counter. Observers sit in a Dispatch block that a background thread polls for
 * change rows, delivering one batch per commit through deliverTo.
 */
#include "sim/yxs/storage/sim_core.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "sim/yxs/storage/sim_objects.h"
#include "sim/yxs/yxs_sim_control.h"

namespace yxssim {
namespace {

// The weak pointers let a core die with its last handle; get() replaces an expired entry the next
// time the same path is opened. The map is reached through gCores so that the fork child handler
// can swap in an empty one.
std::mutex gRegistryMutex;
std::map<std::string, std::weak_ptr<Core>>* gCores = new std::map<std::string, std::weak_ptr<Core>>();
std::map<std::string, std::weak_ptr<Core>>& registry() { return *gCores; }

// Every core of this process whose lock file is open.
std::mutex gLockFilesMutex;
// The constructor inserts and the destructor erases under gLockFilesMutex, so the fork child
// handler can close every inherited lock descriptor listed here.
std::set<Core*>* gLockFiles = new std::set<Core*>();

// A child made by fork starts with no cores: the parent's connections, lock state
// and dispatcher threads are not the child's (the parent's cores are left alone,
// not destroyed). Both mutexes are held across fork so the child never inherits
// one locked, nor a lock file half opened or half closed.
struct ForkGuard {
  ForkGuard() {
    // The prepare handler locks the registry first and the lock files second, the same order
    // Core::get uses when it constructs a Core (taking gLockFilesMutex) while it holds
    // gRegistryMutex. Both other handlers unlock in the reverse order.
    pthread_atfork(
        [] {
          gRegistryMutex.lock();
          gLockFilesMutex.lock();
        },
        [] {
          gLockFilesMutex.unlock();
          gRegistryMutex.unlock();
        },
        [] {
          // Runs while the inherited gLockFilesMutex is still held, so the set cannot change while
          // it is walked.
          Core::closeInheritedLockFiles();
          gLockFilesMutex.unlock();
          gRegistryMutex.unlock();
          // With an empty registry, Core::get and find in the child never return a core made by
          // the parent.
          gCores = new std::map<std::string, std::weak_ptr<Core>>();
        });
  }
} gForkGuard;

// YXS_SIM_POLL_MS is used only when it parses to 1 through 9999 milliseconds. For example, "5"
// gives 5 ms, while "0", "abc" (strtol returns 0) and "20000" all fall back to 20 ms.
std::chrono::milliseconds pollInterval() {
  if (const char* text = std::getenv("YXS_SIM_POLL_MS")) {
    long ms = std::strtol(text, nullptr, 10);
    if (ms > 0 && ms < 10000) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(20);
}

}  // namespace

// The registry mutex is held across construction, so two threads opening the same path get one
// core. operator[] makes an empty weak entry for a new path, and its lock() yields null. `target`
// is used only when a core is made; a later call gets the existing core unchanged.
std::shared_ptr<Core> Core::get(const std::string& path, const std::wstring& target) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  std::shared_ptr<Core> core = registry()[path].lock();
  if (!core) {
    core = std::make_shared<Core>(path, target);
    registry()[path] = core;
  }
  return core;
}

// A linear scan over the registry. Expired entries are skipped and stay in the map until get()
// reuses their path. When two paths share a target, the first in path order wins.
std::shared_ptr<Core> Core::find(const std::wstring& target) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  for (auto& [path, weak] : registry()) {
    std::shared_ptr<Core> core = weak.lock();
    if (core && core->target() == target) return core;
  }
  return nullptr;
}

Core::Core(const std::string& path, const std::wstring& target)
    : path_(path), target_(target), db_(path, true), dispatch_(std::make_shared<Dispatch>()) {
  // The commit counter first: nothing registered yet when it fails.
  std::string seqPath = path + ".seq";
  // The file is sized to exactly one int64 and mapped shared, so every process on this path sees
  // the same counter. A new file is zero-filled, so the counter starts at 0; that differs from
  // mirrorSeq_'s -1, which forces the first committed() call to read the database.
  seqFd_ = ::open(seqPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  void* mapped = MAP_FAILED;
  if (seqFd_ >= 0 && ftruncate(seqFd_, sizeof(int64_t)) == 0) {
    mapped = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, seqFd_, 0);
  }
  // A throwing constructor never runs the destructor, so each resource acquired so far is released
  // here before throwing.
  if (mapped == MAP_FAILED) {
    if (seqFd_ >= 0) ::close(seqFd_);
    throw DbError("cannot map the commit counter " + seqPath);
  }
  sharedSeq_ = static_cast<int64_t*>(mapped);
  std::string lockPath = path + ".lock";
  {
    // Opening and listing the descriptor under this mutex means a fork never sees it open but
    // unlisted.
    std::lock_guard<std::mutex> lock(gLockFilesMutex);
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    try {
      if (lockFd_ < 0) throw DbError("cannot open lock file " + lockPath);
      // insert can throw on allocation, so the catch undoes the open and the counter mapping
      // before rethrowing.
      gLockFiles->insert(this);
    } catch (...) {
      if (lockFd_ >= 0) ::close(lockFd_);
      munmap(sharedSeq_, sizeof(int64_t));
      ::close(seqFd_);
      throw;
    }
  }
  // dispatchLoop opens its own connection from this path, without create, and never uses db_.
  dispatch_->path = path;
}

void Core::closeInheritedLockFiles() {
  // The child shares each lock file's open description with the parent, and flock
  // belongs to the description: unlocking here would free the parent's lock, and
  // keeping it open would keep the lock held after the parent dies for as long as
  // this child lives. Closing the child's descriptor does neither.
  for (Core* core : *gLockFiles) {
    ::close(core->lockFd_);
    // With -1 the destructor skips the unlock and the close. A later flock in tryLock then fails
    // with an error other than EWOULDBLOCK, so tryLock returns E_FAIL.
    core->lockFd_ = -1;
  }
  gLockFiles = new std::set<Core*>();
}

// Stopping and taking the observer list under the dispatch mutex makes any later deliverTo refuse
// to call. The taken references are released only after the thread has ended, outside every lock.
Core::~Core() {
  std::vector<Registration> left;
  {
    std::lock_guard<std::mutex> lock(dispatch_->mutex);
    dispatch_->stopping = true;
    left.swap(dispatch_->observers);
  }
  dispatch_->cv.notify_all();
  if (dispatcher_.joinable()) {
    // The last reference can be dropped by a delivery on the dispatcher itself.
    if (dispatcher_.get_id() == std::this_thread::get_id()) {
      // The detached thread returns on its own; it holds Dispatch by shared_ptr, so the state it
      // touches outlives this core.
      dispatcher_.detach();
    } else {
      dispatcher_.join();
    }
  }
  for (Registration& r : left) r.observer->Release();
  {
    std::lock_guard<std::mutex> lock(gLockFilesMutex);
    if (lockFd_ >= 0) {
      if (lockCount_ > 0) flock(lockFd_, LOCK_UN);
      ::close(lockFd_);
      gLockFiles->erase(this);
    }
  }
  munmap(sharedSeq_, sizeof(int64_t));
  ::close(seqFd_);
}

// The acquire load pairs with the release increment in commit, so a moved counter means that
// commit is visible to the database read. Example: the counter is 7 and the mirror 6, so the
// database is read and mirrorSeq_ becomes 7; a commit during that read moves the counter to 8, and
// the next call reads again.
const Snapshot& Core::committed() {
  const int64_t seq = __atomic_load_n(sharedSeq_, __ATOMIC_ACQUIRE);
  if (seq != mirrorSeq_) {
    mirror_ = db_.snapshot();  // a commit landing meanwhile moves the counter again
    mirrorSeq_ = seq;
  }
  return mirror_;
}

void Core::addHandle(StorageHandle* h) { handles_.insert(h); }
void Core::removeHandle(StorageHandle* h) { handles_.erase(h); }

// Order matters: an object created in the overlay wins first, a pending removal then hides a
// committed object, and only then does the snapshot answer.
std::optional<ObjectId> Core::classThrough(const Overlay& overlay, const ObjectId& id) {
  if (auto created = overlay.createdClass.find(id); created != overlay.createdClass.end()) return created->second;
  if (overlay.removed.count(id) != 0) return std::nullopt;
  const Snapshot& snap = committed();
  auto it = snap.classes.find(id);
  if (it == snap.classes.end()) return std::nullopt;
  return it->second;
}

// `cls` is used only to find the dictionary default, when neither the overlay nor the snapshot
// holds the member.
std::optional<MemberValue> Core::readThrough(const Overlay& overlay, const ObjectId& id, const ObjectId& cls,
                                             uint32_t member) {
  auto it = overlay.writes.find({id, member});
  if (it != overlay.writes.end()) return it->second;
  const Snapshot& snap = committed();
  auto stored = snap.members.find({id, member});
  if (stored != snap.members.end()) return stored->second;
  if (const MemberInfo* info = processSchema().member(cls, member)) return info->defaultValue;
  return std::nullopt;
}

void Core::notePendingWrite(Overlay& overlay) {
  // Only writes by the lock owner's thread are marked, so unlock's last release discards or
  // reports only those overlays.
  if (lockCount_ > 0 && lockOwner_ == std::this_thread::get_id()) overlay.changedUnderLock = true;
}

void Core::commit(Overlay& overlay) {
  CommitSet set;
  set.created = overlay.created;
  set.removed.assign(overlay.removed.begin(), overlay.removed.end());
  for (const auto& [key, value] : overlay.writes) set.writes.emplace_back(key, value);
  // An empty overlay touches neither the database nor the counter, so no other core reads the
  // database again for it. If db_.commit throws, the counter and clear() are both skipped and the
  // overlay stays pending.
  if (!set.created.empty() || !set.removed.empty() || !set.writes.empty()) {
    db_.commit(set);
    __atomic_add_fetch(sharedSeq_, 1, __ATOMIC_RELEASE);
  }
  overlay.clear();
}

// ---- storage lock ------------------------------------------------------------------------

HRESULT Core::tryLock(const void* holder, int32_t* acquired) {
  std::lock_guard<std::mutex> lock(mutex_);
  *acquired = 0;
  // When the lock is already held in this process, another thread gets acquired 0 with S_OK rather
  // than an error, and the owner thread nests unless strict mode is on.
  if (lockCount_ > 0) {
    if (lockOwner_ != std::this_thread::get_id()) return S_OK;
    if (strictMode()) {
      countReentrantLockAttempt();
      return S_OK;  // refused, as for any other holder
    }
    ++lockCount_;
    lockHolders_.insert(holder);
    *acquired = 1;
    return S_OK;
  }
  // The call is non-blocking. Another process holding the lock gives EWOULDBLOCK, reported as not
  // acquired with S_OK; any other error, such as the -1 left in a fork child, gives E_FAIL.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? S_OK : E_FAIL;
  }
  lockOwner_ = std::this_thread::get_id();
  lockCount_ = 1;
  lockHolders_.insert(holder);
  *acquired = 1;
  return S_OK;
}

HRESULT Core::unlock(const void* holder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lockCount_ == 0) return kYxsSimNotLocked;
  auto held = lockHolders_.find(holder);
  // A thread other than the owner may release only for a holder it recorded. The owner releasing
  // for an unknown holder removes one recorded holder instead, so the holder set and lockCount_
  // shrink together. Example: handles A and B nest on one thread (count 2); unlock(A) leaves 1,
  // and unlock(B) reaches 0, runs the overlay pass and gives the flock back.
  if (lockOwner_ != std::this_thread::get_id() && held == lockHolders_.end()) return kYxsSimNotLocked;
  if (held != lockHolders_.end()) {
    lockHolders_.erase(held);
  } else if (!lockHolders_.empty()) {
    lockHolders_.erase(lockHolders_.begin());
  }
  if (--lockCount_ > 0) return S_OK;
  // The last release: what was written under the lock and not committed is dropped,
  // or in strict mode kept pending (as a real storage keeps it) and reported.
  for (StorageHandle* h : handles_) {
    Overlay& overlay = h->overlay();
    if (!overlay.changedUnderLock) continue;
    if (strictMode()) {
      overlay.changedUnderLock = false;
      if (!overlay.empty()) {
        countUncommittedAtUnlock();
        std::fprintf(stderr, "yxs stand-in (strict): storage lock given back with uncommitted writes\n");
      }
      continue;
    }
    if (!overlay.empty()) countDiscard();
    overlay.clear();
  }
  // The owner is cleared before the flock is released, so the next tryLock starts from the unheld
  // state.
  lockOwner_ = std::thread::id();
  flock(lockFd_, LOCK_UN);
  return S_OK;
}

bool Core::lockHeld() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lockCount_ > 0;
}

// An empty overlay makes both lookups see only the committed snapshot, ignoring every handle's
// pending writes.
std::optional<MemberValue> Core::committedValue(const ObjectId& id, uint32_t member) {
  std::lock_guard<std::mutex> lock(mutex_);
  Overlay none;
  std::optional<ObjectId> cls = classThrough(none, id);
  if (!cls) return std::nullopt;
  return readThrough(none, id, *cls, member);
}

// ---- observers -----------------------------------------------------------------------------

HRESULT Core::registerObserver(const ObjectId& cls, IyxsStorageObserver* observer) {
  int64_t from;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    // fromSeq is the last change at registration time, and deliver sends only rows with a higher
    // seq, so changes committed earlier never reach this observer.
    from = db_.lastChangeSeq();
  } catch (const DbError&) {
    return kYxsSimDatabase;
  }
  // The registration owns this reference until unregisterObserver or the destructor releases it.
  observer->AddRef();
  std::lock_guard<std::mutex> lock(dispatch_->mutex);
  dispatch_->observers.push_back({observer, cls, from});
  // The thread is started while dispatch_->mutex is held, so its first read of the observers (for
  // lastSeq) already includes this registration. weak_from_this lets it reach the core without
  // keeping the core alive.
  if (!dispatcher_.joinable()) {
    dispatch_->core = weak_from_this();
    dispatcher_ = std::thread(&Core::dispatchLoop, dispatch_);
  }
  return S_OK;
}

HRESULT Core::unregisterObserver(IyxsStorageObserver* observer) {
  IyxsStorageObserver* released = nullptr;
  {
    std::unique_lock<std::mutex> lock(dispatch_->mutex);
    auto& list = dispatch_->observers;
    // Only the first matching registration is removed; an observer registered twice stays
    // registered once.
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->observer == observer) {
        released = it->observer;
        list.erase(it);
        break;
      }
    }
    if (released == nullptr) return E_INVALIDARG;
    // Deliveries to it under way on other threads end first; one on this thread
    // (the observer unregistering from its own callback) cannot.
    const std::thread::id self = std::this_thread::get_id();
    // cv is notified by deliverTo after each delivery, so the predicate is checked again whenever
    // a delivery ends.
    dispatch_->cv.wait(lock, [&] {
      for (const auto& [target, thread] : dispatch_->delivering) {
        if (target == observer && thread != self) return false;
      }
      return true;
    });
  }
  // Released outside the mutex, since Release may destroy the observer and run its code.
  released->Release();
  return S_OK;
}

template <class Send>
bool Core::deliverTo(Dispatch& d, IyxsStorageObserver* observer, Send send) {
  // The pair of observer and thread names this delivery, so unregisterObserver can tell deliveries
  // on other threads from one on its own thread.
  const std::pair<IyxsStorageObserver*, std::thread::id> mark(observer, std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    bool still = false;
    for (const Registration& r : d.observers) still = still || r.observer == observer;
    // The check and the mark happen under one lock. An unregistration therefore either sees this
    // delivery under way and waits, or has already removed the observer, in which case nothing is
    // sent.
    if (!still || d.stopping) return false;
    d.delivering.push_back(mark);
  }
  // Runs outside the mutex: an observer that unregisters from its own callback takes d.mutex,
  // which would otherwise deadlock.
  send(observer);
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    // find removes one matching mark; nested deliveries of one observer on one thread push equal
    // marks, and each removes one.
    d.delivering.erase(std::find(d.delivering.begin(), d.delivering.end(), mark));
  }
  d.cv.notify_all();
  return true;
}

// Each letter of `events` is one call: B begin, E end, D deleted, C created, M modified; other
// letters are skipped. Example: "BME" on a committed object calls BeginBatch, ObjectModified,
// EndBatch. C and M are skipped when the class lookup found nothing or failed, while D is always
// sent.
int Core::sendBatchEvents(const char* events, const ObjectId& id) {
  std::vector<Registration> targets;
  {
    std::lock_guard<std::mutex> lock(dispatch_->mutex);
    targets = dispatch_->observers;
  }
  std::optional<ObjectId> cls;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    cls = db_.classOf(id);
  } catch (const DbError&) {
  }
  // One handle serves as the source for every observer and is released after the loop.
  auto* source = new StorageHandle(shared_from_this());
  int reached = 0;
  for (const Registration& target : targets) {
    const bool delivered = deliverTo(*dispatch_, target.observer, [&](IyxsStorageObserver* observer) {
      for (const char* e = events; *e != '\0'; ++e) {
        switch (*e) {
          case 'B': observer->BeginBatch(); break;
          case 'E': observer->EndBatch(); break;
          case 'D': observer->ObjectDeleted(source->asStorage(), fromId<GUID>(id)); break;
          case 'C':
          case 'M': {
            if (!cls) break;
            auto* object = new SimObject(source, id, *cls);
            if (*e == 'C') {
              observer->ObjectCreated(source->asStorage(), object);
            } else {
              observer->ObjectModified(source->asStorage(), object);
            }
            object->Release();
            break;
          }
          default: break;
        }
      }
    });
    if (delivered) ++reached;
  }
  source->Release();
  return reached;
}

void Core::nudge() {
  {
    std::lock_guard<std::mutex> lock(dispatch_->mutex);
    // The flag is set under the mutex, so the wait predicate sees it even when the notify comes
    // before the wait.
    dispatch_->nudged = true;
  }
  dispatch_->cv.notify_all();
}

void Core::dispatchLoop(std::shared_ptr<Dispatch> d) {
  std::unique_ptr<Database> db;
  try {
    db = std::make_unique<Database>(d->path, false);
  } catch (const DbError& e) {
    std::fprintf(stderr, "yxs stand-in: change dispatcher cannot start: %s\n", e.what());
    return;
  }
  const auto interval = pollInterval();
  // -1 differs from any data_version value, so the first poll always reads the change log.
  int64_t lastVersion = -1;
  int64_t lastSeq = 0;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    // Starts from the lowest fromSeq among the registrations; deliver still filters each observer
    // by its own fromSeq.
    lastSeq = d->observers.empty() ? 0 : d->observers.front().fromSeq;
    for (const Registration& r : d->observers) lastSeq = std::min(lastSeq, r.fromSeq);
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(d->mutex);
      // Wakes on stop, on a nudge or when the interval ends; a timeout is an ordinary poll.
      d->cv.wait_for(lock, interval, [&] { return d->stopping || d->nudged; });
      if (d->stopping) return;
      d->nudged = false;
    }
    std::vector<ChangeRow> rows;
    try {
      int64_t version = db->dataVersion();
      // data_version is unchanged when no other connection has committed, so the change query is
      // skipped.
      if (version == lastVersion) continue;
      lastVersion = version;
      rows = db->changesAfter(lastSeq);
    } catch (const DbError&) {
      lastVersion = -1;  // busy or locked: read again at the next poll
      continue;
    }
    if (rows.empty()) continue;
    // Moving lastSeq to the last row read means this loop reads each change row once.
    lastSeq = rows.back().seq;
    deliver(*d, rows);
  }
}

void Core::deliver(Dispatch& d, const std::vector<ChangeRow>& rows) {
  // When the core is gone nothing is delivered; holding `core` keeps it alive for the
  // StorageHandle each delivery makes.
  std::shared_ptr<Core> core = d.core.lock();
  if (!core) return;
  const Schema& schema = processSchema();
  // One batch per commit, per observer.
  size_t begin = 0;
  while (begin < rows.size()) {
    size_t end = begin;
    while (end < rows.size() && rows[end].commitId == rows[begin].commitId) ++end;
    std::vector<Registration> targets;
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      // The targets are copied for each commit, so a registration made or removed during delivery
      // counts from the next batch.
      targets = d.observers;
    }
    for (const Registration& target : targets) {
      std::vector<const ChangeRow*> mine;
      for (size_t i = begin; i < end; ++i) {
        // A row goes to an observer only when it is newer than the registration and
        // schema.derivesFrom accepts its class against the registered class.
        if (rows[i].seq > target.fromSeq && schema.derivesFrom(rows[i].classId, target.cls)) {
          mine.push_back(&rows[i]);
        }
      }
      if (mine.empty()) continue;
      deliverTo(d, target.observer, [&](IyxsStorageObserver* observer) {
        // A view of the committed state for the objects handed to the observer.
        auto* source = new StorageHandle(core);
        observer->BeginBatch();
        for (const ChangeRow* row : mine) {
          if (row->kind == ChangeKind::Deleted) {
            observer->ObjectDeleted(source->asStorage(), fromId<GUID>(row->object));
          } else {
            auto* object = new SimObject(source, row->object, row->classId);
            if (row->kind == ChangeKind::Created) {
              observer->ObjectCreated(source->asStorage(), object);
            } else {
              observer->ObjectModified(source->asStorage(), object);
            }
            object->Release();
          }
        }
        observer->EndBatch();
        source->Release();
      });
    }
    begin = end;
  }
}

}  // namespace yxssim
