// The plug-in's lifecycle for the manager: instances, the daemon's argument
// list, the daemon's start with vfork and execv, the watchdog thread, the stop
// with SIGTERM rounds and SIGKILL, and the failure reports to the manager.

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "gptp/plugin/kzmEngine.h"
#include "gptp/plugin/trGptp.h"
#include "support/core/platform.h"

using QV_LIB_NAMESPACE::nQVOSTRA000::tThreadRecord;

// The watchdog's thread record (its argument is the instance's slot address).
struct tWatchdog {
  tThreadRecord thread;
};

// One time-reference instance, owned by the plug-in.
struct trInstance {
  // The daemon's process id; -1 while there is none.
  int32_t pid;
  // The daemon's argument list: NULL-terminated, every string a heap copy.
  char** argv;
  // The watchdog's run flag: set by start, cleared by stop, read by the watchdog.
  std::atomic<bool> running;
  // Set by the watchdog when it has collected the daemon: its pid is then no
  // longer ours and must never be signalled.
  std::atomic<bool> collected;
  tWatchdog* watchdog;
};

namespace {

constexpr int32_t kOutOfMemory = -52000;
constexpr int32_t kUnexpected = -52003;
constexpr int32_t kInvalidArgument = -52005;
constexpr int32_t kThreadRunning = -52016;

constexpr char kTypeName[] = "IEEE 802.1AS-2011";
static_assert(sizeof kTypeName == 18, "the caller of qvkzmtr_getName gives 18 bytes");

const char* defaultDaemonPath = "/usr/local/hasket/share/Chronel/TimeReferences/8021as_wrapper";
int nextRpcServerInst = 0;
char rpcServerInstText[16];

constexpr int kTermRounds = 10000;

bool holdsError(const qverr::Status* status) { return status == nullptr || status->_code < 0; }

void setError(qverr::Status* status, int32_t code, int32_t line) {
  qverr::setError(status, code, __FILE__, line, QV_COMPONENT_NAME);
}

// Appends `key` and `value` (both copied) and the terminating NULL to `*list`.
// Returns the number of entries added (2), -52000 or -52005 (no list).
int32_t appendArgPair(char*** list, const char* key, const char* value) {
  if (list == nullptr || *list == nullptr) return kInvalidArgument;
  size_t count = 0;
  while ((*list)[count] != nullptr) ++count;
  char** grown = static_cast<char**>(std::realloc(*list, (count + 3) * sizeof(char*)));
  if (grown == nullptr) return kOutOfMemory;
  *list = grown;
  char* keyCopy = strdup(key);
  char* valueCopy = strdup(value);
  if (keyCopy == nullptr || valueCopy == nullptr) {
    std::free(keyCopy);
    std::free(valueCopy);
    return kOutOfMemory;
  }
  grown[count] = keyCopy;
  grown[count + 1] = valueCopy;
  grown[count + 2] = nullptr;
  return 2;
}

void freeInstance(trInstance* instance) {
  if (instance == nullptr) return;
  if (instance->argv != nullptr) {
    for (char** arg = instance->argv; *arg != nullptr; ++arg) std::free(*arg);
    std::free(instance->argv);
  }
  delete instance->watchdog;
  delete instance;
}

// Tells the manager that the time reference is unusable: quality -2.0 with
// `reason`, then empty metadata. The outcomes are ignored.
void reportFailure(qvkzmtr_handle slot, const char* reason) {
  const double quality[3] = {-2.0, -2.0, -2.0};
  qverr::Status qualityStatus = qverr::Status::empty();
  qvkzm_setTRQuality(slot, quality, reason, &qualityStatus);
  qverr::Status::clear(&qualityStatus);
  qverr::Status metadataStatus = qverr::Status::empty();
  qvkzm_updateMetaData(slot, "{}", &metadataStatus);
  qverr::Status::clear(&metadataStatus);
}

void reportFailureWithCode(qvkzmtr_handle slot, const char* what, int code) {
  char text[256];
  std::snprintf(text, sizeof text, "%s -- code = %d: %s ", what, code, std::strerror(code));
  reportFailure(slot, text);
}

// The watchdog: while the instance runs, sleeps a second and then checks whether
// the daemon has exited; when it has (or cannot be waited for), marks it
// collected, reports it and ends. The run flag is tested before each sleep only,
// so a daemon found dead on the last wake-up, while stop waits for this thread,
// is still reported.
void daemonWatchdog(void* argument) {
  qvkzmtr_handle slot = static_cast<qvkzmtr_handle>(argument);
  trInstance* instance = *slot;
  while (instance->running.load()) {
    usleep(1000000);
    int waitStatus = 0;
    if (waitpid(instance->pid, &waitStatus, WNOHANG) != 0) {
      instance->collected.store(true);
      reportFailure(slot, "Subprocess stopped prematurely.");
      return;
    }
  }
}

void sleepOneMillisecond() {
  struct timespec left = {0, 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Ends the daemon: SIGTERM, then up to 10,000 rounds of a 1 ms sleep and another
// SIGTERM until it has exited, else SIGKILL with a syslog line. The daemon is
// collected in every case, so no zombie stays behind.
void terminateDaemon(qvkzmtr_handle slot, pid_t pid) {
  kill(pid, SIGTERM);
  for (int round = 0; round < kTermRounds; ++round) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    sleepOneMillisecond();
    kill(pid, SIGTERM);
  }
  if (waitpid(pid, nullptr, WNOHANG) != 0) return;
  syslog(LOG_ERR, "Killing 8021as subprocess (pid %ld) using SIGKILL. TR Instance ID:%lx", static_cast<long>(pid),
         reinterpret_cast<unsigned long>(slot));
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// In the vfork child: closes every descriptor from 3 up, so that the daemon
// inherits none of the manager's sockets. Only system calls here.
void closeInheritedDescriptors(long maxDescriptor) {
  if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
  for (long fd = 3; fd < maxDescriptor; ++fd) close(static_cast<int>(fd));
}

// The signals the daemon must receive with their default actions, whatever the
// manager's thread that starts it ignores: the stop's SIGTERM, and the ends of a
// terminal session or a pipe.
constexpr int kDefaultSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

bool isDefaultSignal(int signal) {
  for (int wanted : kDefaultSignals) {
    if (wanted == signal) return true;
  }
  return false;
}

// The kernel's own record of a signal's action, for rt_sigaction.
struct tKernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask[8 / sizeof(unsigned long)];
};
constexpr unsigned long kKernelSigsetSize = 8;

// In the vfork child, which the parent started with every signal blocked: puts
// back the default action of every signal the manager catches (none of its
// handlers may run here, on the manager's memory, before execv) and of the
// signals above, then unblocks every signal, so that the daemon starts with an
// empty mask whatever the calling thread blocks. Other ignored signals stay
// ignored, as execv keeps them. Direct system calls only: no library wrapper (nor
// a sanitizer's interceptor) may touch the memory the child shares with the
// manager.
void resetSignals() {
  const tKernelSigaction byDefault{};
  for (int signal = 1; signal < NSIG; ++signal) {
    tKernelSigaction current{};
    if (syscall(SYS_rt_sigaction, signal, nullptr, &current, kKernelSigsetSize) != 0) continue;
    if (current.handler == SIG_DFL) continue;
    if (current.handler == SIG_IGN && !isDefaultSignal(signal)) continue;
    syscall(SYS_rt_sigaction, signal, &byDefault, nullptr, kKernelSigsetSize);
  }
  const unsigned long noSignal[8 / sizeof(unsigned long)] = {};
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, noSignal, nullptr, kKernelSigsetSize);
}

}  // namespace

extern "C" int32_t qvkzmtr_getAPIVersion() { return 2; }

extern "C" void qvkzmtr_getName(char* dst) { std::memcpy(dst, kTypeName, sizeof kTypeName); }

extern "C" void qvkzmtr_initialize(qvkzmtr_handle slot, const char* protocolConfig, qverr::Status* status) {
  if (holdsError(status)) return;
  if (slot == nullptr) {
    setError(status, kInvalidArgument, __LINE__);
    return;
  }
  trInstance* instance = new (std::nothrow) trInstance{};
  if (instance == nullptr) {
    setError(status, kOutOfMemory, __LINE__);
    return;
  }
  instance->pid = -1;
  instance->running.store(false);
  instance->collected.store(false);

  int32_t code = 0;
  int32_t line = 0;
  instance->argv = static_cast<char**>(std::malloc(2 * sizeof(char*)));
  if (instance->argv == nullptr) {
    code = kOutOfMemory, line = __LINE__;
  } else {
    instance->argv[0] = strdup(defaultDaemonPath);
    instance->argv[1] = nullptr;
    if (instance->argv[0] == nullptr) code = kOutOfMemory, line = __LINE__;
  }
  if (code == 0) {
    char slotText[256];
    std::snprintf(slotText, sizeof slotText, "%lx", reinterpret_cast<unsigned long>(slot));
    int32_t added = appendArgPair(&instance->argv, "instID", slotText);
    if (added < 0) code = added, line = __LINE__;
  }
  if (code == 0) {
    std::snprintf(rpcServerInstText, sizeof rpcServerInstText, "%d", nextRpcServerInst);
    int32_t added = appendArgPair(&instance->argv, "rpcServerInst", rpcServerInstText);
    if (added < 0) code = added, line = __LINE__;
  }
  if (code == 0) {
    if (protocolConfig == nullptr || protocolConfig[0] == '\0') {
      code = kInvalidArgument, line = __LINE__;
    } else {
      int32_t added = appendArgPair(&instance->argv, "protocolConfig", protocolConfig);
      if (added < 0) code = added, line = __LINE__;
    }
  }
  instance->watchdog = new (std::nothrow) tWatchdog;
  if (instance->watchdog == nullptr && code == 0) code = kOutOfMemory, line = __LINE__;

  if (code == 0) {
    int32_t started = trgptpSubprocServer_start(slot, nextRpcServerInst);
    if (started != 0) code = started, line = __LINE__;
  }
  if (code != 0) {
    setError(status, code, line);
    freeInstance(instance);
    return;
  }
  *slot = instance;
  ++nextRpcServerInst;
}

extern "C" void qvkzmtr_start(qvkzmtr_handle slot, qverr::Status* status) {
  if (holdsError(status)) return;
  if (slot == nullptr || *slot == nullptr) {
    setError(status, kInvalidArgument, __LINE__);
    return;
  }
  trInstance* instance = *slot;
  if (instance->pid != -1 || instance->watchdog->thread.isRunning()) {
    // Started already: a second daemon would leave the first one unsupervised.
    setError(status, kThreadRunning, __LINE__);
    return;
  }

  // Everything the child needs is prepared here: between vfork and execv it
  // makes system calls only.
  long maxDescriptor = sysconf(_SC_OPEN_MAX);
  if (maxDescriptor < 0 || maxDescriptor > INT_MAX) maxDescriptor = 1024;
  char** argv = instance->argv;
  sigset_t everySignal, callerMask;
  sigfillset(&everySignal);

  // Every signal stays blocked from the vfork until the child has reset the
  // dispositions: a handler of the manager must not run in the child.
  pthread_sigmask(SIG_SETMASK, &everySignal, &callerMask);
  pid_t pid = vfork();
  if (pid == 0) {
    resetSignals();
    closeInheritedDescriptors(maxDescriptor);
    execv(argv[0], argv);
    _exit(-1);
  }
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
  if (pid < 0) {
    int error = forkError;
    reportFailureWithCode(slot, "Failed to fork sub process.", error);
    setError(status, kUnexpected, __LINE__);
    return;
  }

  instance->pid = pid;
  instance->collected.store(false);
  instance->running.store(true);
  nQVOSTRAS100::tStatus threadStatus;
  instance->watchdog->thread.start(&daemonWatchdog, slot, 0, "tr_gptp", threadStatus);
  if (threadStatus.code < 0) {
    instance->running.store(false);
    instance->watchdog->thread.join();
    int32_t code = static_cast<int32_t>(threadStatus.code);
    setError(status, code, __LINE__);
    reportFailureWithCode(slot, "Failed to start watchdog thread.", code);
    // An unsupervised daemon would outlive the instance: end it.
    terminateDaemon(slot, instance->pid);
    instance->pid = -1;
  }
}

extern "C" void qvkzmtr_stop(qvkzmtr_handle slot) {
  if (slot == nullptr || *slot == nullptr) return;
  trInstance* instance = *slot;
  instance->running.store(false);
  instance->watchdog->thread.join();
  if (instance->pid == -1) return;
  if (!instance->collected.load()) terminateDaemon(slot, instance->pid);
  instance->collected.store(false);
  instance->pid = -1;
}

extern "C" void qvkzmtr_finalize(qvkzmtr_handle slot) {
  if (slot != nullptr && *slot != nullptr) {
    trInstance* instance = *slot;
    // A started instance is stopped first: its watchdog must not outlive it and
    // its daemon must not run on unsupervised.
    if (instance->pid != -1 || instance->watchdog->thread.isRunning()) qvkzmtr_stop(slot);
  }
  trgptpSubprocServer_stop(slot);
  if (slot != nullptr && *slot != nullptr) {
    freeInstance(*slot);
    *slot = nullptr;
  }
}

extern "C" int32_t qvtrtest_setSubprocArgv0(qvkzmtr_handle slot, const char* path) {
  if (slot == nullptr || *slot == nullptr || path == nullptr) return kInvalidArgument;
  trInstance* instance = *slot;
  if (instance->argv == nullptr || instance->argv[0] == nullptr) return kInvalidArgument;
  char* copy = strdup(path);
  if (copy == nullptr) return kOutOfMemory;
  std::free(instance->argv[0]);
  instance->argv[0] = copy;
  return 0;
}

extern "C" int32_t qvtrtest_getSubprocPid(qvkzmtr_handle slot) {
  if (slot == nullptr || *slot == nullptr) return -1;
  return (*slot)->pid;
}
