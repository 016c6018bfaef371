// Tasks, the serialising task queue and the work item that runs one task.
#include "cable/expert_framework/task_queue.h"

#include "cable/expert_framework/exceptions.h"

namespace halvex {

void Task::runSafely() noexcept {
  try {
    run();
  } catch (...) {
    // A task's failure is its own: it never reaches the worker that runs it.
  }
}

AutoTaskQueue::~AutoTaskQueue() { delete inner_; }

void AutoTaskQueue::post(const TaskHolder& holder) {
  Brisklet::CqvLock locked(lock_);
  if (inner_ != nullptr) {
    TaskHolder copy(holder.task().clone());
    inner_->post(copy);
  }
}

QV_LIB_NAMESPACE::nQVOSTRA000::tWorkItemWrapper* TaskWorkItem::run() {
  (task_ != nullptr ? *task_ : static_cast<Task&>(null_)).runSafely();
  delete this;
  return nullptr;
}

}  // namespace halvex
