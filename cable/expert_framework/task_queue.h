// Tasks and task queues: units of work that the framework runs off the caller's
// thread (change notifications), and the queues that carry them to worker threads.
#pragma once

#include <memory>
#include <utility>

#include "support/core/status.h"
#include "support/kfl/exceptions.h"
#include "support/kfl/cqv_cs.h"
#include "support/kfl/event.h"
#include "support/kfl/work_queue.h"

namespace halvex {

// A unit of work. Not copyable by value: copies come from clone().
class Task {
 public:
  Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  virtual ~Task() = default;

  // A new heap copy of the same dynamic type.
  virtual Task* clone() const = 0;
  // Does the work.
  virtual void run() = 0;
  // Runs the task and swallows every exception it throws.
  virtual void runSafely() noexcept;
};

// A task that does nothing.
class NullTask final : public Task {
 public:
  Task* clone() const override { return new NullTask(); }
  void run() override {}
};

// A task over a function object F: run() invokes it, clone() copies it.
template <class F>
class FunctorTask final : public Task {
 public:
  explicit FunctorTask(F function) : function_(std::move(function)) {}
  Task* clone() const override { return new FunctorTask(function_); }
  void run() override { function_(); }
  const F& function() const { return function_; }

 private:
  F function_;
};

// The argument of every post: owns one task (set before posting).
class TaskHolder {
 public:
  explicit TaskHolder(Task* task) : task_(task) {}
  TaskHolder(const TaskHolder&) = delete;
  TaskHolder& operator=(const TaskHolder&) = delete;
  ~TaskHolder() { delete task_; }

  // The owned task, or the embedded null task when none is set.
  const Task& task() const { return task_ != nullptr ? *task_ : static_cast<const Task&>(null_); }

 private:
  Task* task_;
  NullTask null_;
};

// A queue that runs posted tasks some time later.
class TaskQueue {
 public:
  virtual ~TaskQueue() = default;
  // Queues a copy of the holder's task. Out of memory throws std::bad_alloc and
  // queues nothing. A queue whose construction failed drops the copy.
  virtual void post(const TaskHolder& holder) = 0;
};

// Serialises posts to an inner queue, which it owns and deletes first on
// destruction. Without an inner queue a post does nothing. The destructor does not
// take the lock: the owner stops posting before destroying it.
class AutoTaskQueue final : public TaskQueue, private qv::kfl::Noncopyable {
 public:
  explicit AutoTaskQueue(TaskQueue* inner) : inner_(inner) {}
  ~AutoTaskQueue() override;
  void post(const TaskHolder& holder) override;

 private:
  Brisklet::CqvCS lock_;
  TaskQueue* inner_;
};

// What a work queue runs for one task: an owned copy of the task. run() runs it
// safely and then deletes this item (and the task).
class TaskWorkItem final : public QV_LIB_NAMESPACE::nQVOSTRA000::tWorkItemWrapper {
 public:
  explicit TaskWorkItem(Task* task) : task_(task) {}
  ~TaskWorkItem() override { delete task_; }
  QV_LIB_NAMESPACE::nQVOSTRA000::tWorkItemWrapper* run() override;

 private:
  Task* task_;
  NullTask null_;
};

// A queue served by N worker threads of the platform work queue. Every task posted
// before destruction runs before the workers end. Construction failures go into
// the status (the queue is then inert); the owner raises them.
template <unsigned N>
class ThreadedTaskQueue final : public TaskQueue {
 public:
  using tFastMutex = QV_LIB_NAMESPACE::nQVOSTRA000::tFastMutex;
  using tWorkQueue = QV_LIB_NAMESPACE::nQVOSTRA000::tWorkQueue<tFastMutex, N>;

  // Creates the mutex and the work queue (workers named `threadName`, running at
  // `priority`); failures are recorded in `status`.
  ThreadedTaskQueue(nQVOSTRAS100::tStatus& status, int priority, const char* threadName)
      : mutex_(status), queue_(&mutex_, status, priority, threadName) {}
  // Runs every queued task, then joins the workers; then destroys the mutex.
  ~ThreadedTaskQueue() override = default;

  void post(const TaskHolder& holder) override {
    std::unique_ptr<Task> copy(holder.task().clone());
    auto item = std::make_unique<TaskWorkItem>(copy.get());
    copy.release();
    if (queue_.enqueue(item.get())) {
      item.release();  // the worker that runs it deletes it
    }
  }

 private:
  tFastMutex mutex_;
  tWorkQueue queue_;
};

}  // namespace halvex
