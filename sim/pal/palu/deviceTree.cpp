// Stand-in of libqvpalu: sync objects and the in-memory device tree. A removal runs
// the observers on the tree's own thread without holding the tree's mutex, frees the
// device only after every observer has returned, and removeObserver waits for a call
// of that observer in flight.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "sim/pal/palTestControl.h"

namespace nQVPAL100 {

// Reserved table entries: the platform keeps other operations there; nothing here
// calls them.
void iDevice::reservedSlot0() {}
void iDevice::reservedSlot1() {}
void iDevice::reservedSlot2() {}
void iDevice::reservedSlot3() {}
void iDevice::reservedSlot4() {}
void iDevice::reservedSlot5() {}
void iDevice::reservedSlot6() {}
void iDevice::reservedSlot9() {}
void iDevice::reservedSlot10() {}
void iDeviceTree::reservedSlot1() {}
void iDeviceTree::reservedSlot2() {}
void iDeviceTree::reservedSlot3() {}
void iDeviceTree::reservedSlot5() {}
iSync::~iSync() = default;

}  // namespace nQVPAL100

namespace {

using namespace nQVPAL100;

// ---- sync objects ----

std::mutex g_syncMutex;
// Incremented by syncOpen and decremented by syncClose, so a non-zero value means objects are
// still open.
size_t g_openSyncObjects = 0;
// Scripted wait results shared by every SimSync: each pair is a result and how many waits it
// answers.
std::deque<std::pair<int32_t, uint32_t>> g_waitAnswers;

// Counting semaphore in which _count is guarded by _mutex and _posted wakes waiters after a post.
class SimSync final : public iSync {
 public:
  explicit SimSync(int32_t count) : _count(count) {}

  // Order of precedence: injected fault, then a scripted answer, then the real count. A scripted
  // answer leaves _count untouched. A negative timeout waits without limit. Returns 0 on timeout
  // and 1 when one posted unit is taken. The second parameter is ignored.
  int32_t wait(int32_t timeoutMs, int32_t) override {
    int32_t fault = qvsim::palEnterOperation("syncWait");
    if (fault < 0) return fault;
    {
      std::lock_guard<std::mutex> lock(g_syncMutex);
      if (!g_waitAnswers.empty()) {
        int32_t answer = g_waitAnswers.front().first;
        if (--g_waitAnswers.front().second == 0) g_waitAnswers.pop_front();
        return answer;
      }
    }
    std::unique_lock<std::mutex> lock(_mutex);
    if (timeoutMs < 0) {
      _posted.wait(lock, [this] { return _count > 0; });
    } else if (!_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return _count > 0; })) {
      return 0;
    }
    --_count;
    return 1;
  }

  // Has no fault hook and no scripted answer, and it never blocks.
  int32_t tryWait() override {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_count == 0) return 0;
    --_count;
    return 1;
  }

  // notify_one is enough because each post makes exactly one unit available.
  int32_t post(int32_t) override {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_count;
    _posted.notify_one();
    return 0;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _posted;
  int32_t _count;
};

// ---- devices ----

class SimDevice final : public iDevice {
 public:
  // Keeps its own copy of the record; the tree matches devices by its guid.
  explicit SimDevice(const qvsim::DeviceRecord& record) : _record(record) {}

  uint32_t getIdentity(uint32_t, uint32_t) override { return _record.identity; }

  // palEnterOperation runs before the status check, so the call is logged and a queued fault is
  // consumed even when status already holds an error; in that case status is left as it was.
  uint32_t getClass(uint32_t, int* status) override {
    int32_t fault = qvsim::palEnterOperation("getClass");
    if (status != nullptr && *status < 0) return 0;
    if (fault < 0) {
      if (status != nullptr) *status = fault;
      return 0;
    }
    return _record.classCode;
  }

  // Only kDeviceAttributeId on a record with hasIdAttribute succeeds; any other code gives -52006.
  // The block comes from memAlloc, so it counts as a live block until the caller passes it to
  // memFree. A failing memAlloc, including one with an injected fault, becomes -52000.
  tDeviceAttribute* getAttribute(uint32_t code, int* status) override {
    int32_t fault = qvsim::palEnterOperation("getAttribute");
    if (status != nullptr && *status < 0) return nullptr;
    if (fault == 0 && (code != kDeviceAttributeId || !_record.hasIdAttribute)) fault = -52006;
    if (fault < 0) {
      if (status != nullptr) *status = fault;
      return nullptr;
    }
    auto* block = static_cast<tDeviceAttribute*>(memAlloc(sizeof(tDeviceAttribute)));
    if (block == nullptr) {
      if (status != nullptr) *status = -52000;
      return nullptr;
    }
    // value carries the 16 bytes of the device's guid.
    block->size = 16;
    block->code = code;
    std::memcpy(block->value, &_record.guid, 16);
    return block;
  }

  const _GUID& guid() const { return _record.guid; }

 private:
  qvsim::DeviceRecord _record;
};

// Tickets rise by one per removal, and the tree thread finishes jobs in ticket order.
struct RemovalJob {
  uint64_t ticket;
  SimDevice* device;
};

// Owns its devices. _mutex guards every field, and one detached thread, started on the first
// removal, runs the removal jobs and the observer calls.
class SimTree final : public iDeviceTree {
 public:
  // A null record or observer gives -52005. Duplicates are not checked: a record added twice is
  // called twice per removal, and removeObserver erases one occurrence per call.
  void addObserver(tDevObserverRecord* record, int* status) override {
    int32_t fault = qvsim::palEnterOperation("addObserver");
    if (status != nullptr && *status < 0) return;
    if (fault == 0 && (record == nullptr || record->observer == nullptr)) fault = -52005;
    if (fault < 0) {
      if (status != nullptr) *status = fault;
      return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _observers.push_back(record);
  }

  // The record is erased even when a fault is injected; the fault only sets status afterwards. A
  // record not in the list gives -52006.
  void removeObserver(tDevObserverRecord* record, int* status) override {
    int32_t fault = qvsim::palEnterOperation("removeObserver");
    if (status != nullptr && *status < 0) return;
    std::unique_lock<std::mutex> lock(_mutex);
    bool found = false;
    for (auto it = _observers.begin(); it != _observers.end(); ++it) {
      if (*it == record) {
        _observers.erase(it);
        found = true;
        break;
      }
    }
    // A call in flight on the tree thread may still use the observer: wait for it
    // (never on the tree thread itself, which is that call).
    if (std::this_thread::get_id() != _treeThreadId) {
      // Returns at once when no call is in flight or a different observer is in its call.
      _changed.wait(lock, [&] { return _inFlight != record; });
    }
    lock.unlock();
    // Logged only after the wait, so the log orders this after the in-flight call's
    // "deviceRemoved.returned".
    qvsim::palLogEvent("removeObserver.returned");
    if (fault == 0 && !found) fault = -52006;
    if (fault < 0 && status != nullptr) *status = fault;
  }

  // The pointers are copied under the lock and the array is allocated outside it. Entries added by
  // addNull appear as null. With no devices the count is 0 but the array is still a non-null
  // block. The caller frees the array with memFree; the devices themselves stay owned by the tree.
  tDeviceList listDevices(uint32_t, uint32_t, uint32_t, int* status) override {
    int32_t fault = qvsim::palEnterOperation("listDevices");
    tDeviceList list{nullptr, 0};
    if (status != nullptr && *status < 0) return list;
    if (fault < 0) {
      if (status != nullptr) *status = fault;
      return list;
    }
    std::vector<iDevice*> copy;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      copy.assign(_devices.begin(), _devices.end());
    }
    list.devices = static_cast<iDevice**>(memAlloc(sizeof(iDevice*) * copy.size()));
    if (list.devices == nullptr) {
      if (status != nullptr) *status = -52000;
      return list;
    }
    for (size_t i = 0; i < copy.size(); ++i) list.devices[i] = copy[i];
    list.count = static_cast<uint32_t>(copy.size());
    return list;
  }

  // An identity of 0 is replaced from a counter: the first such device gets 0x1001, the next
  // 0x1002. A non-zero identity is kept.
  void add(const qvsim::DeviceRecord& record) {
    std::lock_guard<std::mutex> lock(_mutex);
    qvsim::DeviceRecord s = record;
    if (s.identity == 0) s.identity = ++_lastIdentity;
    _devices.push_back(new SimDevice(s));
  }

  void addNull() {
    std::lock_guard<std::mutex> lock(_mutex);
    _devices.push_back(nullptr);
  }

  // The device leaves _devices at once, so find and listDevices stop returning it, but it is
  // deleted only on the tree thread after its observers return. Returns a ticket of 1 or more, or
  // 0 when no device matches; waiting on 0 succeeds at once.
  uint64_t remove(const _GUID& guid) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _devices.begin(); it != _devices.end(); ++it) {
      if (*it != nullptr && std::memcmp(&(*it)->guid(), &guid, 16) == 0) {
        SimDevice* device = *it;
        _devices.erase(it);
        uint64_t ticket = ++_lastTicket;
        _jobs.push_back(RemovalJob{ticket, device});
        // The worker's first step in run locks _mutex, which this caller holds, so _treeThreadId
        // is set before any observer call can start.
        startThreadLocked();
        _changed.notify_all();
        return ticket;
      }
    }
    return 0;
  }

  // Because jobs finish in ticket order, _lastDone >= ticket means that removal and every earlier
  // one are complete.
  bool waitRemoval(uint64_t ticket, int timeoutMs) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return _lastDone >= ticket; });
  }

  bool removalDone(uint64_t ticket) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lastDone >= ticket;
  }

  bool waitInFlight(int timeoutMs) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return _inFlight != nullptr; });
  }

  size_t observerCount() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _observers.size();
  }

  iDevice* find(const _GUID& guid) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (SimDevice* d : _devices) {
      if (d != nullptr && std::memcmp(&d->guid(), &guid, 16) == 0) return d;
    }
    return nullptr;
  }

  // Waits until every queued removal, with its observer calls, has finished, then deletes the
  // remaining devices. Observers and counters are kept.
  void clear() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _lastDone >= _lastTicket; });
    for (SimDevice* d : _devices) delete d;
    _devices.clear();
  }

 private:
  void startThreadLocked() {
    if (_started) return;
    _started = true;
    std::thread worker([this] { run(); });
    _treeThreadId = worker.get_id();
    worker.detach();  // serves the process until it ends
  }

  // Each job works on a snapshot of the observer list. The lock is released around each call so an
  // observer may call back into the tree, for example listDevices or removeObserver, without
  // deadlock. The device is deleted only after the last observer returns, and only then is
  // _lastDone published.
  void run() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      _changed.wait(lock, [&] { return !_jobs.empty(); });
      RemovalJob job = _jobs.front();
      _jobs.pop_front();
      std::vector<tDevObserverRecord*> observers = _observers;
      for (tDevObserverRecord* record : observers) {
        bool stillThere = false;
        // Skips an observer that was removed while an earlier observer ran, so removeObserver
        // never returns while a later call to that record is still to come.
        for (tDevObserverRecord* r : _observers) stillThere = stillThere || r == record;
        if (!stillThere) continue;
        _inFlight = record;
        _changed.notify_all();
        lock.unlock();
        int status = 0;
        // The observer's status is ignored.
        record->observer->deviceRemoved(job.device, &status);
        qvsim::palLogEvent("deviceRemoved.returned");
        lock.lock();
        _inFlight = nullptr;
        _changed.notify_all();
      }
      delete job.device;
      _lastDone = job.ticket;
      _changed.notify_all();
    }
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<SimDevice*> _devices;
  std::vector<tDevObserverRecord*> _observers;
  std::deque<RemovalJob> _jobs;
  // Set only on the tree thread, for one observer at a time, and cleared as soon as the call
  // returns.
  tDevObserverRecord* _inFlight = nullptr;
  uint64_t _lastTicket = 0;
  uint64_t _lastDone = 0;
  uint32_t _lastIdentity = 0x1000;
  bool _started = false;
  std::thread::id _treeThreadId;
};

SimTree& tree() {
  static SimTree* t = new SimTree;  // never destroyed: its thread serves until the process ends
  return *t;
}

}  // namespace

namespace nQVPAL100 {

iDeviceTree* iDeviceTree::getDeviceTree() { return &tree(); }

// Only kind 1 and version 1 are accepted; anything else gives -52005. Each object returned is
// counted until syncClose.
iSync* syncOpen(const iSync::tParam& param, int* status) {
  int32_t fault = qvsim::palEnterOperation("syncOpen");
  if (status != nullptr && *status < 0) return nullptr;
  if (fault == 0 && (param.kind != 1 || param.version != 1)) fault = -52005;
  if (fault < 0) {
    if (status != nullptr) *status = fault;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_syncMutex);
  ++g_openSyncObjects;
  return new SimSync(param.initialCount);
}

// The status argument is ignored. The count drops only for a non-null object.
void syncClose(iSync* sync, int*) {
  if (sync == nullptr) return;
  delete sync;
  std::lock_guard<std::mutex> lock(g_syncMutex);
  --g_openSyncObjects;
}

}  // namespace nQVPAL100

namespace qvsim {

void palAddDevice(const DeviceRecord& device) { tree().add(device); }
void palAddNullDevice() { tree().addNull(); }
uint64_t palRemoveDevice(const _GUID& guid) { return tree().remove(guid); }
bool palWaitRemoval(uint64_t ticket, int timeoutMs) { return tree().waitRemoval(ticket, timeoutMs); }
bool palRemovalDone(uint64_t ticket) { return tree().removalDone(ticket); }
bool palWaitObserverInFlight(int timeoutMs) { return tree().waitInFlight(timeoutMs); }
size_t palObserverCount() { return tree().observerCount(); }
nQVPAL100::iDevice* palFindDevice(const _GUID& guid) { return tree().find(guid); }
void palClearDevices() { tree().clear(); }

size_t palOpenSyncObjects() {
  std::lock_guard<std::mutex> lock(g_syncMutex);
  return g_openSyncObjects;
}

// Example: palWaitAnswers(-7, 2) makes the next two waits on any sync object return -7 without
// touching its count.
void palWaitAnswers(int32_t result, uint32_t count) {
  std::lock_guard<std::mutex> lock(g_syncMutex);
  g_waitAnswers.emplace_back(result, count);
}

}  // namespace qvsim
