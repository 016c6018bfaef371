// Interposed kill, syslog and pthread_attr_setschedpolicy (see interposers.h).

#include "gptp/plugin/tests/interposers.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#define INTERPOSE __attribute__((visibility("default")))

namespace interposers {
namespace {

std::mutex lock;
std::vector<tKill> killLog;
std::vector<std::string> syslogLog;
std::atomic<bool> failThreads{false};

void recordSyslog(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> guard(lock);
  syslogLog.push_back(text);
}

}  // namespace

void reset() {
  std::lock_guard<std::mutex> guard(lock);
  killLog.clear();
  syslogLog.clear();
  failThreads.store(false);
}

std::vector<tKill> kills() {
  std::lock_guard<std::mutex> guard(lock);
  return killLog;
}

std::vector<std::string> syslogLines() {
  std::lock_guard<std::mutex> guard(lock);
  return syslogLog;
}

void failThreadStarts(bool fail) { failThreads.store(fail); }

}  // namespace interposers

extern "C" INTERPOSE int kill(pid_t pid, int sig) {
  {
    std::lock_guard<std::mutex> guard(interposers::lock);
    interposers::killLog.push_back({pid, sig});
  }
  return static_cast<int>(syscall(SYS_kill, pid, sig));
}

extern "C" INTERPOSE void syslog(int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  interposers::recordSyslog(format, args);
  va_end(args);
}

extern "C" INTERPOSE void __syslog_chk(int, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  interposers::recordSyslog(format, args);
  va_end(args);
}

extern "C" INTERPOSE int pthread_attr_setschedpolicy(pthread_attr_t* attributes, int policy) {
  if (interposers::failThreads.load()) return EPERM;
  using tReal = int (*)(pthread_attr_t*, int);
  static tReal real = reinterpret_cast<tReal>(dlsym(RTLD_NEXT, "pthread_attr_setschedpolicy"));
  return real(attributes, policy);
}
