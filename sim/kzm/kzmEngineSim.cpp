// Stand-in for the time-synchronization manager's engine libqvkzm_engine.so: the
// five qvkzm_ functions that time-reference plug-ins call, with the state a test
// or the simulated manager inspects through kzmsim_control.h.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "gptp/plugin/kzmEngine.h"
#include "sim/kzm/kzmsim_control.h"

// Gives the qvkzm_ functions default symbol visibility so that they stay exported and a plug-in
// loaded later can resolve them by name.
#define KZM_ENGINE_EXPORT __attribute__((visibility("default")))

namespace {

using nlohmann::ordered_json;

constexpr char kDefaultStatePath[] = "/usr/local/hasket/sim/kzm_state.json";

// One time-reference instance, keyed in tEngine by its slot address. Its trId is the slot's hex
// text until kzmsim_registerInstance names it. quality holds the three values from setTRQuality,
// and lastTr/lastTk hold the last adjustTime pair.
struct tInstance {
  std::string trId;
  double quality[3] = {0.0, 0.0, 0.0};
  std::string reason;
  // Starts as an empty JSON object, so the state file shows an object before the first
  // updateMetaData.
  std::string metadata = "{}";
  int64_t lastTr = 0;
  int64_t lastTk = 0;
};

// A failure injected for one function name. code goes into the caller's status, and remaining
// counts the calls it still hits; 0 means spent.
struct tFailure {
  int32_t code = 0;
  std::optional<std::string> json;
  int32_t remaining = 0;  // -1: always
};

// One recorded call. slot is kept beside the JSON record so that countCalls can filter on it.
struct tCall {
  std::string function;
  const void* slot;
  ordered_json record;
};

// All engine state, guarded by lock. changed is signalled when a call is recorded or on reset,
// which wakes kzmsim_waitForCalls.
struct tEngine {
  std::mutex lock;
  std::condition_variable changed;
  // Ordered by slot address, so state entries and the getSelectedTRMetaData search both go in
  // address order.
  std::map<const void*, tInstance> instances;
  std::vector<tCall> calls;
  std::map<std::string, tFailure> failures;
  std::string selectedTrId;
  int64_t selectedOffsetNanos = 0;
  bool gatewayEnabled = false;
  bool recording = true;
  std::optional<std::string> statePath;  // unset: environment or default
  // Receives one readable line per engine call; notifyObserver invokes it outside the lock.
  void (*observer)(void*, const char*) = nullptr;
  void* observerContext = nullptr;
};

// The function-local static is initialized once, on the first call from any entry point.
tEngine& engine() {
  static tEngine* instance = new tEngine;  // lives as long as the process
  return *instance;
}

// Hex text without a prefix: a slot at 0x7f00a0 gives "7f00a0". It serves as the default trId and
// as the "slot" field.
std::string slotText(const void* slot) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", reinterpret_cast<unsigned long>(slot));
  return buf;
}

std::string threadName() {
  char name[17] = {};
  // PR_GET_NAME writes at most 16 bytes including the terminator; the zeroed 17-byte buffer keeps
  // the result terminated.
  prctl(PR_GET_NAME, name, 0, 0, 0);
  return name;
}

// Names the calling thread's scheduling policy for the call record. A policy outside the listed
// five is shown as its number.
std::string threadPolicy() {
  int policy = -1;
  sched_param parameter{};
  if (pthread_getschedparam(pthread_self(), &policy, &parameter) != 0) return "unknown";
  switch (policy) {
    case SCHED_OTHER: return "SCHED_OTHER";
    case SCHED_BATCH: return "SCHED_BATCH";
    case SCHED_IDLE: return "SCHED_IDLE";
    case SCHED_FIFO: return "SCHED_FIFO";
    case SCHED_RR: return "SCHED_RR";
    default: return std::to_string(policy);
  }
}

// JSON text of `value`; bytes that are not UTF-8 (a daemon may send any text)
// are replaced instead of failing.
std::string dumpText(const ordered_json& value) {
  // Indent -1 gives one compact line, and ensure_ascii false keeps UTF-8 as is. The replace
  // handler substitutes U+FFFD for invalid bytes instead of throwing.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Creates an entry on first sight, so a call from an unregistered slot still succeeds and is
// recorded under its hex trId.
tInstance& instanceOf(tEngine& e, const void* slot) {
  auto it = e.instances.find(slot);
  if (it == e.instances.end()) {
    it = e.instances.emplace(slot, tInstance{}).first;
    it->second.trId = slotText(slot);
  }
  return it->second;
}

// Metadata that parses is embedded in the state as JSON; any other text, including empty text, is
// stored as a JSON string, so the state stays valid JSON.
ordered_json metadataJson(const std::string& text) {
  ordered_json parsed = ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return ordered_json(text);
  return parsed;
}

// Builds trs keyed by trId. If two slots carry the same trId, the entry of the higher slot address
// is kept.
ordered_json stateJson(const tEngine& e) {
  ordered_json trs = ordered_json::object();
  for (const auto& [slot, inst] : e.instances) {
    ordered_json tr = ordered_json::object();
    tr["slot"] = slotText(slot);
    tr["quality"] = {inst.quality[0], inst.quality[1], inst.quality[2]};
    tr["reason"] = inst.reason;
    tr["metadata"] = metadataJson(inst.metadata);
    tr["lastAdjust"] = {inst.lastTr, inst.lastTk};
    trs[inst.trId] = std::move(tr);
  }
  ordered_json state = ordered_json::object();
  state["selectedTrId"] = e.selectedTrId;
  state["selectedTrOffsetNanos"] = e.selectedOffsetNanos;
  state["trs"] = std::move(trs);
  return state;
}

// Precedence: kzmsim_setStatePath, then QV_SIM_KZM_STATE, then the default. An empty environment
// value yields an empty path, which publish treats as "do not publish".
std::string statePathOf(const tEngine& e) {
  if (e.statePath) return *e.statePath;
  const char* env = std::getenv("QV_SIM_KZM_STATE");
  return env != nullptr ? env : kDefaultStatePath;
}

// Rewrites the state file: a temporary file in the same directory, then rename,
// so that a reader sees the old or the new state, never a part. Skipped when the
// directory does not exist.
void publish(const tEngine& e) {
  std::string path = statePathOf(e);
  if (path.empty()) return;
  // Keeps the trailing slash: "/tmp/s.json" gives "/tmp/". A path without a slash gives an empty
  // dir, which is not checked.
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  struct stat st {};
  if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return;
  std::string text = dumpText(stateJson(e));
  // The pid in the name keeps processes that share one state path from writing the same temporary
  // file.
  std::string temp = path + ".tmp." + std::to_string(getpid());
  FILE* file = std::fopen(temp.c_str(), "w");
  if (file == nullptr) return;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose's result counts too, because buffered data may only reach the file at close.
  ok = (std::fclose(file) == 0) && ok;
  // On any failure the temporary file is removed, and the existing state file is left as it was.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}

// Records one call and applies an injected failure to `status`. Returns false
// when the call must not take effect (the status held an error on entry, or a
// failure was injected).
bool beginCall(tEngine& e, const char* function, const void* slot, ordered_json args, const std::string& readable,
               qverr::Status* status, std::string& line) {
  // A status that already holds an error makes the call a no-op: nothing is recorded, no failure
  // is consumed and line stays empty, so no observer line follows.
  if (status != nullptr && status->_code < 0) return false;
  tInstance& inst = instanceOf(e, slot);
  if (e.recording) {
    ordered_json record = ordered_json::object();
    record["function"] = function;
    record["slot"] = slotText(slot);
    record["trId"] = inst.trId;
    record["thread"] = threadName();
    record["policy"] = threadPolicy();
    record["args"] = std::move(args);
    e.calls.push_back(tCall{function, slot, std::move(record)});
    e.changed.notify_all();
  }
  // line is built only when an observer is set; otherwise it stays empty, and notifyObserver skips
  // it.
  if (e.observer != nullptr) line = inst.trId + ": " + readable;

  auto it = e.failures.find(function);
  // remaining is 0 when the failure is spent or was set with times 0.
  if (it == e.failures.end() || it->second.remaining == 0) return true;
  tFailure& failure = it->second;
  // Only positive counts decrease; -1 never reaches 0. With times 2, the first two calls are hit
  // and the third runs normally.
  if (failure.remaining > 0) --failure.remaining;
  // The JSON is attached only when setCode returns true.
  if (status != nullptr && qverr::Status::setCode(status, failure.code) && failure.json) {
    qverr::Status::setJson(status, failure.json->c_str());
  }
  line += failure.code < 0 ? " -> failed " : " -> warning ";
  line += std::to_string(failure.code);
  // Only a positive (warning) code lets the call take effect; a zero or negative code cancels it.
  return failure.code > 0;
}

// Copies the observer under the lock but calls it after releasing, so the observer may call
// kzmsim_ controls without deadlocking on the non-recursive mutex.
void notifyObserver(tEngine& e, const std::string& line) {
  void (*observer)(void*, const char*);
  void* context;
  {
    std::lock_guard<std::mutex> guard(e.lock);
    observer = e.observer;
    context = e.observerContext;
  }
  if (observer != nullptr && !line.empty()) observer(context, line.c_str());
}

// Each engine function returns the code its status ended with, or 0 when no status was passed.
int32_t codeOf(const qverr::Status* status) { return status != nullptr ? status->_code : 0; }

}  // namespace

// ---- The engine functions.

extern "C" KZM_ENGINE_EXPORT int32_t qvkzm_adjustTime(qvkzmtr_handle slot, int64_t tr, int64_t tk,
                                                      qverr::Status* status) {
  tEngine& e = engine();
  std::string line;
  {
    std::lock_guard<std::mutex> guard(e.lock);
    std::string readable;
    if (e.observer != nullptr) {
      readable = "adjustTime tr=" + std::to_string(tr) + " tk=" + std::to_string(tk) + " (tr - tk = " +
                 std::to_string(tr - tk) + " ns)";
    }
    // args is built only while recording; beginCall moves it into the record.
    ordered_json args = e.recording ? ordered_json{{"tr", tr}, {"tk", tk}} : ordered_json();
    if (beginCall(e, "qvkzm_adjustTime", slot, std::move(args), readable, status, line)) {
      tInstance& inst = instanceOf(e, slot);
      inst.lastTr = tr;
      inst.lastTk = tk;
      // The offset follows only the selected instance: tr 1000025000 with tk 1000000000 stores
      // 25000.
      if (!e.selectedTrId.empty() && inst.trId == e.selectedTrId) e.selectedOffsetNanos = tr - tk;
      // Publishing under the lock keeps state-file rewrites from interleaving.
      publish(e);
    }
  }
  notifyObserver(e, line);
  return codeOf(status);
}

extern "C" KZM_ENGINE_EXPORT int32_t qvkzm_setTRQuality(qvkzmtr_handle slot, const double quality[3],
                                                        const char* reasonMsg, qverr::Status* status) {
  tEngine& e = engine();
  std::string reason = reasonMsg != nullptr ? reasonMsg : "";
  std::string line;
  {
    std::lock_guard<std::mutex> guard(e.lock);
    ordered_json args;
    std::string readable;
    // args also supplies the readable quality text, so it is built when either recording or an
    // observer needs it.
    if (e.recording || e.observer != nullptr) {
      args = {{"quality", {quality[0], quality[1], quality[2]}}, {"reasonMsg", reason}};
      readable = "setTRQuality " + dumpText(args["quality"]) + " \"" + reason + "\"";
    }
    if (beginCall(e, "qvkzm_setTRQuality", slot, std::move(args), readable, status, line)) {
      tInstance& inst = instanceOf(e, slot);
      for (int i = 0; i < 3; ++i) inst.quality[i] = quality[i];
      inst.reason = reason;
      publish(e);
    }
  }
  notifyObserver(e, line);
  return codeOf(status);
}

extern "C" KZM_ENGINE_EXPORT int32_t qvkzm_updateMetaData(qvkzmtr_handle slot, const char* jsonProtocolData,
                                                          qverr::Status* status) {
  tEngine& e = engine();
  std::string text = jsonProtocolData != nullptr ? jsonProtocolData : "";
  std::string line;
  {
    std::lock_guard<std::mutex> guard(e.lock);
    // Here args is built even when recording is off; beginCall then ignores it.
    if (beginCall(e, "qvkzm_updateMetaData", slot, {{"jsonProtocolData", text}}, "updateMetaData " + text, status,
                  line)) {
      // Stored verbatim; it is parsed only when the state is rendered.
      instanceOf(e, slot).metadata = text;
      publish(e);
    }
  }
  notifyObserver(e, line);
  return codeOf(status);
}

extern "C" KZM_ENGINE_EXPORT int32_t qvkzm_getSelectedTRMetaData(qvkzmtr_handle slot, qvkzm_allocFn alloc,
                                                                 char** text, qverr::Status* status) {
  tEngine& e = engine();
  std::string line;
  {
    std::lock_guard<std::mutex> guard(e.lock);
    if (beginCall(e, "qvkzm_getSelectedTRMetaData", slot, ordered_json::object(), "getSelectedTRMetaData()", status,
                  line)) {
      // Copies the first instance whose trId equals the selection. With no selection or no match,
      // *text is left untouched.
      for (const auto& [instSlot, inst] : e.instances) {
        if (e.selectedTrId.empty() || inst.trId != e.selectedTrId) continue;
        // The buffer comes from the caller's allocator so the caller owns it; size + 1 leaves room
        // for the terminator.
        char* copy = static_cast<char*>(alloc(nullptr, inst.metadata.size() + 1));
        if (copy == nullptr) {
          qverr::setError(status, -52000, __FILE__, __LINE__, "qvkzm_engine");
          break;
        }
        std::memcpy(copy, inst.metadata.c_str(), inst.metadata.size() + 1);
        *text = copy;
        break;
      }
    }
  }
  notifyObserver(e, line);
  return codeOf(status);
}

extern "C" KZM_ENGINE_EXPORT bool qvkzm_isProtocolGatewayEnabled(qvkzmtr_handle slot, qverr::Status* status) {
  tEngine& e = engine();
  std::string line;
  bool enabled = false;
  {
    std::lock_guard<std::mutex> guard(e.lock);
    if (beginCall(e, "qvkzm_isProtocolGatewayEnabled", slot, ordered_json::object(), "isProtocolGatewayEnabled()",
                  status, line)) {
      // Stays false when beginCall cancels the call, whose code is then in status only.
      enabled = e.gatewayEnabled;
    }
  }
  notifyObserver(e, line);
  return enabled;
}

// ---- Test controls.

extern "C" void kzmsim_reset() {
  // Clears all test state except the observer and its context. It does not rewrite the state file.
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  e.instances.clear();
  e.calls.clear();
  e.failures.clear();
  e.selectedTrId.clear();
  e.selectedOffsetNanos = 0;
  e.gatewayEnabled = false;
  e.recording = true;
  e.statePath.reset();
  e.changed.notify_all();
}

extern "C" void kzmsim_registerInstance(const void* slot, const char* trId) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  // Renames an existing entry but keeps its quality, reason and metadata. A null trId falls back
  // to the hex slot text.
  instanceOf(e, slot).trId = trId != nullptr ? trId : slotText(slot);
  publish(e);
}

extern "C" void kzmsim_unregisterInstance(const void* slot) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  // Erasing an unknown slot changes nothing, but the state file is still rewritten.
  e.instances.erase(slot);
  publish(e);
}

extern "C" void kzmsim_setSelected(const char* trId) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  // An empty selection matches no instance; selectedOffsetNanos keeps its value until set again.
  e.selectedTrId = trId != nullptr ? trId : "";
  publish(e);
}

extern "C" void kzmsim_setSelectedOffsetNanos(int64_t offsetNanos) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  // The next applied adjustTime from the selected instance overwrites this value.
  e.selectedOffsetNanos = offsetNanos;
  publish(e);
}

extern "C" void kzmsim_setProtocolGatewayEnabled(bool enabled) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  // Not published, since the gateway flag is not part of the state file.
  e.gatewayEnabled = enabled;
}

extern "C" void kzmsim_setStatePath(const char* path) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  // Null reverts to the environment or default without rewriting; a new path is written at once.
  if (path == nullptr) {
    e.statePath.reset();
  } else {
    e.statePath = path;
    publish(e);
  }
}

// Replaces any earlier failure for the same function. times -1 hits every call, and 0 disables it.
// function must not be null.
extern "C" void kzmsim_setFailure(const char* function, int32_t code, const char* json, int32_t times) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  tFailure failure;
  failure.code = code;
  if (json != nullptr) failure.json = json;
  failure.remaining = times;
  e.failures[function] = failure;
}

namespace {

// A null function or slot matches every call.
size_t countCalls(const tEngine& e, const char* function, const void* slot) {
  size_t count = 0;
  for (const tCall& call : e.calls) {
    if (function != nullptr && call.function != function) continue;
    if (slot != nullptr && call.slot != slot) continue;
    ++count;
  }
  return count;
}

// Uses malloc so that kzmsim_freeText can release the copy; returns null when allocation fails.
char* copyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

extern "C" size_t kzmsim_callCount(const char* function, const void* slot) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  return countCalls(e, function, slot);
}

// Returns true once the matching count reaches count, woken by beginCall's notify. Calls made
// while recording is off never count, so such a wait runs to its timeout.
extern "C" bool kzmsim_waitForCalls(const char* function, const void* slot, size_t count, int32_t timeoutMs) {
  tEngine& e = engine();
  std::unique_lock<std::mutex> guard(e.lock);
  return e.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [&] { return countCalls(e, function, slot) >= count; });
}

// Records in call order; the caller frees the result with kzmsim_freeText.
extern "C" char* kzmsim_callLogJson() {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  ordered_json log = ordered_json::array();
  for (const tCall& call : e.calls) log.push_back(call.record);
  return copyText(dumpText(log));
}

// Same shape as the state file, produced whether or not a state path is set.
extern "C" char* kzmsim_stateJson() {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  return copyText(dumpText(stateJson(e)));
}

extern "C" void kzmsim_freeText(char* text) { std::free(text); }

// Turning recording off keeps the calls already recorded.
extern "C" void kzmsim_setRecording(bool recording) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  e.recording = recording;
}

// Pass null to stop the lines. The observer runs on whichever thread made the engine call.
extern "C" void kzmsim_setObserver(void (*observer)(void* context, const char* line), void* context) {
  tEngine& e = engine();
  std::lock_guard<std::mutex> guard(e.lock);
  e.observer = observer;
  e.observerContext = context;
}
