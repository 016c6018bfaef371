// Simulated 802.1AS daemon `8021as_wrapper`: started by the time-reference
// plug-in with its fixed argument list, it connects through the plug-in's client
// API and reports, once per period, a time adjustment, its quality and its
// metadata (grandmaster identity, grandmaster MAC address, port state) the way
// a real daemon would while it locks to a grandmaster. It ends on SIGTERM.
//
// Test controls (environment, inherited from the manager's process):
//   QV_SIM_8021AS_MODE       normal (default) | exit (exit at once, status 0) |
//                            crash (abort after the first report) |
//                            ignore-sigterm (normal, but SIGTERM is ignored)
//   QV_SIM_8021AS_PERIOD_MS  report period in milliseconds (default 1000)
//   QV_SIM_8021AS_GM_MAC     grandmaster MAC address (default 00:1b:21:3c:4d:5e)
//
// Exit statuses: 0 after SIGTERM or in mode exit, 2 for a wrong argument list,
// 3 when the plug-in cannot be reached or the connection breaks.

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "gptp/plugin/trGptp.h"

namespace {

using nlohmann::ordered_json;

std::atomic<bool> terminated{false};

void onTerminate(int) { terminated.store(true); }

// Sleeps `ms` milliseconds or until SIGTERM arrives.
void pause(long ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (!terminated.load() && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int64_t nowNanos() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The grandmaster's clock identity: its MAC address with ff:fe in the middle.
std::string clockIdOf(const std::string& mac) {
  if (mac.size() != 17) return mac;
  return mac.substr(0, 8) + ":ff:fe" + mac.substr(8);
}

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

// A call's status: reports a failure on standard error and remembers the last
// one, which the next metadata report carries ("lastCallError").
class tCalls {
 public:
  explicit tCalls(trsubprocClient_handle handle) : _handle(handle) {}

  template <class tCall>
  bool run(const char* name, tCall&& call) {
    qverr::Status status = qverr::Status::empty();
    call(_handle, &status);
    bool ok = status._code >= 0;
    if (status._code != 0) {
      std::string json = status._json != nullptr ? status._json : "";
      std::fprintf(stderr, "8021as_wrapper: %s: status %d %s\n", name, status._code, json.c_str());
      _lastError = {{"function", name}, {"code", status._code}, {"json", json}};
      if (status._code == -52024) _broken = true;
    }
    qverr::Status::clear(&status);
    return ok;
  }

  bool broken() const { return _broken; }
  const ordered_json& lastError() const { return _lastError; }

 private:
  trsubprocClient_handle _handle;
  bool _broken = false;
  ordered_json _lastError;
};

// The descriptors from 3 up that the daemon was started with.
ordered_json inheritedDescriptors() {
  ordered_json fds = ordered_json::array();
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd >= 3 && fd != own) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

// The signals the daemon was started with: {"blocked": [...], "ignored": [...]},
// signal numbers in ascending order.
ordered_json signalsAtStart() {
  ordered_json blocked = ordered_json::array(), ignored = ordered_json::array();
  sigset_t mask;
  sigemptyset(&mask);
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&mask, signal) == 1) blocked.push_back(signal);
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) ignored.push_back(signal);
  }
  return {{"blocked", blocked}, {"ignored", ignored}};
}

}  // namespace

int main(int argc, char** argv) {
  const ordered_json descriptorsAtStart = inheritedDescriptors();
  const ordered_json signals = signalsAtStart();
  if (argc != 7 || std::strcmp(argv[1], "instID") != 0 || std::strcmp(argv[3], "rpcServerInst") != 0 ||
      std::strcmp(argv[5], "protocolConfig") != 0) {
    std::fprintf(stderr, "usage: %s instID <id> rpcServerInst <n> protocolConfig <json>\n", argv[0]);
    return 2;
  }
  const std::string instId = argv[2];
  const std::string rpcServerInst = argv[4];
  const std::string protocolConfig = argv[6];
  const std::string mode = envOr("QV_SIM_8021AS_MODE", "normal");
  const long periodMs = std::strtol(envOr("QV_SIM_8021AS_PERIOD_MS", "1000").c_str(), nullptr, 10);
  const std::string gmMac = envOr("QV_SIM_8021AS_GM_MAC", "00:1b:21:3c:4d:5e");

  if (mode == "exit") return 0;
  std::signal(SIGTERM, mode == "ignore-sigterm" ? SIG_IGN : onTerminate);

  ordered_json config = ordered_json::parse(protocolConfig, nullptr, false);
  if (config.is_discarded() || !config.is_object()) config = ordered_json::object();
  const std::string interface =
      config.contains("interface") && config["interface"].is_string() ? config["interface"].get<std::string>() : "";

  // The plug-in listens before it starts the daemon; a few retries only cover a
  // slow start of the manager.
  trsubprocClient_handle handle = nullptr;
  int32_t connected = -1;
  for (int attempt = 0; attempt < 50 && !terminated.load(); ++attempt) {
    connected = trsubprocClient_initialize(&handle, instId, rpcServerInst);
    if (connected == 0) break;
    pause(100);
  }
  if (connected != 0) {
    std::fprintf(stderr, "8021as_wrapper: cannot reach the plug-in (%d)\n", connected);
    return 3;
  }

  tCalls calls(handle);
  // What the daemon started with, so that the manager's side can see the argument
  // list arrive unchanged.
  ordered_json started = {{"path", argv[0]},
                          {"instID", instId},
                          {"rpcServerInst", rpcServerInst},
                          {"protocolConfig", protocolConfig},
                          {"inheritedDescriptors", descriptorsAtStart},
                          {"signals", signals}};

  // The port goes through listening and uncalibrated to slave; the offset to the
  // grandmaster shrinks as the servo locks.
  static const char* const portStates[] = {"PTP_LISTENING", "PTP_UNCALIBRATED", "PTP_SLAVE"};
  double offsetNanos = 25000.0;
  bool askedManager = false;
  for (int tick = 0; !terminated.load(); ++tick) {
    const char* portState = portStates[tick < 2 ? tick : 2];
    const bool locked = tick >= 2;
    const int64_t tk = nowNanos();
    const int64_t tr = tk + static_cast<int64_t>(std::lround(offsetNanos));
    offsetNanos *= locked ? 0.5 : 0.8;

    calls.run("adjustTime", [&](trsubprocClient_handle h, qverr::Status* st) {
      trsubprocClient_adjustTime(h, tr, tk, st);
    });
    const double accuracy = locked ? 1e-7 : 1e-3;
    const char* reason = locked ? "Synchronized to grandmaster" : "Acquiring grandmaster";
    calls.run("setTRQuality", [&](trsubprocClient_handle h, qverr::Status* st) {
      trsubprocClient_setTRQuality(h, accuracy, 1e-7, locked ? 0.01 : 100.0, reason, st);
    });

    ordered_json metadata = {{"gmClockId", clockIdOf(gmMac)},
                             {"gmMacAddress", gmMac},
                             {"portState", portState},
                             {"interface", interface},
                             {"offsetFromMasterNanos", std::lround(offsetNanos)}};
    if (tick == 0) metadata["started"] = started;
    if (!calls.lastError().is_null()) metadata["lastCallError"] = calls.lastError();
    calls.run("updateMetaData", [&](trsubprocClient_handle h, qverr::Status* st) {
      trsubprocClient_updateMetaData(h, metadata.dump(), st);
    });

    if (!askedManager) {
      askedManager = true;
      std::string selected;
      bool gateway = false;
      calls.run("getSelectedTRMetaData", [&](trsubprocClient_handle h, qverr::Status* st) {
        trsubprocClient_getSelectedTRMetaData(h, selected, st);
      });
      calls.run("isProtocolGatewayEnabled", [&](trsubprocClient_handle h, qverr::Status* st) {
        trsubprocClient_isProtocolGatewayEnabled(h, &gateway, st);
      });
      std::printf("8021as_wrapper: selected metadata %s, protocol gateway %s\n",
                  selected.empty() ? "(none)" : selected.c_str(), gateway ? "enabled" : "disabled");
      std::fflush(stdout);
    }

    if (mode == "crash") {
      // A crash, but no core file left in the test's working directory.
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      std::abort();
    }
    if (calls.broken()) {
      trsubprocClient_finalize(&handle);
      return 3;
    }
    pause(periodMs);
  }
  trsubprocClient_finalize(&handle);
  return 0;
}
