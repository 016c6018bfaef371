// Stand-in of libqvpalu: the call log, injected faults and gates shared by the
// platform stand-ins, memory with a live-block count, version text, package events.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

#include "sim/pal/palTestControl.h"

namespace {

// One queued injected failure: takeFaultLocked returns code on each take and pops the entry once
// count takes have used it up.
struct Fault {
  int32_t code;
  uint32_t count;
};

// Per-operation pause point: palSetGate arms it, palEnterOperation clears armed and sets reached
// when a caller stops there, and palOpenGate sets open to let that caller go on.
struct Gate {
  bool armed = false;
  bool reached = false;
  bool open = false;
};

// Every field is read and written only with mutex held, and changed is notified whenever gate
// state changes so waiters re-check their predicates.
struct Controls {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;
  std::map<std::string, std::deque<Fault>> faults;
  std::map<std::string, Gate> gates;
  std::vector<qvsim::PackageEvent> packageEvents;
  std::vector<int32_t> loadStatuses;
};

Controls& controls() {
  static Controls* c = new Controls;  // never destroyed: used until the process ends
  return *c;
}

// Caller must hold c.mutex. Faults for one operation are served first in, first out, and 0 means
// none is queued. Example: palFailNext("x", -5, 2) then three takes of "x" give -5, -5, 0.
int32_t takeFaultLocked(Controls& c, const std::string& operation) {
  auto fault = c.faults.find(operation);
  if (fault == c.faults.end() || fault->second.empty()) return 0;
  Fault& f = fault->second.front();
  int32_t code = f.code;
  if (--f.count == 0) fault->second.pop_front();
  return code;
}

std::mutex g_memoryMutex;
size_t g_liveBlocks = 0;

}  // namespace

namespace qvsim {

// Clearing gates also releases any caller parked in palEnterOperation: its wait predicate finds no
// gate for its operation and returns, so a reset never leaves a thread stuck at a gate.
void palResetControls() {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.log.clear();
  c.faults.clear();
  c.gates.clear();
  c.packageEvents.clear();
  c.loadStatuses.clear();
  c.changed.notify_all();
}

// Appends, so a second failure for the same operation waits behind the first rather than replacing
// it.
void palFailNext(const std::string& operation, int32_t code, uint32_t count) {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.faults[operation].push_back(Fault{code, count});
}

// Replaces any earlier gate for the operation, so arming again resets reached and open.
void palSetGate(const std::string& operation) {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.gates[operation] = Gate{true, false, false};
}

// Returns false when the timeout passes first. operator[] creates an unarmed entry for an
// operation that has none.
bool palWaitGateReached(const std::string& operation, int timeoutMs) {
  Controls& c = controls();
  std::unique_lock<std::mutex> lock(c.mutex);
  return c.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return c.gates[operation].reached; });
}

// Wakes the thread parked in palEnterOperation; the gate stays open until palSetGate or
// palResetControls.
void palOpenGate(const std::string& operation) {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.gates[operation].open = true;
  c.changed.notify_all();
}

std::vector<std::string> palCallLog() {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.log;
}

void palLogEvent(const std::string& event) {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.log.push_back(event);
}

// The name is logged before any gate or fault, so a call shows in the log even when it then parks
// or fails. An armed gate stops only the first caller, because armed is cleared. The wait releases
// the mutex while parked, and the fault is taken only after the caller is let go. Returns 0 or the
// injected code.
int32_t palEnterOperation(const std::string& operation) {
  Controls& c = controls();
  std::unique_lock<std::mutex> lock(c.mutex);
  c.log.push_back(operation);
  auto gate = c.gates.find(operation);
  if (gate != c.gates.end() && gate->second.armed) {
    gate->second.armed = false;
    gate->second.reached = true;
    c.changed.notify_all();
    c.changed.wait(lock, [&] {
      auto g = c.gates.find(operation);
      return g == c.gates.end() || g->second.open;
    });
  }
  return takeFaultLocked(c, operation);
}

// Consumes a queued fault without logging the call and without honouring gates.
int32_t palTakeFault(const std::string& operation) {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  return takeFaultLocked(c, operation);
}

size_t palLiveBlocks() {
  std::lock_guard<std::mutex> lock(g_memoryMutex);
  return g_liveBlocks;
}

std::vector<PackageEvent> palPackageEvents() {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.packageEvents;
}

std::vector<int32_t> palClientLoadStatuses() {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.loadStatuses;
}

}  // namespace qvsim

namespace nQVPAL100 {

// A negative injected fault returns null without allocating. Size 0 still gets a one-byte block,
// so a successful call never returns null and is always counted in g_liveBlocks.
void* memAlloc(size_t size) {
  if (qvsim::palEnterOperation("memAlloc") < 0) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    ++g_liveBlocks;
  }
  return block;
}

// Null is ignored and not counted, which matches memAlloc never counting a failed allocation.
void memFree(void* block) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    --g_liveBlocks;
  }
  std::free(block);
}

// Worked example: 0x1260C001 gives 0x12 = 18, then 6, then 0, nibble 0xC picks 'f', and the low 12
// bits give 1, so the text is "18.6.0f1". snprintf truncates to size - 1 characters and always
// ends the text with a terminator.
char* tSSVersion::toString(char* buffer, size_t size) const {
  if (buffer == nullptr || size == 0) return buffer;
  static const char kPhases[16] = {'?', '?', '?', '?', 'd', '?', '?', '?',
                                   'a', '?', 'b', '?', 'f', '?', '?', '?'};
  std::snprintf(buffer, size, "%u.%u.%u%c%u", _version >> 24, (_version >> 20) & 0xF,
                (_version >> 16) & 0xF, kPhases[(_version >> 12) & 0xF], _version & 0xFFF);
  return buffer;
}

// The operation name carries the event number, for example event 3 becomes
// "pkgModulePackageEventLog.3", so faults and gates can target one event. The event is recorded
// even when a fault is injected. Null texts are stored as empty strings, and only a negative fault
// is passed back.
int32_t pkgModulePackageEventLog(int32_t event, const char* moduleName, const char* buildText,
                                 const char* entryName, tPackageEventHandler handler) {
  int32_t fault = qvsim::palEnterOperation("pkgModulePackageEventLog." + std::to_string(event));
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.packageEvents.push_back(qvsim::PackageEvent{event, moduleName ? moduleName : "",
                                                buildText ? buildText : "",
                                                entryName ? entryName : "", handler != nullptr});
  return fault < 0 ? fault : 0;
}

// Statuses are kept in call order with no de-duplication.
void libSetSSPackageClientLoadStatus(int32_t status) {
  Controls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.loadStatuses.push_back(status);
}

// Uses the kernel thread id from gettid.
uint64_t tThreadUtility::getCurrentThreadId() { return static_cast<uint64_t>(gettid()); }

// Each operation uses sequentially consistent atomics. Prefix ++ returns the new value; the
// postfix forms return the value from before the change.
tSyncAtomicU32::tSyncAtomicU32(uint32_t value) { __atomic_store_n(&_value, value, __ATOMIC_SEQ_CST); }

tSyncAtomicU32& tSyncAtomicU32::operator=(uint32_t value) {
  __atomic_store_n(&_value, value, __ATOMIC_SEQ_CST);
  return *this;
}

uint32_t tSyncAtomicU32::operator++() { return __atomic_add_fetch(&_value, 1, __ATOMIC_SEQ_CST); }
uint32_t tSyncAtomicU32::operator++(int) { return __atomic_fetch_add(&_value, 1, __ATOMIC_SEQ_CST); }
uint32_t tSyncAtomicU32::operator--(int) { return __atomic_fetch_sub(&_value, 1, __ATOMIC_SEQ_CST); }
uint32_t tSyncAtomicU32::get() const { return __atomic_load_n(&_value, __ATOMIC_SEQ_CST); }

}  // namespace nQVPAL100

extern "C" {

// Returns the full event count even when it exceeds capacity, so a caller can detect truncation;
// at most capacity entries are written.
int qvsim_palPackageEvents(int32_t* events, int capacity) {
  std::vector<qvsim::PackageEvent> all = qvsim::palPackageEvents();
  for (int i = 0; i < capacity && i < static_cast<int>(all.size()); ++i) events[i] = all[i].event;
  return static_cast<int>(all.size());
}

// Returns -1 for an index out of range or a capacity of 0 or less. Otherwise each text is copied
// truncated to capacity - 1 characters, and the result is 1 when a handler was passed and 0 when
// none was.
int qvsim_palPackageEventTexts(int index, char* module, char* build, char* entry,
                               int capacity) {
  std::vector<qvsim::PackageEvent> all = qvsim::palPackageEvents();
  if (index < 0 || index >= static_cast<int>(all.size()) || capacity <= 0) return -1;
  const qvsim::PackageEvent& e = all[static_cast<size_t>(index)];
  std::snprintf(module, static_cast<size_t>(capacity), "%s", e.module.c_str());
  std::snprintf(build, static_cast<size_t>(capacity), "%s", e.build.c_str());
  std::snprintf(entry, static_cast<size_t>(capacity), "%s", e.entry.c_str());
  return e.hasHandler ? 1 : 0;
}

// Same contract as qvsim_palPackageEvents: returns the total count and writes at most capacity
// entries.
int qvsim_palClientLoadStatuses(int32_t* statuses, int capacity) {
  std::vector<int32_t> all = qvsim::palClientLoadStatuses();
  for (int i = 0; i < capacity && i < static_cast<int>(all.size()); ++i) statuses[i] = all[i];
  return static_cast<int>(all.size());
}

void qvsim_palFailNext(const char* operation, int32_t code) { qvsim::palFailNext(operation, code); }

void qvsim_palResetControls() { qvsim::palResetControls(); }

}  // extern "C"
