// Brisklet::CqvCS: the recursive critical section that the expert framework, the
// property-bag cache, the property bags and the task queues guard their state
// with, behind the small lock interface Brisklet::CqvSyncObject.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include "support/kfl/recursive_mutex.h"
#endif

namespace Brisklet {

#ifdef _WIN32
// Windows layout: one destructor slot. The compiler here gives a virtual
// destructor two slots, so slot 0 is destroy(), the deleting destructor of that
// layout, and the destructors are not virtual: a lock object is destroyed where it
// lives (as a member, or on the stack), or through destroy().
class CqvSyncObject {
 public:
  CqvSyncObject() noexcept = default;
  CqvSyncObject(const CqvSyncObject&) = delete;
  CqvSyncObject& operator=(const CqvSyncObject&) = delete;

  // Slot 0: runs the object's destructor and, when bit 0 of `flags` is set, frees
  // it (it must then come from new). Returns the object's address.
  virtual void* destroy(unsigned flags) = 0;
  // Slot 1.
  virtual void set(std::int32_t value) { _value = value; }
  // Slot 2: acquires the lock; `timeoutMs` is in milliseconds, -1 meaning forever.
  virtual bool lock(std::int32_t timeoutMs) = 0;
  // Slot 3.
  virtual void unlock() = 0;

 protected:
  ~CqvSyncObject() = default;

  std::int32_t _value = 0;
};

// A recursive lock over a CRITICAL_SECTION (recursive by nature; no priority
// inheritance). The owner may lock it again; each lock needs one unlock. Unlike
// the Linux form, an unlock by a thread that does not own it is the caller's
// fault (the system's critical section does not check it).
class CqvCS : public CqvSyncObject {
 public:
  CqvCS() noexcept { InitializeCriticalSection(&_section); }
  ~CqvCS() { DeleteCriticalSection(&_section); }

  void* destroy(unsigned flags) override;
  // Waits until the lock is free, whatever `timeoutMs` says, and returns true.
  bool lock(std::int32_t timeoutMs) override;
  void unlock() override;

 private:
  CRITICAL_SECTION _section;
};
#else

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
#endif  // _WIN32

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
