// qv::kfl::osdep::RecursiveMutex: a recursive mutex that asks for priority
// inheritance on a real-time kernel, so that a low-priority thread holding a lock
// that a real-time thread needs is boosted. The kernel counts as real-time when the
// first byte of "/sys/kernel/realtime" is '1'; that file is read once per process.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace qv::kfl::osdep {

class RecursiveMutex;

// Test seam (realtime_testing.h).
namespace testing {
bool lockWordNamesOwner(RecursiveMutex& mutex) noexcept;
}  // namespace testing

// True when the kernel is a real-time kernel. Computed on the first call (at most
// once per process, also when several threads ask at the same time) from the first
// byte of "/sys/kernel/realtime"; false when the file cannot be read or holds
// anything other than '1'.
bool isRealtimeKernel() noexcept;

class RecursiveMutex {
 public:
  // Creates the mutex: recursive, with the priority-inheritance protocol when
  // isRealtimeKernel(). Throws std::bad_alloc when out of memory.
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  // Waits for the mutex, then records the caller as owner and counts the lock.
  void lock() noexcept;
  // Releases one lock of the owner; a call from any other thread does nothing.
  void unlock() noexcept;

  // Whether the mutex was created with the priority-inheritance protocol.
  bool usesPriorityInheritance() const noexcept;

 private:
  friend bool testing::lockWordNamesOwner(RecursiveMutex& mutex) noexcept;

  struct Record {
    std::atomic<pthread_t> owner;  // 0 when free
    pthread_mutex_t mutex;
    std::int32_t count;
    bool priorityInheritance;
  };
  Record* _record;
};

}  // namespace qv::kfl::osdep
