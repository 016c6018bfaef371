// The platform layer's work queue: a first-in-first-out list of work items run by
// N worker threads. Every item enqueued before the queue is destroyed runs before
// the workers exit.
//
// Lock order: the caller's locks, then the queue lock, then an event's mutex (an
// event is only signalled after the queue lock is released). A worker holds the
// queue lock while it takes an item off the list and calls its dequeued() hook, and
// never while it runs an item.
#pragma once

#include <cstdint>

#include "support/core/platform.h"
#include "support/core/status.h"
#include "support/kfl/event.h"

namespace QV_LIB_NAMESPACE::nQVOSTRA000 {

// Base of everything a work queue runs. Carries the ring links of the queue's item
// list; an item is in at most one list at a time.
class tWorkItemWrapper {
 public:
  tWorkItemWrapper() noexcept = default;
  virtual ~tWorkItemWrapper() = default;
  tWorkItemWrapper(const tWorkItemWrapper&) = delete;
  tWorkItemWrapper& operator=(const tWorkItemWrapper&) = delete;

  // Does the work; returns a follow-up item that the same worker runs next, or
  // NULL. The item may delete itself here (and then must return NULL or another
  // item).
  virtual tWorkItemWrapper* run() = 0;
  // Called when a worker takes the item off the list, under the queue lock.
  virtual void dequeued() {}

  bool isLinked() const noexcept { return _next != nullptr; }

 private:
  template <class Lock, unsigned N>
  friend class tWorkQueue;
  tWorkItemWrapper* _next = nullptr;
  tWorkItemWrapper* _prev = nullptr;
};

// A work queue over a lock type (lock() and unlock(), recursive not required)
// with N worker threads.
template <class Lock, unsigned N>
class tWorkQueue {
  static_assert(N > 0, "a work queue needs a worker");

 public:
  // Creates the two auto-reset events and starts the N workers with the given
  // scheduling priority (SCHED_RR when 1 or more, else SCHED_OTHER, explicit
  // scheduling) and thread name (the system shows its first 15 bytes); `name` must
  // outlive the queue. Never throws: failures go into `status` (the event codes of
  // tEvent::create, the thread codes of tThreadRecord::start). A queue whose
  // construction failed, or that was given a status holding an error, is inert:
  // no worker runs (workers that had started are stopped and joined first) and
  // enqueue() refuses items.
  tWorkQueue(Lock* lock, nQVOSTRAS100::tStatus& status, int32_t priority, const char* name)
      : _lock(lock), _priority(priority), _name(name) {
    _items._next = _items._prev = &_items;
    _workers.next = _workers.prev = &_workers;
    if (!status.isError()) {
      _itemsEvent.create(true, status);
      _exitEvent.create(true, status);
    }
    for (unsigned i = 0; i < N; ++i) {
      _records[i].queue = this;
      _records[i].stop = false;
      _records[i].joinItem.worker = &_records[i];
    }
    if (status.isError()) {
      _lock = nullptr;
      return;
    }
    for (unsigned i = 0; i < N; ++i) {
      _records[i].thread.start(&tWorkQueue::workerEntry, &_records[i], _priority, _name, status);
      if (status.isError()) {
        break;
      }
      _lock->lock();
      linkWorker(&_records[i]);
      _lock->unlock();
    }
    if (status.isError()) {
      stopWorkers();
      _lock = nullptr;
    }
  }

  // Stops the workers once the item list is drained, joins them, and destroys
  // the events. The owner stops enqueueing before.
  ~tWorkQueue() {
    if (_lock != nullptr) {
      stopWorkers();
    }
    _exitEvent.destroy();
    _itemsEvent.destroy();
  }

  tWorkQueue(const tWorkQueue&) = delete;
  tWorkQueue& operator=(const tWorkQueue&) = delete;

  // Appends `item` at the tail unless it is already linked into a list (or the
  // queue is inert); signals the items event only when it was appended. Returns
  // whether it was appended; the queue does not own items.
  bool enqueue(tWorkItemWrapper* item) {
    if (_lock == nullptr || item == nullptr) {
      return false;
    }
    _lock->lock();
    bool appended = !item->isLinked();
    if (appended) {
      linkItemAtTail(item);
    }
    _lock->unlock();
    if (appended) {
      _itemsEvent.signal();
    }
    return appended;
  }

  bool isRunning() const noexcept { return _lock != nullptr; }

 private:
  struct WorkerRecord;

  // Joins the thread of the worker that queued it.
  class JoinItem : public tWorkItemWrapper {
   public:
    tWorkItemWrapper* run() override {
      worker->thread.join();
      return nullptr;
    }
    WorkerRecord* worker = nullptr;
  };

  // Ring links of the worker list; the list head is a bare WorkerLinks.
  struct WorkerLinks {
    WorkerLinks* next = nullptr;
    WorkerLinks* prev = nullptr;
  };

  struct WorkerRecord : WorkerLinks {
    tWorkQueue* queue = nullptr;
    tThreadRecord thread;
    JoinItem joinItem;
    bool stop = false;
  };

  void linkItemAtTail(tWorkItemWrapper* item) noexcept {
    item->_prev = _items._prev;
    item->_next = &_items;
    _items._prev->_next = item;
    _items._prev = item;
  }

  tWorkItemWrapper* unlinkFirstItem() noexcept {
    tWorkItemWrapper* item = _items._next;
    if (item == &_items) {
      return nullptr;
    }
    _items._next = item->_next;
    item->_next->_prev = &_items;
    item->_next = item->_prev = nullptr;
    return item;
  }

  bool itemsEmpty() const noexcept { return _items._next == &_items; }

  void linkWorker(WorkerLinks* worker) noexcept {
    worker->prev = _workers.prev;
    worker->next = &_workers;
    _workers.prev->next = worker;
    _workers.prev = worker;
  }

  void unlinkWorker(WorkerLinks* worker) noexcept {
    worker->prev->next = worker->next;
    worker->next->prev = worker->prev;
    worker->next = worker->prev = nullptr;
  }

  // Sets every running worker's stop flag, wakes them and waits until the last
  // one has left; then joins it. Does not wait when no worker was started.
  void stopWorkers() {
    _lock->lock();
    bool anyRunning = _workers.next != &_workers;
    for (WorkerLinks* w = _workers.next; w != &_workers; w = w->next) {
      static_cast<WorkerRecord*>(w)->stop = true;
    }
    _lock->unlock();
    if (!anyRunning) {
      return;
    }
    _itemsEvent.signal();
    _exitEvent.wait();
    _lock->lock();
    tWorkItemWrapper* last = unlinkFirstItem();
    _lock->unlock();
    while (last != nullptr) {
      last = last->run();
    }
  }

  static void workerEntry(void* argument) {
    auto* worker = static_cast<WorkerRecord*>(argument);
    worker->queue->workerLoop(worker);
  }

  void workerLoop(WorkerRecord* worker) {
    for (;;) {
      _lock->lock();
      if (itemsEmpty()) {
        if (worker->stop) {
          break;
        }
        _lock->unlock();
        _itemsEvent.wait();
        continue;
      }
      tWorkItemWrapper* item = unlinkFirstItem();
      item->dequeued();
      bool more = !itemsEmpty();
      _lock->unlock();
      if (more) {
        _itemsEvent.signal();
      }
      while (item != nullptr) {
        item = item->run();
      }
    }
    // Exit path, queue lock held: leave the worker list and queue this worker's
    // join item for a worker that is still running (or for the destructor).
    unlinkWorker(worker);
    linkItemAtTail(&worker->joinItem);
    bool last = _workers.next == &_workers;
    _lock->unlock();
    _itemsEvent.signal();
    if (last) {
      _exitEvent.signal();
    }
  }

  Lock* _lock;
  int32_t _priority;
  const char* _name;
  tEvent _itemsEvent;
  tEvent _exitEvent;
  // Head of the item ring (never run).
  class ItemHead : public tWorkItemWrapper {
   public:
    tWorkItemWrapper* run() override { return nullptr; }
  } _items;
  WorkerLinks _workers;
  WorkerRecord _records[N];
};

}  // namespace QV_LIB_NAMESPACE::nQVOSTRA000
