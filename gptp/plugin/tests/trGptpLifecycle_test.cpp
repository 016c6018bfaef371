// The plug-in's lifecycle as the manager drives it, in this process: instances,
// the daemon's argument list, the simulated daemon started with vfork and execv,
// the watchdog's report, and the stop with SIGTERM rounds and SIGKILL.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gptp/plugin/trGptp.h"
#include "gptp/plugin/tests/interposers.h"
#include "gptp/plugin/tests/testSupport.h"

namespace {

using namespace std::chrono_literals;
using trgptptest::engineCalls;
using trgptptest::tStatus;
using trgptptest::waitUntil;

constexpr char kConfig[] = R"({"interface": "eth0", "priority1": 246, "logSyncInterval": -3})";

std::string hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(p));
  return text;
}

// The counter in the name the instance's server listens on, from the kernel's
// list of Unix sockets ("@trgptpSubproc@<id>_<counter>"); -1 when it does not
// listen.
int listeningCounter(const void* slot) {
  std::ifstream list("/proc/net/unix");
  std::string line;
  const std::string prefix = "@trgptpSubproc@" + hex(slot) + "_";
  while (std::getline(list, line)) {
    auto at = line.find(prefix);
    if (at != std::string::npos) return std::atoi(line.c_str() + at + prefix.size());
  }
  return -1;
}

// Whether a thread of this process named "tr_gptp" is asleep in (clock_)nanosleep,
// as the watchdog is between its checks (the server thread waits in poll).
bool watchdogIsSleeping() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "tr_gptp") continue;
    std::ifstream syscallFile(task.path() / "syscall");
    long number = -1;
    if (syscallFile >> number && (number == SYS_clock_nanosleep || number == SYS_nanosleep)) return true;
  }
  return false;
}

bool isGone(pid_t pid) {
  // Collected already (by the plug-in): not our child any more.
  return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    *a_ = *b_ = nullptr;
    kzmsim_reset();
    kzmsim_setStatePath("");
    interposers::reset();
    setenv("QV_SIM_8021AS_PERIOD_MS", "100", 1);
    unsetenv("QV_SIM_8021AS_MODE");
  }
  void TearDown() override {
    for (trInstance** slot : {a_, b_}) qvkzmtr_finalize(slot);
    unsetenv("QV_SIM_8021AS_MODE");
  }

  // Initializes `slot` and points it at the simulated daemon of the build tree.
  void initialize(trInstance** slot, const char* config = kConfig) {
    tStatus status;
    qvkzmtr_initialize(slot, config, status.get());
    ASSERT_EQ(status.code(), 0) << status.json();
    ASSERT_NE(*slot, nullptr);
    ASSERT_EQ(qvtrtest_setSubprocArgv0(slot, DAEMON_PATH), 0);
  }

  void start(trInstance** slot) {
    tStatus status;
    qvkzmtr_start(slot, status.get());
    ASSERT_EQ(status.code(), 0) << status.json();
    ASSERT_GT(qvtrtest_getSubprocPid(slot), 0);
  }

  // Waits for the watchdog's report on `slot`.
  void expectPrematureStopReport(trInstance** slot) {
    ASSERT_TRUE(kzmsim_waitForCalls("qvkzm_setTRQuality", slot, 1, 5000));
    ASSERT_TRUE(waitUntil(
        [&] {
          auto calls = engineCalls("qvkzm_setTRQuality", slot);
          return !calls.empty() && calls.back()["args"]["reasonMsg"] == "Subprocess stopped prematurely.";
        },
        5s));
    auto quality = engineCalls("qvkzm_setTRQuality", slot).back();
    EXPECT_EQ(quality["args"]["quality"], nlohmann::json({-2.0, -2.0, -2.0}));
    ASSERT_TRUE(waitUntil([&] { return engineCalls(nullptr, slot).back()["function"] == "qvkzm_updateMetaData"; },
                          2s));
    auto last = engineCalls(nullptr, slot).back();
    EXPECT_EQ(last["args"]["jsonProtocolData"], "{}");
    EXPECT_EQ(last["thread"], "tr_gptp");
  }

  std::vector<interposers::tKill> killsOf(pid_t pid) {
    std::vector<interposers::tKill> out;
    for (auto& k : interposers::kills()) {
      if (k.pid == pid) out.push_back(k);
    }
    return out;
  }

  // Two instance slots at addresses of this process only (see uniqueSlots).
  trInstance** a_ = trgptptest::uniqueSlots();
  trInstance** b_ = trgptptest::uniqueSlots() + 1;
};

TEST_F(Lifecycle, CountersFollowSuccessfulInitializesOnly) {
  initialize(a_);
  int first = listeningCounter(a_);
  ASSERT_GE(first, 0);

  tStatus failed;
  qvkzmtr_initialize(b_, "", failed.get());
  EXPECT_EQ(failed.code(), -52005);
  EXPECT_EQ(*b_, nullptr);

  initialize(b_);
  EXPECT_EQ(listeningCounter(b_), first + 1);
}

TEST_F(Lifecycle, MissingProtocolConfigIsInvalidAndLeavesTheSlot) {
  for (const char* config : {static_cast<const char*>(nullptr), ""}) {
    tStatus status;
    qvkzmtr_initialize(a_, config, status.get());
    EXPECT_EQ(status.code(), -52005);
    EXPECT_EQ(status.parsed()["component"], "tr_gptp");
    EXPECT_EQ(*a_, nullptr);
    EXPECT_EQ(listeningCounter(a_), -1);
  }
}

TEST_F(Lifecycle, ErrorOnEntryChangesNothing) {
  tStatus status(-1);
  qvkzmtr_initialize(a_, kConfig, status.get());
  EXPECT_EQ(*a_, nullptr);
  EXPECT_EQ(status.code(), -1);
  EXPECT_EQ(status.json(), "");

  initialize(a_);
  qvkzmtr_start(a_, status.get());
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), -1);
}

TEST_F(Lifecycle, WarningOnEntryIsCarriedAndTheInstanceKept) {
  tStatus status(5);
  qvkzmtr_initialize(a_, kConfig, status.get());
  EXPECT_NE(*a_, nullptr);
  EXPECT_EQ(status.code(), 5);
  EXPECT_GE(listeningCounter(a_), 0);
}

TEST_F(Lifecycle, SecondInitializeOfTheSameSlotKeepsTheFirst) {
  initialize(a_);
  trInstance* first = *a_;
  tStatus status;
  qvkzmtr_initialize(a_, kConfig, status.get());
  EXPECT_EQ(status.code(), -52031);
  EXPECT_EQ(*a_, first);
  EXPECT_GE(listeningCounter(a_), 0);
}

TEST_F(Lifecycle, TakenSocketNameFailsInitialize) {
  initialize(a_);
  int next = listeningCounter(a_) + 1;
  // Someone else holds the name the next instance would listen on.
  std::string name = std::string("\0trgptpSubproc\0", 15) + hex(b_) + "_" + std::to_string(next);
  int squatter = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
            0);
  ASSERT_EQ(listen(squatter, 1), 0);

  tStatus status;
  qvkzmtr_initialize(b_, kConfig, status.get());
  EXPECT_EQ(status.code(), -52024);
  EXPECT_EQ(*b_, nullptr);
  close(squatter);

  initialize(b_);
  EXPECT_EQ(listeningCounter(b_), next) << "the failed initialize consumed no number";
}

TEST_F(Lifecycle, ServerThreadThatCannotStartFailsInitializeAndLeavesNothing) {
  interposers::failThreadStarts(true);
  tStatus status;
  qvkzmtr_initialize(a_, kConfig, status.get());
  interposers::failThreadStarts(false);
  EXPECT_EQ(status.code(), -52008);
  EXPECT_EQ(*a_, nullptr);
  EXPECT_EQ(listeningCounter(a_), -1) << "the socket bound for the server is closed again";
  // Nothing was registered for the slot: it can be initialized now.
  initialize(a_);
}

TEST_F(Lifecycle, OutOfMemoryForTheInstanceOrItsWatchdogRecordLeavesNothing) {
  // initialize makes two non-throwing allocations: the instance, then its
  // watchdog record (checked here so that the cases below fail the right one).
  interposers::failNothrowNew(0);
  initialize(b_);
  EXPECT_EQ(interposers::nothrowNewCount(), 2);
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    interposers::failNothrowNew(nth);
    tStatus status;
    qvkzmtr_initialize(a_, kConfig, status.get());
    interposers::failNothrowNew(0);
    EXPECT_EQ(status.code(), -52000);
    EXPECT_EQ(*a_, nullptr);
    EXPECT_EQ(listeningCounter(a_), -1);
    // What was built is freed: the leak check of the address-sanitizer build
    // sees the argument list of the second case released.
  }
  initialize(a_);
  EXPECT_EQ(listeningCounter(a_), listeningCounter(b_) + 1) << "a failed initialize consumed no number";
}

TEST_F(Lifecycle, StartWithoutInstanceIsInvalid) {
  tStatus status;
  qvkzmtr_start(a_, status.get());
  EXPECT_EQ(status.code(), -52005);
}

TEST_F(Lifecycle, StopWithoutStartIsHarmless) {
  initialize(a_);
  qvkzmtr_stop(a_);
  qvkzmtr_stop(a_);
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), -1);
  EXPECT_TRUE(interposers::kills().empty());
  qvkzmtr_stop(b_);  // no instance
}

TEST_F(Lifecycle, TestHooksCheckTheirArguments) {
  EXPECT_EQ(qvtrtest_setSubprocArgv0(a_, "/bin/true"), -52005);
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), -1);
  initialize(a_);
  EXPECT_EQ(qvtrtest_setSubprocArgv0(a_, nullptr), -52005);
  EXPECT_EQ(qvtrtest_setSubprocArgv0(a_, "/bin/true"), 0);
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), -1);
}

TEST_F(Lifecycle, DaemonGetsItsArgumentsAndItsReportsReachTheEngine) {
  initialize(a_);
  int counter = listeningCounter(a_);
  // A descriptor the daemon must not inherit.
  int leak = open("/dev/null", O_RDONLY);
  ASSERT_GE(leak, 3);
  start(a_);
  close(leak);
  pid_t pid = qvtrtest_getSubprocPid(a_);

  ASSERT_TRUE(kzmsim_waitForCalls("qvkzm_updateMetaData", a_, 1, 5000));
  auto metadata = nlohmann::json::parse(
      engineCalls("qvkzm_updateMetaData", a_).front()["args"]["jsonProtocolData"].get<std::string>());
  EXPECT_EQ(metadata["started"]["path"], DAEMON_PATH);
  EXPECT_EQ(metadata["started"]["instID"], hex(a_));
  EXPECT_EQ(metadata["started"]["rpcServerInst"], std::to_string(counter));
  EXPECT_EQ(metadata["started"]["protocolConfig"], kConfig);
  EXPECT_EQ(metadata["started"]["inheritedDescriptors"], nlohmann::json::array());
  EXPECT_EQ(metadata["interface"], "eth0");
  EXPECT_EQ(metadata["gmClockId"].get<std::string>().size(), 23u);
  EXPECT_EQ(metadata["gmMacAddress"].get<std::string>().size(), 17u);
  EXPECT_TRUE(metadata.contains("portState"));
  EXPECT_GE(kzmsim_callCount("qvkzm_adjustTime", a_), 1u);
  EXPECT_GE(kzmsim_callCount("qvkzm_setTRQuality", a_), 1u);

  qvkzmtr_stop(a_);
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), -1);
  EXPECT_TRUE(isGone(pid));
  auto kills = killsOf(pid);
  ASSERT_FALSE(kills.empty());
  EXPECT_EQ(kills.front().signal, SIGTERM);
  for (auto& k : kills) EXPECT_EQ(k.signal, SIGTERM);
  EXPECT_TRUE(interposers::syslogLines().empty());

  // start may follow stop again.
  start(a_);
  EXPECT_NE(qvtrtest_getSubprocPid(a_), pid);
}

// A manager that blocks SIGTERM in its threads (to take it with sigwait or a
// signalfd) and ignores SIGPIPE: the daemon still starts with no signal blocked
// and the four signals at their defaults, so the first SIGTERM of a stop ends it.
TEST_F(Lifecycle, DaemonStartsWithDefaultSignalsWhateverTheCallersMask) {
  initialize(a_);
  struct sigaction ignore {}, callerPipe {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &callerPipe), 0);
  ASSERT_EQ(sigaction(SIGHUP, &ignore, nullptr), 0);
  std::thread caller([&] {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    start(a_);
  });
  caller.join();
  sigaction(SIGPIPE, &callerPipe, nullptr);
  signal(SIGHUP, SIG_DFL);
  pid_t pid = qvtrtest_getSubprocPid(a_);
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(kzmsim_waitForCalls("qvkzm_updateMetaData", a_, 1, 5000));
  auto metadata = nlohmann::json::parse(
      engineCalls("qvkzm_updateMetaData", a_).front()["args"]["jsonProtocolData"].get<std::string>());
  auto signals = metadata["started"]["signals"];
  EXPECT_EQ(signals["blocked"], nlohmann::json::array());
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    for (auto& ignored : signals["ignored"]) EXPECT_NE(ignored.get<int>(), signal);
  }

  auto began = std::chrono::steady_clock::now();
  qvkzmtr_stop(a_);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "the daemon did not take SIGTERM";
  EXPECT_TRUE(isGone(pid));
  EXPECT_TRUE(interposers::syslogLines().empty()) << "the daemon was killed";
  for (auto& k : killsOf(pid)) EXPECT_EQ(k.signal, SIGTERM);
}

TEST_F(Lifecycle, ManagerFailureTravelsBackIntoTheDaemonsStatus) {
  kzmsim_setFailure("qvkzm_setTRQuality", -50123, R"({"file":"engine.cpp","line":9})", 1);
  initialize(a_);
  start(a_);
  // The daemon carries the failure it got back in its next metadata report.
  ASSERT_TRUE(waitUntil(
      [&] {
        for (auto& call : engineCalls("qvkzm_updateMetaData", a_)) {
          auto metadata = nlohmann::json::parse(call["args"]["jsonProtocolData"].get<std::string>(), nullptr, false);
          if (metadata.is_object() && metadata.contains("lastCallError")) return true;
        }
        return false;
      },
      5s));
  for (auto& call : engineCalls("qvkzm_updateMetaData", a_)) {
    auto metadata = nlohmann::json::parse(call["args"]["jsonProtocolData"].get<std::string>());
    if (!metadata.contains("lastCallError")) continue;
    EXPECT_EQ(metadata["lastCallError"]["function"], "setTRQuality");
    EXPECT_EQ(metadata["lastCallError"]["code"], -50123);
    EXPECT_EQ(metadata["lastCallError"]["json"], R"({"file":"engine.cpp","line":9})");
    break;
  }
}

TEST_F(Lifecycle, TwoInstancesRunSideBySide) {
  initialize(a_);
  initialize(b_);
  start(a_);
  start(b_);
  EXPECT_TRUE(kzmsim_waitForCalls("qvkzm_setTRQuality", a_, 2, 5000));
  EXPECT_TRUE(kzmsim_waitForCalls("qvkzm_setTRQuality", b_, 2, 5000));
}

TEST_F(Lifecycle, DaemonThatCannotBeExecutedIsReported) {
  initialize(a_);
  ASSERT_EQ(qvtrtest_setSubprocArgv0(a_, "/nonexistent/8021as_wrapper"), 0);
  start(a_);
  pid_t pid = qvtrtest_getSubprocPid(a_);
  expectPrematureStopReport(a_);
  qvkzmtr_stop(a_);
  EXPECT_TRUE(killsOf(pid).empty()) << "a collected daemon's pid is never signalled";
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), -1);

  // The child of a failed execv ends with _exit(-1): exit status 255.
  std::vector<interposers::tCollected> waits;
  for (const auto& c : interposers::collected()) {
    if (c.pid == pid) waits.push_back(c);
  }
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_TRUE(WIFEXITED(waits[0].status));
  EXPECT_EQ(WEXITSTATUS(waits[0].status), 255);
}

TEST_F(Lifecycle, DaemonFoundDeadWhileStopWaitsForTheWatchdogIsReported) {
  // The watchdog tests its run flag before each sleep only: a daemon that died
  // before stop is found on the watchdog's last wake-up and reported.
  setenv("QV_SIM_8021AS_MODE", "exit", 1);
  initialize(a_);
  start(a_);
  pid_t pid = qvtrtest_getSubprocPid(a_);
  // Wait until the daemon has exited, without collecting it.
  ASSERT_TRUE(waitUntil(
      [&] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      },
      5s));
  // stop must find the watchdog in its sleep, or done already (one that has not
  // yet tested its run flag ends without a look, as it should).
  ASSERT_TRUE(waitUntil([&] { return watchdogIsSleeping() || kzmsim_callCount(nullptr, a_) > 0; }, 5s));
  qvkzmtr_stop(a_);
  auto quality = engineCalls("qvkzm_setTRQuality", a_);
  ASSERT_EQ(quality.size(), 1u);
  EXPECT_EQ(quality[0]["args"]["reasonMsg"], "Subprocess stopped prematurely.");
  auto all = engineCalls(nullptr, a_);
  EXPECT_EQ(all.back()["function"], "qvkzm_updateMetaData");
  EXPECT_EQ(all.back()["args"]["jsonProtocolData"], "{}");
  EXPECT_TRUE(killsOf(pid).empty());
  EXPECT_TRUE(isGone(pid));
}

TEST_F(Lifecycle, PluginThreadsAreNamedAndScheduledExplicitly) {
  // The manager's thread runs with another policy: the server, connection and
  // watchdog threads must not inherit it.
  struct tPolicyGuard {
    int policy = SCHED_OTHER;
    sched_param parameter{};
    tPolicyGuard() { pthread_getschedparam(pthread_self(), &policy, &parameter); }
    ~tPolicyGuard() { pthread_setschedparam(pthread_self(), policy, &parameter); }
  } restore;
  sched_param batch{};
  ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch), 0);
  initialize(a_);
  start(a_);
  pid_t pid = qvtrtest_getSubprocPid(a_);
  ASSERT_TRUE(kzmsim_waitForCalls("qvkzm_updateMetaData", a_, 1, 5000));
  syscall(SYS_kill, pid, SIGKILL);
  expectPrematureStopReport(a_);  // made by the watchdog
  auto calls = engineCalls(nullptr, a_);
  ASSERT_GE(calls.size(), 3u);
  for (const auto& call : calls) {
    SCOPED_TRACE(call.dump());
    EXPECT_EQ(call["thread"], "tr_gptp");
    EXPECT_EQ(call["policy"], "SCHED_OTHER");
  }
}

struct tDeathCase {
  const char* name;
  const char* mode;
  bool killFromOutside;
};

class DaemonDeath : public Lifecycle, public ::testing::WithParamInterface<tDeathCase> {};

TEST_P(DaemonDeath, IsReportedAndTheDeadPidNeverSignalled) {
  if (GetParam().mode != nullptr) setenv("QV_SIM_8021AS_MODE", GetParam().mode, 1);
  initialize(a_);
  start(a_);
  pid_t pid = qvtrtest_getSubprocPid(a_);
  ASSERT_TRUE(kzmsim_waitForCalls("qvkzm_updateMetaData", a_, 1, 5000));
  if (GetParam().killFromOutside) syscall(SYS_kill, pid, SIGKILL);
  expectPrematureStopReport(a_);
  EXPECT_TRUE(isGone(pid));
  qvkzmtr_stop(a_);
  EXPECT_TRUE(killsOf(pid).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonDeath,
                         ::testing::Values(tDeathCase{"killed", nullptr, true},
                                           tDeathCase{"crashes", "crash", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, DaemonThatExitsAtOnceIsReported) {
  setenv("QV_SIM_8021AS_MODE", "exit", 1);
  initialize(a_);
  start(a_);
  expectPrematureStopReport(a_);
}

TEST_F(Lifecycle, DaemonIgnoringSigtermIsKilledWithOneSyslogLine) {
  setenv("QV_SIM_8021AS_MODE", "ignore-sigterm", 1);
  initialize(a_);
  start(a_);
  pid_t pid = qvtrtest_getSubprocPid(a_);
  // Its first report means it has set SIGTERM aside.
  ASSERT_TRUE(kzmsim_waitForCalls("qvkzm_updateMetaData", a_, 1, 5000));

  auto began = std::chrono::steady_clock::now();
  qvkzmtr_stop(a_);
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 9s);

  auto lines = interposers::syslogRecords();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, LOG_ERR);
  EXPECT_EQ(lines[0].text, "Killing 8021as subprocess (pid " + std::to_string(pid) +
                               ") using SIGKILL. TR Instance ID:" + hex(a_));
  auto kills = killsOf(pid);
  ASSERT_GE(kills.size(), 2u);
  EXPECT_EQ(kills.back().signal, SIGKILL);
  EXPECT_EQ(kills.size() - 1, 10001u) << "SIGTERM once, then once per round";
  EXPECT_TRUE(isGone(pid)) << "the killed daemon is collected, no zombie stays";
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), -1);
}

TEST_F(Lifecycle, FinalizeAfterStartStopsTheDaemonFirst) {
  initialize(a_);
  start(a_);
  pid_t pid = qvtrtest_getSubprocPid(a_);
  qvkzmtr_finalize(a_);
  EXPECT_EQ(*a_, nullptr);
  EXPECT_TRUE(isGone(pid));
  EXPECT_FALSE(killsOf(pid).empty());
}

TEST_F(Lifecycle, WatchdogThatCannotStartEndsTheDaemon) {
  initialize(a_);
  interposers::failThreadStarts(true);
  tStatus status;
  qvkzmtr_start(a_, status.get());
  interposers::failThreadStarts(false);
  EXPECT_EQ(status.code(), -52008);
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), -1);

  // The report comes from this thread; the daemon may have reported something
  // through a connection thread before it was ended.
  nlohmann::json calls = nlohmann::json::array();
  for (auto& call : engineCalls(nullptr, a_)) {
    if (call["thread"] != "tr_gptp") calls.push_back(call);
  }
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0]["function"], "qvkzm_setTRQuality");
  EXPECT_EQ(calls[0]["args"]["reasonMsg"], "Failed to start watchdog thread. -- code = -52008: " +
                                               std::string(std::strerror(-52008)) + " ");
  EXPECT_EQ(calls[0]["args"]["quality"], nlohmann::json({-2.0, -2.0, -2.0}));
  EXPECT_EQ(calls[1]["function"], "qvkzm_updateMetaData");
  EXPECT_EQ(calls[1]["args"]["jsonProtocolData"], "{}");
  auto kills = interposers::kills();
  ASSERT_FALSE(kills.empty());
  EXPECT_TRUE(isGone(kills.front().pid));

  // The instance is usable again.
  start(a_);
}

// Exit statuses of the child in ForkFailureIsAnErrorAndReported.
enum : int { kForkFailureReported = 0, kCannotDropPrivileges = 20, kInitializeFailed, kWrongStatus, kWrongReport };

TEST_F(Lifecycle, ForkFailureIsAnErrorAndReported) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "starts threads in a forked child, which the thread sanitizer does not support";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as an unprivileged user whose process limit applies";
  // In a child that runs as an unprivileged user with no room for one more
  // process, the plug-in's vfork fails.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(kCannotDropPrivileges);
    qverr::Status status = qverr::Status::empty();
    qvkzmtr_initialize(a_, kConfig, &status);
    if (status._code != 0) _exit(kInitializeFailed);
    struct rlimit none = {1, 1};
    setrlimit(RLIMIT_NPROC, &none);
    qvkzmtr_start(a_, &status);
    if (status._code != -52003 || qvtrtest_getSubprocPid(a_) != -1) _exit(kWrongStatus);
    auto quality = engineCalls("qvkzm_setTRQuality", a_);
    const std::string expected = std::string("Failed to fork sub process. -- code = ") + std::to_string(EAGAIN) +
                                 ": " + std::strerror(EAGAIN) + " ";
    if (quality.size() != 1 || quality[0]["args"]["reasonMsg"] != expected ||
        engineCalls("qvkzm_updateMetaData", a_).size() != 1) {
      _exit(kWrongReport);
    }
    _exit(kForkFailureReported);
  }
  int waitStatus = 0;
  ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(waitStatus));
  EXPECT_EQ(WEXITSTATUS(waitStatus), kForkFailureReported);
}

TEST_F(Lifecycle, SecondStartWithoutStopIsRefused) {
  initialize(a_);
  start(a_);
  pid_t pid = qvtrtest_getSubprocPid(a_);
  tStatus status;
  qvkzmtr_start(a_, status.get());
  EXPECT_EQ(status.code(), -52016);
  EXPECT_EQ(qvtrtest_getSubprocPid(a_), pid);
}

TEST_F(Lifecycle, StopRightAfterStartEndsTheDaemon) {
  initialize(a_);
  for (int i = 0; i < 3; ++i) {
    start(a_);
    pid_t pid = qvtrtest_getSubprocPid(a_);
    qvkzmtr_stop(a_);
    EXPECT_TRUE(isGone(pid));
  }
}

}  // namespace
