// The platform layer's event: a signalled flag guarded by a recursive,
// priority-inheriting mutex, with a condition variable on the monotonic clock.
// An auto-reset event wakes one waiter per signal and clears the flag when a waiter
// leaves; a manual-reset event wakes all waiters and stays signalled.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "support/core/status.h"

#ifndef QV_LIB_NAMESPACE
#error "the platform layer is compiled into a library: QV_LIB_NAMESPACE must be defined"
#endif

namespace QV_LIB_NAMESPACE::nQVOSTRA000 {

// Source text and lines that synchronization failures report.
inline constexpr const char* kSynchronizationFile = "quarks/synchronization";
inline constexpr uintptr_t kConditionCreationLine = 1717;
inline constexpr uintptr_t kMutexCreationLine = 655;
inline constexpr intptr_t kErrorUnexpected = -52003;
inline constexpr intptr_t kErrorTimedOut = -52007;
inline constexpr intptr_t kErrorSyncCreation = -52008;

// How a timed wait ended.
enum class tEventWaitResult { signalled, timedOut, failed };

class tEvent {
 public:
  tEvent() noexcept = default;
  // Destroys what create() made.
  ~tEvent();
  tEvent(const tEvent&) = delete;
  tEvent& operator=(const tEvent&) = delete;

  // Creates the condition variable (monotonic clock when the platform allows it)
  // and then the mutex (recursive, priority inheritance). Does nothing when
  // `status` holds an error. Failures: -52008 (line 1717) for the condition
  // variable, -52003 (line 655) for the mutex; the rest is then skipped.
  void create(bool autoReset, nQVOSTRAS100::tStatus& status);

  bool isCreated() const noexcept { return _conditionCreated && _mutexCreated; }

  // Under the mutex sets the flag; wakes one waiter (auto-reset) or all.
  void signal() noexcept;

  // Waits until the event is signalled (a failing wait call ends the wait); an
  // auto-reset event is cleared on leaving.
  void wait() noexcept;

  // As wait(), but gives up at `deadline` on the monotonic clock. A wake-up with
  // the event still not signalled waits again for the same deadline.
  tEventWaitResult waitUntil(const timespec& deadline) noexcept;

  // The monotonic clock now plus `milliseconds`, normalised.
  static timespec deadlineAfter(int64_t milliseconds) noexcept;

  // Destroys the mutex if it was created, then the condition variable if it was.
  void destroy() noexcept;

 private:
  pthread_cond_t _condition{};
  pthread_mutex_t _mutex{};
  bool _autoReset = true;
  bool _signalled = false;
  bool _conditionCreated = false;
  bool _mutexCreated = false;
};

// A mutex created recursive and with the priority-inheritance protocol in every
// case; destroyed only when creation succeeded.
class tFastMutex {
 public:
  // Failure (attributes, recursive type, protocol or initialisation): -52003
  // (line 655) in `status`; the mutex then stays not created and lock() and
  // unlock() do nothing. Does nothing when `status` already holds an error.
  explicit tFastMutex(nQVOSTRAS100::tStatus& status) noexcept;
  ~tFastMutex();
  tFastMutex(const tFastMutex&) = delete;
  tFastMutex& operator=(const tFastMutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;
  bool isCreated() const noexcept { return _created; }

 private:
  pthread_mutex_t _mutex{};
  bool _created = false;
};

// Creates `mutex` recursive with priority inheritance; returns false on failure
// (nothing to destroy then).
bool createPriorityInheritingMutex(pthread_mutex_t& mutex) noexcept;

}  // namespace QV_LIB_NAMESPACE::nQVOSTRA000
