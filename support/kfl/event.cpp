/*
 * Implements the event and the fast mutex over pthreads. create() must have succeeded before
 * signal(), wait() or waitUntil() run, because those use the mutex and condition directly. Waiters
 * loop on the signalled flag under the mutex, so a spurious wake-up just waits again, and an
 * auto-reset event clears the flag on the way out. deadlineAfter() builds the absolute time that
 * waitUntil() expects, on the monotonic clock that create() tries to give the condition.
 */
#include "support/kfl/event.h"

#include <cerrno>

namespace QV_LIB_NAMESPACE::nQVOSTRA000 {

bool createPriorityInheritingMutex(pthread_mutex_t& mutex) noexcept {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return false;
  }
  // && stops at the first failing step, so a failed settype or setprotocol never reaches
  // pthread_mutex_init and leaves no mutex to destroy.
  bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
            pthread_mutex_init(&mutex, &attributes) == 0;
  // The attributes are destroyed on success and failure alike; the initialised mutex keeps its
  // settings without them.
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

tEvent::~tEvent() { destroy(); }

void tEvent::create(bool autoReset, nQVOSTRAS100::tStatus& status) {
  if (status.isError()) {
    return;
  }
  _autoReset = autoReset;
  _signalled = false;
  pthread_condattr_t attributes;
  // If the attributes or the monotonic clock cannot be set up, the condition is created with
  // default attributes rather than failing.
  bool monotonic = pthread_condattr_init(&attributes) == 0;
  if (monotonic && pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) != 0) {
    pthread_condattr_destroy(&attributes);
    monotonic = false;
  }
  int rc = pthread_cond_init(&_condition, monotonic ? &attributes : nullptr);
  if (monotonic) {
    pthread_condattr_destroy(&attributes);
  }
  if (rc != 0) {
    status.setCode(kErrorSyncCreation, QV_COMPONENT_NAME, kSynchronizationFile,
                   kConditionCreationLine);
    return;
  }
  // This flag is set before the mutex is made, so destroy() still frees the condition when mutex
  // creation fails.
  _conditionCreated = true;
  if (!createPriorityInheritingMutex(_mutex)) {
    status.setCode(kErrorUnexpected, QV_COMPONENT_NAME, kSynchronizationFile, kMutexCreationLine);
    return;
  }
  _mutexCreated = true;
}

void tEvent::signal() noexcept {
  pthread_mutex_lock(&_mutex);
  _signalled = true;
  // An auto-reset signal is consumed by the one waiter it wakes, while a manual-reset flag stays
  // set, so all waiters may go.
  if (_autoReset) {
    pthread_cond_signal(&_condition);
  } else {
    pthread_cond_broadcast(&_condition);
  }
  pthread_mutex_unlock(&_mutex);
}

void tEvent::wait() noexcept {
  pthread_mutex_lock(&_mutex);
  while (!_signalled) {
    // A failing wait ends the loop even while the event is unsignalled, and an auto-reset event is
    // still cleared below.
    if (pthread_cond_wait(&_condition, &_mutex) != 0) {
      break;
    }
  }
  if (_autoReset) {
    _signalled = false;
  }
  pthread_mutex_unlock(&_mutex);
}

tEventWaitResult tEvent::waitUntil(const timespec& deadline) noexcept {
  tEventWaitResult result = tEventWaitResult::signalled;
  pthread_mutex_lock(&_mutex);
  while (!_signalled) {
    int rc = pthread_cond_timedwait(&_condition, &_mutex, &deadline);
    // The flag is read again under the reacquired mutex, so a timeout that races with a signal
    // still counts as signalled.
    if (rc == ETIMEDOUT) {
      result = _signalled ? tEventWaitResult::signalled : tEventWaitResult::timedOut;
      break;
    }
    if (rc != 0) {
      result = _signalled ? tEventWaitResult::signalled : tEventWaitResult::failed;
      break;
    }
  }
  // Only a signalled result consumes an auto-reset event; a timeout or failure leaves the flag as
  // it was found.
  if (result == tEventWaitResult::signalled && _autoReset) {
    _signalled = false;
  }
  pthread_mutex_unlock(&_mutex);
  return result;
}

timespec tEvent::deadlineAfter(int64_t milliseconds) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, tv_nsec 900000000 and 1500 ms give 1400000000 ns, so tv_sec gains 1+1=2 and
  // tv_nsec becomes 400000000.
  int64_t nanoseconds = static_cast<int64_t>(now.tv_nsec) + (milliseconds % 1000) * 1000000;
  now.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanoseconds / 1000000000);
  now.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return now;
}

void tEvent::destroy() noexcept {
  // Clearing each flag means a second call, such as the destructor's after an explicit destroy(),
  // does nothing.
  if (_mutexCreated) {
    pthread_mutex_destroy(&_mutex);
    _mutexCreated = false;
  }
  if (_conditionCreated) {
    pthread_cond_destroy(&_condition);
    _conditionCreated = false;
  }
}

tFastMutex::tFastMutex(nQVOSTRAS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  _created = createPriorityInheritingMutex(_mutex);
  if (!_created) {
    status.setCode(kErrorUnexpected, QV_COMPONENT_NAME, kSynchronizationFile, kMutexCreationLine);
  }
}

tFastMutex::~tFastMutex() {
  if (_created) {
    pthread_mutex_destroy(&_mutex);
  }
}

void tFastMutex::lock() noexcept {
  if (_created) {
    pthread_mutex_lock(&_mutex);
  }
}

void tFastMutex::unlock() noexcept {
  if (_created) {
    pthread_mutex_unlock(&_mutex);
  }
}

}  // namespace QV_LIB_NAMESPACE::nQVOSTRA000
