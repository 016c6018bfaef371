// Tasks and task queues over the platform work queue with two workers.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cable/expert_framework/task_queue.h"
#include "sim/host/host.h"

namespace halvex {
namespace {

using namespace std::chrono_literals;

// What the tasks of one test saw.
struct Log {
  // The mutex guards every field below; changed is notified after each run so waitForRuns wakes.
  std::mutex mutex;
  std::condition_variable changed;
  int runs = 0;
  std::set<std::string> threads;
  std::set<int> policies;
  std::set<int> priorities;

  // Reads the calling thread's policy and priority before taking the lock, then counts the run and
  // adds the thread name, policy and priority to sets, so repeated runs on the same worker
  // collapse into one entry.
  void record() {
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    std::lock_guard<std::mutex> lock(mutex);
    ++runs;
    threads.insert(simhost::ThreadProbe::currentName());
    policies.insert(policy);
    priorities.insert(param.sched_priority);
    changed.notify_all();
  }
  // Returns false if fewer than n runs happen within 10 seconds, so the caller's ASSERT fails
  // instead of blocking.
  bool waitForRuns(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return runs >= n; });
  }
};

struct Record {
  Log* log;
  void operator()() const { log->record(); }
};

struct Throw {
  void operator()() const { throw std::runtime_error("task failed"); }
};

struct ThrowInt {
  void operator()() const { throw 5; }
};

// Holds the worker until released.
struct Block {
  std::mutex* mutex;
  std::condition_variable* changed;
  bool* open;
  int* waiting;
  // Counts itself as waiting and notifies under the lock, so the test knows this worker is
  // occupied, then sleeps until open is set; all state is shared with the test through the
  // pointers.
  void operator()() const {
    std::unique_lock<std::mutex> lock(*mutex);
    ++*waiting;
    changed->notify_all();
    changed->wait(lock, [this] { return *open; });
  }
};

// Wraps a copy of function in a FunctorTask owned by a TaskHolder and hands the holder to the
// queue.
template <class F>
void post(TaskQueue& queue, F function) {
  TaskHolder holder(new FunctorTask<F>(function));
  queue.post(holder);
}

// A two-worker ThreadedTaskQueue inside an AutoTaskQueue; status receives any construction error,
// which the tests check.
std::unique_ptr<AutoTaskQueue> workerQueue(nQVOSTRAS100::tStatus& status) {
  return std::make_unique<AutoTaskQueue>(new ThreadedTaskQueue<2u>(status, 0, "qvckovau::Worker"));
}

TEST(HalvexTaskQueue, DestroyingRunsEveryQueuedTask) {
  Log log;
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
  nQVOSTRAS100::tStatus status;
  auto queue = workerQueue(status);
  ASSERT_FALSE(status.isError());
  // Both workers are held, so everything after stays queued until destruction.
  post(*queue, Block{&mutex, &changed, &open, &waiting});
  post(*queue, Block{&mutex, &changed, &open, &waiting});
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return waiting == 2; }));
  }
  for (int i = 0; i < 100; ++i) post(*queue, Record{&log});
  // The blocks are opened from another thread while reset destroys the queue; the 100 Record tasks
  // queued behind them must all have run by the time reset returns.
  std::thread release([&] {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  });
  queue.reset();
  release.join();
  EXPECT_EQ(log.runs, 100);
  // The probe sees the worker name cut to 15 characters, the Linux thread-name limit.
  EXPECT_TRUE(simhost::ThreadProbe::waitForCount("qvckovau::Worke", 0, 10s));
}

TEST(HalvexTaskQueue, WorkersAreNamedAndScheduledNormally) {
  Log log;
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
  nQVOSTRAS100::tStatus status;
  auto queue = workerQueue(status);
  ASSERT_FALSE(status.isError());
  post(*queue, Block{&mutex, &changed, &open, &waiting});
  post(*queue, Block{&mutex, &changed, &open, &waiting});
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return waiting == 2; }));
  }
  // Both workers are busy at once: there are two, both with the cut name.
  EXPECT_EQ(simhost::ThreadProbe::count("qvckovau::Worke"), 2);
  {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  changed.notify_all();
  for (int i = 0; i < 10; ++i) post(*queue, Record{&log});
  ASSERT_TRUE(log.waitForRuns(10));
  queue.reset();
  EXPECT_EQ(log.threads, std::set<std::string>{"qvckovau::Worke"});
  // SCHED_OTHER with priority 0 is the normal Linux time-sharing policy.
  EXPECT_EQ(log.policies, std::set<int>{SCHED_OTHER});
  EXPECT_EQ(log.priorities, std::set<int>{0});
}

// The workers' scheduling is set explicitly, not inherited: a queue made by a thread
// that runs under another policy still gets SCHED_OTHER workers.
TEST(HalvexTaskQueue, WorkersDoNotInheritTheCreatorsScheduling) {
  Log log;
  nQVOSTRAS100::tStatus status;
  std::unique_ptr<AutoTaskQueue> queue;
  bool creatorWasBatch = false;
  std::thread creator([&] {
    sched_param param{};
    // SCHED_BATCH needs no privilege; creatorWasBatch records whether the switch took effect
    // before the queue is built.
    creatorWasBatch = pthread_setschedparam(pthread_self(), SCHED_BATCH, &param) == 0;
    queue = workerQueue(status);
  });
  creator.join();
  ASSERT_TRUE(creatorWasBatch) << "SCHED_BATCH is open to every thread on Linux";
  ASSERT_FALSE(status.isError());
  for (int i = 0; i < 4; ++i) post(*queue, Record{&log});
  ASSERT_TRUE(log.waitForRuns(4));
  queue.reset();
  EXPECT_EQ(log.policies, std::set<int>{SCHED_OTHER});
  EXPECT_EQ(log.priorities, std::set<int>{0});
}

// One task throws a std::exception and one throws an int; both are dropped and the Record task
// after them still runs exactly once.
TEST(HalvexTaskQueue, AFailingTaskIsDroppedAndTheNextRuns) {
  Log log;
  nQVOSTRAS100::tStatus status;
  auto queue = workerQueue(status);
  post(*queue, Throw{});
  post(*queue, ThrowInt{});
  post(*queue, Record{&log});
  ASSERT_TRUE(log.waitForRuns(1));
  queue.reset();
  EXPECT_EQ(log.runs, 1);
}

TEST(HalvexTaskQueue, TasksRunOffThePostingThread) {
  Log log;
  nQVOSTRAS100::tStatus status;
  auto queue = workerQueue(status);
  post(*queue, Record{&log});
  ASSERT_TRUE(log.waitForRuns(1));
  queue.reset();
  EXPECT_EQ(log.threads.count(simhost::ThreadProbe::currentName()), 0u);
}

// Without an inner queue, a post must neither throw nor run the task.
TEST(HalvexTaskQueue, WithoutAnInnerQueueAPostDoesNothing) {
  Log log;
  AutoTaskQueue queue(nullptr);
  EXPECT_NO_THROW(post(queue, Record{&log}));
  EXPECT_EQ(log.runs, 0);
}

TEST(HalvexTaskQueue, AnInertQueueDropsPostsWithoutLeaking) {
  Log log;
  nQVOSTRAS100::tStatus status;
  // An error already in status leaves the queue inert: no worker thread appears and the posted
  // task never runs.
  status.setCode(-52008, "qvckovau", "test", 1);
  {
    AutoTaskQueue queue(new ThreadedTaskQueue<2u>(status, 0, "qvckovau::Worker"));
    post(queue, Record{&log});
  }
  EXPECT_EQ(log.runs, 0);
  EXPECT_EQ(simhost::ThreadProbe::count("qvckovau::Worke"), 0);
}

// Each clone is a separate task holding a copy of Counted; the copies share one counter, so run
// and runSafely together bring it to 2.
TEST(HalvexTask, HolderOwnsItsTaskAndPostsCopies) {
  struct Counted {
    std::shared_ptr<int> runs;
    void operator()() const { ++*runs; }
  };
  auto runs = std::make_shared<int>(0);
  {
    TaskHolder holder(new FunctorTask<Counted>(Counted{runs}));
    std::unique_ptr<Task> copy(holder.task().clone());
    copy->run();
    std::unique_ptr<Task>(holder.task().clone())->runSafely();
  }
  EXPECT_EQ(*runs, 2);
  // A holder over nullptr still hands out a task whose run does nothing.
  TaskHolder empty(nullptr);
  EXPECT_NO_THROW(const_cast<Task&>(empty.task()).run());
}

}  // namespace
}  // namespace halvex
