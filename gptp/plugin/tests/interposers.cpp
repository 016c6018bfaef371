// Interposed kill, waitpid, syslog, pthread_attr_setschedpolicy and the
// non-throwing operator new (see interposers.h).

#include "gptp/plugin/tests/interposers.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

// Default visibility keeps these definitions exported even under hidden-by-default builds, so the
// dynamic loader resolves the plug-in's calls to them.
#define INTERPOSE __attribute__((visibility("default")))

namespace interposers {
namespace {

// One mutex guards the three logs; the fail flag is atomic and the new counters are per thread, so
// those need no lock.
std::mutex lock;
std::vector<tKill> killLog;
std::vector<tSyslog> syslogLog;
std::vector<tCollected> collectedLog;
std::atomic<bool> failThreads{false};
// Per thread, so failNothrowNew on the test's thread leaves allocations on plug-in threads alone;
// 0 matches no call because the counter is incremented before the comparison.
thread_local int failingNothrowNew = 0;
thread_local int nothrowNews = 0;

void recordSyslog(int priority, const char* format, va_list args) {
  // Longer messages are cut to 511 characters by vsnprintf; formatting happens before the lock is
  // taken, so it never runs under it.
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> guard(lock);
  syslogLog.push_back({priority, text});
}

}  // namespace

void reset() {
  std::lock_guard<std::mutex> guard(lock);
  killLog.clear();
  syslogLog.clear();
  collectedLog.clear();
  // The thread-local new counters are not reset here; a test sets them through failNothrowNew.
  failThreads.store(false);
}

std::vector<tKill> kills() {
  std::lock_guard<std::mutex> guard(lock);
  return killLog;
}

std::vector<std::string> syslogLines() {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<std::string> lines;
  for (const auto& record : syslogLog) lines.push_back(record.text);
  return lines;
}

std::vector<tSyslog> syslogRecords() {
  std::lock_guard<std::mutex> guard(lock);
  return syslogLog;
}

std::vector<tCollected> collected() {
  std::lock_guard<std::mutex> guard(lock);
  return collectedLog;
}

void failThreadStarts(bool fail) { failThreads.store(fail); }

void failNothrowNew(int nth) {
  failingNothrowNew = nth;
  nothrowNews = 0;
}

int nothrowNewCount() { return nothrowNews; }

}  // namespace interposers

// Recorded before sending, so a call that fails is logged too; the raw syscall avoids calling back
// into this definition.
extern "C" INTERPOSE int kill(pid_t pid, int sig) {
  {
    std::lock_guard<std::mutex> guard(interposers::lock);
    interposers::killLog.push_back({pid, sig});
  }
  return static_cast<int>(syscall(SYS_kill, pid, sig));
}

extern "C" INTERPOSE pid_t waitpid(pid_t pid, int* status, int options) {
  int waitStatus = 0;
  // The status goes into a local first, so a reaped child is logged even when the caller passes a
  // null status.
  pid_t result = static_cast<pid_t>(syscall(SYS_wait4, pid, &waitStatus, options, nullptr));
  // Only reaped children are logged: a 0 from WNOHANG with nothing ready, or -1, is not, and the
  // caller's status is then left untouched.
  if (result > 0) {
    std::lock_guard<std::mutex> guard(interposers::lock);
    interposers::collectedLog.push_back({result, waitStatus});
  }
  if (result > 0 && status != nullptr) *status = waitStatus;
  return result;
}

extern "C" INTERPOSE void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  interposers::recordSyslog(priority, format, args);
  va_end(args);
}

// The fortified entry point that syslog calls become under _FORTIFY_SOURCE; its flag argument is
// ignored, so both forms land in the same log.
extern "C" INTERPOSE void __syslog_chk(int priority, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  interposers::recordSyslog(priority, format, args);
  va_end(args);
}

extern "C" INTERPOSE int pthread_attr_setschedpolicy(pthread_attr_t* attributes, int policy) {
  if (interposers::failThreads.load()) return EPERM;
  using tReal = int (*)(pthread_attr_t*, int);
  // Looked up once through RTLD_NEXT, the next definition in lookup order; while failing is on,
  // the real function is never called.
  static tReal real = reinterpret_cast<tReal>(dlsym(RTLD_NEXT, "pthread_attr_setschedpolicy"));
  return real(attributes, policy);
}

INTERPOSE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Every call counts, the failing one included: with nth 2 the first call succeeds and the second
  // returns null.
  if (++interposers::nothrowNews == interposers::failingNothrowNew) return nullptr;
  // Forwards to the throwing operator new and turns any exception into null, keeping the noexcept
  // contract.
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
