// CQVMutex: the one process-wide (per library) non-recursive mutex under which the
// reference counts of every COM-emulation object change. Taking it again from the
// thread that holds it is a programming error: the thread blocks, and should the
// held flag ever be found set after acquiring, the process ends (abort).
#pragma once

#include <pthread.h>

class CQVMutex {
 public:
  CQVMutex();
  virtual ~CQVMutex();
  CQVMutex(const CQVMutex&) = delete;
  CQVMutex& operator=(const CQVMutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;

  // The library's instance: it exists from library load to unload.
  static CQVMutex& instance() noexcept;

 private:
  struct Record {
    bool held;
    pthread_t owner;
    pthread_mutex_t mutex;
  };
  Record* _record;
};

// Holds a CQVMutex for the life of the guard.
class CQVMutexLock {
 public:
  explicit CQVMutexLock(CQVMutex& mutex) noexcept : _mutex(mutex) { _mutex.lock(); }
  ~CQVMutexLock() { _mutex.unlock(); }
  CQVMutexLock(const CQVMutexLock&) = delete;
  CQVMutexLock& operator=(const CQVMutexLock&) = delete;

 private:
  CQVMutex& _mutex;
};
