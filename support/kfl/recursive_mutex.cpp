/*
 * Works out once per process, under a spin guard, whether the kernel is real-time, and builds each
 * RecursiveMutex on a heap Record that holds a pthread recursive mutex (set to priority
 * inheritance when that flag is true) together with an owner and a nested-lock count. lock and
 * unlock keep the owner and count beside the pthread mutex, so unlock can return early for a
 * thread that does not hold it. The test seam changes the file the flag is read from and inspects
 * the pthread lock word.
 */
#include "support/kfl/recursive_mutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "support/kfl/realtime_testing.h"

namespace qv::kfl::osdep {
namespace {

// Read only by the single computation of the flag, so setRealtimeFlagPath must store a new path
// before that computation.
std::atomic<const char*> gRealtimePath{"/sys/kernel/realtime"};
// -1: not computed yet; 0 or 1: the flag.
std::atomic<int> gRealtimeFlag{-1};
// Bit 0 taken while one thread computes the flag.
std::atomic<unsigned> gGuard{0};

void sleepMilliseconds(long ms) noexcept {
  // Splits milliseconds into seconds and nanoseconds, e.g. 1500 ms gives {1, 500000000}.
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  // clock_nanosleep returns the error number itself instead of setting errno, and on EINTR writes
  // the remaining time into `left`.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    // An interrupted sleep resumes with the time that remains.
  }
}

bool readRealtimeFile(const char* path) noexcept {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char byte = 0;
  ssize_t n = ::read(fd, &byte, 1);
  ::close(fd);
  // A missing file, a failed or empty read, or any first byte other than '1' all give false.
  return n == 1 && byte == '1';
}

}  // namespace

bool isRealtimeKernel() noexcept {
  int flag = gRealtimeFlag.load(std::memory_order_acquire);
  // After the first computation every caller returns here without touching the guard.
  if (flag >= 0) {
    return flag == 1;
  }
  // Spin guard with a growing back-off of 0, 1, 2, ... up to 100 ms.
  long wait = 0;
  for (;;) {
    unsigned expected = 0;
    if (gGuard.compare_exchange_strong(expected, 1u, std::memory_order_acquire)) {
      break;
    }
    sleepMilliseconds(wait);
    if (wait < 100) {
      ++wait;
    }
  }
  // Read again under the guard, because another thread may have stored the flag while this one
  // waited; this keeps the file to one read.
  flag = gRealtimeFlag.load(std::memory_order_acquire);
  if (flag < 0) {
    flag = readRealtimeFile(gRealtimePath.load(std::memory_order_acquire)) ? 1 : 0;
    gRealtimeFlag.store(flag, std::memory_order_release);
  }
  gGuard.store(0, std::memory_order_release);
  return flag == 1;
}

namespace testing {

void setRealtimeFlagPath(const char* path) noexcept {
  gRealtimePath.store(path, std::memory_order_release);
}

bool lockWordNamesOwner(RecursiveMutex& mutex) noexcept {
  mutex.lock();
  auto word = static_cast<unsigned>(mutex._record->mutex.__data.__lock);
  bool owner = (word & FUTEX_TID_MASK) == static_cast<unsigned>(gettid());
  mutex.unlock();
  return owner;
}

}  // namespace testing

RecursiveMutex::RecursiveMutex() {
  bool priorityInheritance = isRealtimeKernel();
  _record = new Record;
  _record->owner.store(0, std::memory_order_relaxed);
  _record->count = 0;
  _record->priorityInheritance = priorityInheritance;
  // The return values of the platform calls are not acted on: these attributes
  // are supported by the platform.
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (priorityInheritance) {
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  }
  pthread_mutex_init(&_record->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveMutex::~RecursiveMutex() {
  pthread_mutex_destroy(&_record->mutex);
  delete _record;
}

void RecursiveMutex::lock() noexcept {
  pthread_mutex_lock(&_record->mutex);
  // The owner and count change only while the pthread lock is held.
  _record->owner.store(pthread_self(), std::memory_order_relaxed);
  ++_record->count;
}

void RecursiveMutex::unlock() noexcept {
  if (!pthread_equal(_record->owner.load(std::memory_order_relaxed), pthread_self())) {
    return;
  }
  if (_record->count > 0) {
    --_record->count;
  }
  // Clearing the owner at the outermost unlock makes a later unlock from this thread, with nothing
  // held, return at the owner check.
  if (_record->count == 0) {
    _record->owner.store(0, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(&_record->mutex);
}

bool RecursiveMutex::usesPriorityInheritance() const noexcept {
  return _record->priorityInheritance;
}

}  // namespace qv::kfl::osdep
