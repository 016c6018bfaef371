// Brisklet::CqvCS: the recursive critical section that the expert framework, the
// property-bag cache, the property bags and the task queues guard their state
// with, behind the small lock interface Brisklet::CqvSyncObject.
#pragma once

#include <cstdint>

#include "support/kfl/recursive_mutex.h"

namespace Brisklet {

// A lock object. The value that set() stores is kept for the owner; nothing in
// this system reads it.
class CqvSyncObject {
 public:
  CqvSyncObject() noexcept = default;
  virtual ~CqvSyncObject() = default;
  CqvSyncObject(const CqvSyncObject&) = delete;
  CqvSyncObject& operator=(const CqvSyncObject&) = delete;

  virtual void set(std::int32_t value) { _value = value; }
  // Acquires the lock; `timeoutMs` is in milliseconds, -1 meaning forever.
  virtual bool lock(std::int32_t timeoutMs) = 0;
  virtual void unlock() = 0;

 protected:
  std::int32_t _value = 0;
};

// A recursive lock over qv::kfl::osdep::RecursiveMutex. The owner may lock it
// again; each lock needs one unlock; an unlock from another thread is ignored.
class CqvCS : public CqvSyncObject {
 public:
  // Throws std::bad_alloc when the mutex cannot be allocated.
  CqvCS() = default;
  ~CqvCS() override = default;

  // Waits until the lock is free, whatever `timeoutMs` says, and returns true.
  bool lock(std::int32_t timeoutMs) override;
  void unlock() override;

  const qv::kfl::osdep::RecursiveMutex& mutex() const noexcept { return _mutex; }

 private:
  qv::kfl::osdep::RecursiveMutex _mutex;
};

// Holds a CqvSyncObject locked (waiting forever) for the life of the guard.
class CqvLock {
 public:
  explicit CqvLock(CqvSyncObject& object) : _object(object) { _object.lock(-1); }
  ~CqvLock() { _object.unlock(); }
  CqvLock(const CqvLock&) = delete;
  CqvLock& operator=(const CqvLock&) = delete;

 private:
  CqvSyncObject& _object;
};

}  // namespace Brisklet
