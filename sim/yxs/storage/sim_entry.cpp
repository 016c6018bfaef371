// Entry points of the storage stand-in (libyxs.so), target-name mapping, and the
// test controls (fault injection and counters).
#include <sys/stat.h>

#include <time.h>

#include <atomic>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "sim/yxs/storage/sim_error_info.h"
#include "sim/yxs/storage/sim_objects.h"
#include "sim/yxs/yxs_sim_control.h"

namespace yxssim {
namespace {

// The count goes up by one and down by one through countLiveObject; the yxsSim_* readers below
// load these counters without taking a lock.
std::atomic<int64_t> gLiveObjects{0};
std::atomic<int64_t> gInitializeCount{0};
std::atomic<int64_t> gCommitCount{0};
std::atomic<int64_t> gDiscardCount{0};
std::atomic<int64_t> gUncommittedAtUnlock{0};
std::atomic<int64_t> gReentrantAttempts{0};
// gStrict has three states: -1 until resolved, then 0 or 1, set either from YXS_SIM_STRICT or by
// yxsSim_setStrict.
std::atomic<int> gStrict{-1};  // -1: not yet read from the environment
// Monotonic times of every open attempt, in nanoseconds, appended by failThisOpen and copied out
// by yxsSim_openAttemptTimes.
std::vector<int64_t> gOpenAttempts;  // under gFaultMutex

// One armed fault for one method name: the first `skip` calls still pass, the next `count` calls
// return `result`, and the entry is then erased.
struct Injection {
  HRESULT result;
  int32_t count;
  int32_t skip = 0;        // calls that still succeed first
  bool errorInfo = false;  // a failing call sets the thread's error information
};

std::mutex gFaultMutex;
// The flag is thread_local, so suspending faults on one thread leaves injection and counting
// active on every other thread.
thread_local bool tFaultsSuspended = false;  // yxsSim_suspendFaults
std::map<std::string, Injection> gInjections;
// Only names outside kCountedMethods are counted here; names in the table use the lock-free
// gCounted slots.
std::map<std::string, int64_t> gCalls;  // methods outside the table below
// Kept equal to gInjections.size(), so that injectedResult can skip the mutex while nothing is
// armed.
std::atomic<int> gActiveInjections{0};   // entries of gInjections

// Every call of the storage passes through injectedResult: the methods of the
// control header are counted without a lock or an allocation, so the stand-in's
// reads stay near memory speed.
constexpr const char* kCountedMethods[] = {
    "GetConfigurationEx", "OpenClass", "Commit", "Revert", "CreateObject", "RemoveObject", "GetObject",
    "EnumObjects", "Next", "GetID", "GetClassObject", "ClassGetID", "SetU32", "SetString", "GetU32",
    "GetString", "TryLock", "Unlock", "QueryLock", "QueryNotifier", "RegisterObserver", "UnregisterObserver",
    "IsOfClass", "GetReference", "GetMemberIds", "GetReferenceArray", "RemoveFromReferenceArray", "GetStorage",
    "GetTargetName", "GetBaseClass", "GetMemberDescriptor"};
constexpr int kCountedCount = sizeof(kCountedMethods) / sizeof(kCountedMethods[0]);
std::atomic<int64_t> gCounted[kCountedCount];

// Linear search of the table. A pointer match skips strcmp when the caller passes the table's own
// literal. Returns -1 for any name outside the table.
int countedIndex(const char* method) {
  for (int i = 0; i < kCountedCount; ++i) {
    if (kCountedMethods[i] == method || std::strcmp(kCountedMethods[i], method) == 0) return i;
  }
  return -1;
}
// Guarded by gFaultMutex. It is read from the environment on the first open unless
// yxsSim_failOpens already set a value of 0 or more.
int32_t gFailOpens = -1;  // -1: not yet read from the environment
// The bytes of the last open request that yxsGetConfigurationEx accepted.
unsigned char gLastRequest[kYxsOpenRequestSize] = {};
bool gHaveLastRequest = false;

// The maximum length of a target name, in characters: a 65th character makes the name invalid.
constexpr size_t kMaxTargetName = 64;

// YXS_SIM_DATA overrides the default, which is a "data" directory beside the loaded library.
std::string dataDirectory() {
  if (const char* dir = std::getenv("YXS_SIM_DATA")) return dir;
  return libraryDirectory() + "/data";
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The database of a target. A target name is never used as a path: "" is the
// local configuration; another name must be a plain, short name of letters,
// digits, '.', '_' and '-' (not starting with '.') of a target whose database
// already exists.
HRESULT databaseOf(const wchar_t* target, std::string& path) {
  std::string dir = dataDirectory();
  if (target == nullptr) return kYxsSimBadTarget;
  if (target[0] == L'\0') {
    ::mkdir(dir.c_str(), 0777);
    path = dir + "/local.db";
    return S_OK;
  }
  std::string name;
  // Each wide character must be ASCII from the allowed set, so narrowing it to char keeps its
  // value. For example, L"rig-2" becomes dir/targets/rig-2.db, while L"a/b" fails at '/'.
  for (const wchar_t* c = target; *c != L'\0'; ++c) {
    bool ok = (*c >= L'a' && *c <= L'z') || (*c >= L'A' && *c <= L'Z') || (*c >= L'0' && *c <= L'9') ||
              *c == L'.' || *c == L'_' || *c == L'-';
    // The length is checked before appending, so the name is rejected as soon as it would pass
    // kMaxTargetName.
    if (!ok || name.size() >= kMaxTargetName) return kYxsSimBadTarget;
    name += static_cast<char>(*c);
  }
  // name has at least one character here, because the empty target returned earlier.
  if (name[0] == '.') return kYxsSimBadTarget;
  path = dir + "/targets/" + name + ".db";
  // A named target is accepted only when its database file already exists as a regular file.
  return fileExists(path) ? S_OK : kYxsSimBadTarget;
}

// Records the attempt time, then consumes one forced failure if any remain. For example,
// YXS_SIM_FAIL_OPENS=2 makes the first two opens fail with E_FAIL and the third go through.
bool failThisOpen() {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds times 1e9 plus nanoseconds gives a single int64 timestamp.
  gOpenAttempts.push_back(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
  if (gFailOpens < 0) {
    const char* text = std::getenv("YXS_SIM_FAIL_OPENS");
    gFailOpens = text != nullptr ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
  }
  if (gFailOpens > 0) {
    --gFailOpens;
    return true;
  }
  return false;
}

HRESULT openTarget(const wchar_t* target, IyxsStorage** storage) {
  if (storage == nullptr) return E_POINTER;
  *storage = nullptr;
  // This runs before the injection check, so every attempt is recorded and a forced failure is
  // consumed even when an injected failure returns first.
  const bool failing = failThisOpen();  // also records the attempt
  // Both yxsGetConfiguration and yxsGetConfigurationEx are counted and injected under the name
  // "GetConfigurationEx".
  if (HRESULT hr = injectedResult("GetConfigurationEx"); hr < 0) return hr;
  if (failing) return E_FAIL;
  std::string path;
  if (HRESULT hr = databaseOf(target, path); hr < 0) return hr;
  processSchema();
  try {
    // Core::get supplies the shared core for this path. The new handle registers itself with that
    // core, and the caller receives its IyxsStorage view. If opening the database throws, the
    // message goes to stderr and *storage stays null.
    auto* handle = new StorageHandle(Core::get(path, target));
    *storage = handle->asStorage();
  } catch (const DbError& e) {
    std::fprintf(stderr, "yxs stand-in: %s\n", e.what());
    return kYxsSimDatabase;
  }
  return S_OK;
}

}  // namespace

void countLiveObject(int delta) { gLiveObjects += delta; }
void countCommit() { ++gCommitCount; }
void countDiscard() { ++gDiscardCount; }
void countUncommittedAtUnlock() { ++gUncommittedAtUnlock; }
void countReentrantLockAttempt() { ++gReentrantAttempts; }

// The first caller reads YXS_SIM_STRICT, where "1" means on and anything else or unset means off.
// The compare-exchange lets a value already stored by yxsSim_setStrict or by a concurrent first
// call win, and the reload returns that winner.
bool strictMode() {
  int strict = gStrict.load();
  if (strict < 0) {
    const char* text = std::getenv("YXS_SIM_STRICT");
    int fromEnvironment = text != nullptr && text[0] == '1' ? 1 : 0;
    gStrict.compare_exchange_strong(strict, fromEnvironment);
    strict = gStrict.load();
  }
  return strict == 1;
}

// Returns S_OK or the armed HRESULT. A method in the table costs one relaxed increment and, while
// nothing is armed for any method, no lock. Other names always take the mutex so they can be
// counted in gCalls.
HRESULT injectedResult(const char* method) {
  if (tFaultsSuspended) return S_OK;
  const int index = countedIndex(method);
  if (index >= 0) {
    gCounted[index].fetch_add(1, std::memory_order_relaxed);
    // An injection armed for any method, even a different one, sends table methods on to the
    // locked lookup below.
    if (gActiveInjections.load(std::memory_order_acquire) == 0) return S_OK;
  }
  HRESULT result = S_OK;
  bool errorInfo = false;
  {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    if (index < 0) ++gCalls[method];
    auto it = gInjections.find(method);
    if (it == gInjections.end() || it->second.count <= 0) return S_OK;
    // For example, with skip 2 and count 1, calls one and two pass, call three fails and erases
    // the entry, and call four passes.
    if (it->second.skip > 0) {
      --it->second.skip;
      return S_OK;
    }
    result = it->second.result;
    errorInfo = it->second.errorInfo;
    // Erasing at zero keeps gActiveInjections equal to the number of entries, which brings the
    // fast path back once every fault is used up.
    if (--it->second.count == 0) {
      gInjections.erase(it);
      --gActiveInjections;
    }
  }
  // The error information is set after gFaultMutex is released, so the platform call never runs
  // under that lock.
  if (errorInfo) setThreadErrorInfo();
  return result;
}

}  // namespace yxssim

using namespace yxssim;

// Entry points are exported unmangled with default visibility, so a loader can find them by name.
#define YXS_ENTRY extern "C" __attribute__((visibility("default")))

// The flags argument is ignored. Each call is only counted and makes sure processSchema has run.
YXS_ENTRY int32_t yxsInitialize(uint32_t) {
  ++gInitializeCount;
  processSchema();
  return 0;
}

YXS_ENTRY int32_t yxsFinalize() { return 0; }

YXS_ENTRY HRESULT yxsGetConfigurationEx(const tYxsOpenRequest* request, IyxsStorage** storage) {
  if (request == nullptr || storage == nullptr) return E_POINTER;
  // The request must declare at least kYxsOpenRequestSize bytes, because exactly that many are
  // copied into gLastRequest.
  if (request->size < kYxsOpenRequestSize) return kYxsSimBadRequest;
  {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    // The request is stored before opening, so yxsSim_lastOpenRequest also sees requests whose
    // open then fails.
    std::memcpy(gLastRequest, request, sizeof(gLastRequest));
    gHaveLastRequest = true;
  }
  return openTarget(request->target, storage);
}

YXS_ENTRY HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage) {
  return openTarget(target, storage);
}

YXS_SIM_API void yxsSim_failNext(const char* method, int32_t result, int32_t count) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  // A result of 0 is replaced with kYxsSimInjected, so an armed fault never reports success.
  // Assigning replaces any earlier entry for the method, including its remaining skip.
  gInjections[method] = Injection{result == 0 ? kYxsSimInjected : result, count};
  // The size is stored rather than incremented, because the assignment may have replaced an
  // existing entry.
  gActiveInjections.store(static_cast<int>(gInjections.size()));
}

YXS_SIM_API void yxsSim_failNextAfter(const char* method, int32_t result, int32_t count, int32_t skip,
                                      int32_t errorInfo) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  // A negative skip is clamped to 0, and a nonzero errorInfo makes each failing call also set the
  // thread's error information.
  gInjections[method] = Injection{result == 0 ? kYxsSimInjected : result, count, skip < 0 ? 0 : skip, errorInfo != 0};
  gActiveInjections.store(static_cast<int>(gInjections.size()));
}

YXS_SIM_API void yxsSim_suspendFaults(int32_t on) { tFaultsSuspended = on != 0; }

// `bytes` must have room for kYxsOpenRequestSize bytes. Returns 0 until some request has been
// accepted.
YXS_SIM_API int32_t yxsSim_lastOpenRequest(void* bytes) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  if (!gHaveLastRequest) return 0;
  std::memcpy(bytes, gLastRequest, sizeof(gLastRequest));
  return 1;
}

// Overrides YXS_SIM_FAIL_OPENS. A negative count makes the next open read the environment again.
YXS_SIM_API void yxsSim_failOpens(int32_t count) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  gFailOpens = count;
}

// Clears injections and call counts only. Open attempts, forced open failures, the last request
// and the other counters are kept.
YXS_SIM_API void yxsSim_reset() {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  gInjections.clear();
  gActiveInjections.store(0);
  gCalls.clear();
  for (auto& counter : gCounted) counter.store(0);
}

YXS_SIM_API int64_t yxsSim_callCount(const char* method) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  if (const int index = countedIndex(method); index >= 0) return gCounted[index].load();
  auto it = gCalls.find(method);
  return it == gCalls.end() ? 0 : it->second;
}

YXS_SIM_API int64_t yxsSim_initializeCount() { return gInitializeCount.load(); }
YXS_SIM_API int64_t yxsSim_liveObjects() { return gLiveObjects.load(); }
YXS_SIM_API int64_t yxsSim_commitCount() { return gCommitCount.load(); }
YXS_SIM_API int64_t yxsSim_discardCount() { return gDiscardCount.load(); }

// This also fixes the mode for good, because gStrict is no longer -1 and the environment is never
// read again.
YXS_SIM_API void yxsSim_setStrict(int32_t on) { gStrict.store(on != 0 ? 1 : 0); }
YXS_SIM_API int32_t yxsSim_strict() { return strictMode() ? 1 : 0; }
YXS_SIM_API int64_t yxsSim_uncommittedAtUnlock() { return gUncommittedAtUnlock.load(); }
YXS_SIM_API int64_t yxsSim_reentrantLockAttempts() { return gReentrantAttempts.load(); }

// Copies at most `capacity` times and returns the total number recorded, so a caller can tell that
// its buffer was too small.
YXS_SIM_API int32_t yxsSim_openAttemptTimes(int64_t* times, int32_t capacity) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  for (int32_t i = 0; i < capacity && static_cast<size_t>(i) < gOpenAttempts.size(); ++i) times[i] = gOpenAttempts[i];
  return static_cast<int32_t>(gOpenAttempts.size());
}

// A null target means the local configuration. Returns 0 when no core is open for the target.
YXS_SIM_API int32_t yxsSim_lockHeld(const wchar_t* target) {
  std::shared_ptr<Core> core = Core::find(target != nullptr ? target : L"");
  return core && core->lockHeld() ? 1 : 0;
}

// `id` must point at ObjectId-sized bytes. Returns 1 only for a value stored as an integer,
// truncated to 32 bits; texts, absent values and database errors give 0.
YXS_SIM_API int32_t yxsSim_committedU32(const wchar_t* target, const void* id, uint32_t member, uint32_t* value) {
  std::shared_ptr<Core> core = Core::find(target != nullptr ? target : L"");
  if (!core || id == nullptr || value == nullptr) return 0;
  ObjectId object;
  std::memcpy(object.data(), id, object.size());
  try {
    std::optional<MemberValue> v = core->committedValue(object, member);
    if (!v || !std::holds_alternative<int64_t>(*v)) return 0;
    *value = static_cast<uint32_t>(std::get<int64_t>(*v));
    return 1;
  } catch (const DbError&) {
    return 0;
  }
}

YXS_SIM_API int32_t yxsSim_sendBatchEvents(const wchar_t* target, const char* events, const void* id) {
  std::shared_ptr<Core> core = Core::find(target != nullptr ? target : L"");
  if (!core || events == nullptr) return 0;
  ObjectId object{};
  if (id != nullptr) std::memcpy(object.data(), id, object.size());
  return core->sendBatchEvents(events, object);
}
