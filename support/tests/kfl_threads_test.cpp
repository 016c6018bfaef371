// Locks, the platform event, the fast mutex and the work queue, and reference
// counts changed from several threads. Waits use deadlines, never fixed sleeps.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/com/com_object.h"
#include "support/core/status.h"
#include "support/kfl/cqv_cs.h"
#include "support/kfl/cqv_mutex.h"
#include "support/kfl/event.h"
#include "support/kfl/work_queue.h"

using namespace nQVTEST100::nQVOSTRA000;
using nQVOSTRAS100::tStatus;

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

// Waits until `done()` holds, or the deadline passes; returns done().
template <class F>
bool waitFor(F done) {
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::yield();
  }
  return true;
}

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// True when thread `tid` of this process is asleep in the kernel (state S), as a
// thread blocked on a lock is.
bool isSleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// A thread that takes a CqvCS (with the given timeout) and reports it.
class Locker {
 public:
  Locker(Brisklet::CqvCS& cs, std::int32_t timeout) {
    thread_ = std::thread([this, &cs, timeout] {
      tid_.store(currentTid());
      bool result = cs.lock(timeout);
      lockResult_.store(result);
      acquired_.store(true);
      cs.unlock();
    });
  }
  ~Locker() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the thread is blocked in lock() without having acquired it.
  bool blocked() {
    return waitFor([this] {
             return tid_.load() != 0 && (acquired_.load() || isSleeping(tid_.load()));
           }) &&
           !acquired_.load();
  }
  bool acquired() {
    return waitFor([this] { return acquired_.load(); });
  }
  bool lockResult() const { return lockResult_.load(); }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> acquired_{false};
  std::atomic<bool> lockResult_{false};
  std::thread thread_;
};

TEST(KflCqvCSTest, RecursiveLockNeedsOneUnlockPerLock) {
  Brisklet::CqvCS cs;
  EXPECT_TRUE(cs.lock(-1));
  EXPECT_TRUE(cs.lock(-1));
  Locker other(cs, -1);
  ASSERT_TRUE(other.blocked());
  cs.unlock();
  EXPECT_TRUE(other.blocked());  // one lock still held
  cs.unlock();
  EXPECT_TRUE(other.acquired());
}

TEST(KflCqvCSTest, LockIgnoresTheTimeoutAndWaits) {
  Brisklet::CqvCS cs;
  cs.lock(-1);
  Locker zero(cs, 0);
  ASSERT_TRUE(zero.blocked());
  cs.unlock();
  ASSERT_TRUE(zero.acquired());
  EXPECT_TRUE(zero.lockResult());
}

TEST(KflCqvCSTest, UnlockFromAnotherThreadIsIgnored) {
  Brisklet::CqvCS cs;
  cs.lock(-1);
  std::thread([&cs] { cs.unlock(); }).join();
  Locker other(cs, -1);
  ASSERT_TRUE(other.blocked());  // still held by this thread
  cs.unlock();
  EXPECT_TRUE(other.acquired());
}

TEST(KflCqvCSTest, SetStoresAValue) {
  // The stored value is visible to the lock's own class only.
  struct Inspected : Brisklet::CqvCS {
    std::int32_t value() const { return _value; }
  } cs;
  EXPECT_EQ(cs.value(), 0);
  cs.set(42);
  EXPECT_EQ(cs.value(), 42);
  Brisklet::CqvSyncObject& object = cs;
  object.set(-7);  // through the interface's slot
  EXPECT_EQ(cs.value(), -7);
  Brisklet::CqvLock guard(cs);  // locking is unaffected
}

TEST(KflCqvCSTest, GuardsACounterAcrossThreads) {
  Brisklet::CqvCS cs;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        Brisklet::CqvLock outer(cs);
        Brisklet::CqvLock inner(cs);  // recursive
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

TEST(KflCQVMutexTest, GuardsACounterAcrossThreads) {
  CQVMutex& mutex = CQVMutex::instance();
  EXPECT_EQ(&mutex, &CQVMutex::instance());
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        CQVMutexLock lock(mutex);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

// --- reference counts under several threads ---

struct IThing : IUnknown {
  virtual int thing() = 0;
};
constexpr IID IID_IThing = {0x77777777, 0x7777, 0x7777, {7, 7, 7, 7, 7, 7, 7, 7}};
std::atomic<int> gThingsDestroyed{0};

class Thing : public CQVComObjectRootEx<CQVComMultiThreadModelNoCS>, public IThing {
 public:
  QV_BEGIN_COM_MAP(Thing)
  QV_COM_INTERFACE_ENTRY_IID(IID_IThing, IThing)
  QV_END_COM_MAP()
  ~Thing() { gThingsDestroyed.fetch_add(1); }
  int thing() override { return value; }
  int value = 5;
};

TEST(ComObjectThreadsTest, CountsStayExactAndTheLastReleaseDestroysOnce) {
  gThingsDestroyed = 0;
  CQVComObject<Thing>* object = nullptr;
  ASSERT_EQ(CQVComObject<Thing>::CreateInstance(&object), S_OK);
  object->AddRef();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    object->AddRef();  // one reference per thread, released at its end
    threads.emplace_back([object] {
      for (int i = 0; i < 2000; ++i) {
        void* out = nullptr;
        if (object->QueryInterface(IID_IThing, &out) == S_OK) {
          static_cast<IThing*>(out)->Release();
        }
      }
      object->Release();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(object->referenceCount(), 1);
  EXPECT_EQ(gThingsDestroyed.load(), 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(gThingsDestroyed.load(), 1);
}

// --- event and fast mutex ---

TEST(KflEventTest, AutoResetEventRemembersOneSignal) {
  tStatus status;
  tEvent event;
  event.create(true, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_TRUE(event.isCreated());
  event.signal();
  event.wait();  // returns at once and clears
  EXPECT_EQ(event.waitUntil(tEvent::deadlineAfter(20)), tEventWaitResult::timedOut);
  event.signal();
  EXPECT_EQ(event.waitUntil(tEvent::deadlineAfter(20000)), tEventWaitResult::signalled);
}

TEST(KflEventTest, ManualResetEventStaysSignalledAndWakesAll) {
  tStatus status;
  tEvent event;
  event.create(false, status);
  ASSERT_EQ(status.code, 0);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      event.wait();
      woken.fetch_add(1);
    });
  }
  event.signal();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(event.waitUntil(tEvent::deadlineAfter(20)), tEventWaitResult::signalled);
}

TEST(KflEventTest, SignalWakesATimedWaiter) {
  tStatus status;
  tEvent event;
  event.create(true, status);
  std::atomic<int> result{-1};
  std::thread waiter(
      [&] { result.store(static_cast<int>(event.waitUntil(tEvent::deadlineAfter(20000)))); });
  event.signal();
  waiter.join();
  EXPECT_EQ(result.load(), static_cast<int>(tEventWaitResult::signalled));
}

TEST(KflEventTest, NothingIsCreatedWhenTheStatusHoldsAnError) {
  tStatus status;
  status.setCode(-1, "x", "f", 1);
  tEvent event;
  event.create(true, status);
  EXPECT_FALSE(event.isCreated());
  EXPECT_EQ(status.code, -1);
  tFastMutex mutex(status);
  EXPECT_FALSE(mutex.isCreated());
  mutex.lock();  // does nothing
  mutex.unlock();
}

TEST(KflFastMutexTest, RecursiveAndExclusive) {
  tStatus status;
  tFastMutex mutex(status);
  ASSERT_EQ(status.code, 0);
  ASSERT_TRUE(mutex.isCreated());
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        mutex.lock();
        mutex.lock();
        ++counter;
        mutex.unlock();
        mutex.unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 9000);
}

// --- work queue ---

using Queue = tWorkQueue<tFastMutex, 2u>;

// A gate that work items wait at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_++;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (with the deadline) until `n` items wait at the gate.
  bool waitForWaiting(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// Records what the worker that runs it sees, then deletes itself.
class RecordingItem : public tWorkItemWrapper {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::string> names;
    std::set<int> policies;
    std::set<int> priorities;
    std::atomic<int> dequeuedBeforeRun{0};
  };
  RecordingItem(Log& log, int id, Gate* gate = nullptr) : log_(log), id_(id), gate_(gate) {}
  void dequeued() override { dequeued_ = true; }
  tWorkItemWrapper* run() override {
    if (dequeued_) log_.dequeuedBeforeRun.fetch_add(1);
    if (gate_ != nullptr) gate_->wait();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      log_.order.push_back(id_);
      log_.names.insert(name);
      log_.policies.insert(policy);
      log_.priorities.insert(param.sched_priority);
    }
    delete this;
    return nullptr;
  }

 private:
  Log& log_;
  int id_;
  Gate* gate_;
  bool dequeued_ = false;
};

TEST(KflWorkQueueTest, EveryQueuedItemRunsBeforeTheWorkersExit) {
  RecordingItem::Log log;
  Gate gate;
  {
    tStatus status;
    tFastMutex mutex(status);
    Queue queue(&mutex, status, 0, "qvckovau::Worker");
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(queue.isRunning());
    // Both workers wait at the gate, so the rest stays queued until destruction.
    ASSERT_TRUE(queue.enqueue(new RecordingItem(log, 0, &gate)));
    ASSERT_TRUE(queue.enqueue(new RecordingItem(log, 1, &gate)));
    ASSERT_TRUE(gate.waitForWaiting(2));
    for (int i = 2; i < 200; ++i) ASSERT_TRUE(queue.enqueue(new RecordingItem(log, i)));
    gate.open();
  }  // the destructor drains the list, then joins both workers
  EXPECT_EQ(log.order.size(), 200u);
  EXPECT_EQ(log.dequeuedBeforeRun.load(), 200);
  std::set<int> ids(log.order.begin(), log.order.end());
  EXPECT_EQ(ids.size(), 200u);
}

TEST(KflWorkQueueTest, WorkersCarryTheNameAndNormalSchedulingAtPriorityZero) {
  // The queue is built on a thread that runs under SCHED_BATCH (no privilege
  // needed): workers that inherited their creator's scheduling would run under
  // SCHED_BATCH too, so SCHED_OTHER shows the explicit scheduling attributes.
  RecordingItem::Log log;
  Gate gate;
  int creatorPolicy = -1;
  std::int32_t code = -1;
  bool bothBusy = false;
  std::thread creator([&] {
    sched_param none{};
    if (pthread_setschedparam(pthread_self(), SCHED_BATCH, &none) != 0) return;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &creatorPolicy, &param);
    tStatus status;
    tFastMutex mutex(status);
    Queue queue(&mutex, status, 0, "qvckovau::Worker");
    code = static_cast<std::int32_t>(status.code);
    if (status.code != 0) return;
    queue.enqueue(new RecordingItem(log, 0, &gate));
    queue.enqueue(new RecordingItem(log, 1, &gate));
    // Both workers are busy at once, so each of them records.
    bothBusy = gate.waitForWaiting(2);
    gate.open();
  });
  creator.join();
  ASSERT_EQ(creatorPolicy, SCHED_BATCH) << "the creating thread could not switch to SCHED_BATCH";
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(bothBusy);
  EXPECT_EQ(log.order.size(), 2u);
  EXPECT_EQ(log.names, std::set<std::string>{"qvckovau::Worke"});
  EXPECT_EQ(log.policies, std::set<int>{SCHED_OTHER});
  EXPECT_EQ(log.priorities, std::set<int>{0});
}

TEST(KflWorkQueueTest, PositivePriorityRunsRoundRobinOrReportsMissingPrivilege) {
  RecordingItem::Log log;
  tStatus status;
  tFastMutex mutex(status);
  {
    Queue queue(&mutex, status, 10, "rr");
    if (status.code == -52008) {
      EXPECT_FALSE(queue.isRunning());
      GTEST_SKIP() << "no privilege for SCHED_RR here (-52008 reported, queue inert)";
    }
    ASSERT_EQ(status.code, 0);
    queue.enqueue(new RecordingItem(log, 0));
  }
  EXPECT_EQ(log.policies, std::set<int>{SCHED_RR}) << ::testing::PrintToString(log.names);
  EXPECT_EQ(log.priorities, std::set<int>{10});
}

// An item whose run returns a follow-up item; both record the worker thread.
class ChainItem : public tWorkItemWrapper {
 public:
  ChainItem(std::atomic<pthread_t>* threads, int index, ChainItem* next)
      : threads_(threads), index_(index), next_(next) {}
  tWorkItemWrapper* run() override {
    threads_[index_].store(pthread_self());
    return next_;
  }

 private:
  std::atomic<pthread_t>* threads_;
  int index_;
  ChainItem* next_;
};

TEST(KflWorkQueueTest, FollowUpItemsRunOnTheSameWorker) {
  std::atomic<pthread_t> threads[3] = {};
  ChainItem third(threads, 2, nullptr);
  ChainItem second(threads, 1, &third);
  ChainItem first(threads, 0, &second);
  {
    tStatus status;
    tFastMutex mutex(status);
    Queue queue(&mutex, status, 0, "chain");
    queue.enqueue(&first);
  }
  EXPECT_NE(threads[0].load(), pthread_t{});
  EXPECT_TRUE(pthread_equal(threads[0].load(), threads[1].load()));
  EXPECT_TRUE(pthread_equal(threads[0].load(), threads[2].load()));
}

TEST(KflWorkQueueTest, AnItemAlreadyInTheListIsNotQueuedTwice) {
  RecordingItem::Log log;
  Gate gate;
  std::atomic<int> runs{0};
  class Counted : public tWorkItemWrapper {
   public:
    explicit Counted(std::atomic<int>& runs) : runs_(runs) {}
    tWorkItemWrapper* run() override {
      runs_.fetch_add(1);
      return nullptr;
    }

   private:
    std::atomic<int>& runs_;
  } counted(runs);
  {
    tStatus status;
    tFastMutex mutex(status);
    Queue queue(&mutex, status, 0, "twice");
    queue.enqueue(new RecordingItem(log, 0, &gate));
    queue.enqueue(new RecordingItem(log, 1, &gate));
    ASSERT_TRUE(gate.waitForWaiting(2));
    EXPECT_TRUE(queue.enqueue(&counted));
    EXPECT_TRUE(counted.isLinked());
    EXPECT_FALSE(queue.enqueue(&counted));
    gate.open();
  }
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(counted.isLinked());
}

TEST(KflWorkQueueTest, AStatusHoldingAnErrorLeavesTheQueueInert) {
  tStatus ok;
  tFastMutex mutex(ok);
  tStatus status;
  status.setCode(-7, "x", "f", 1);
  RecordingItem::Log log;
  RecordingItem item(log, 0);
  {
    Queue queue(&mutex, status, 0, "inert");
    EXPECT_FALSE(queue.isRunning());
    EXPECT_FALSE(queue.enqueue(&item));
    EXPECT_FALSE(item.isLinked());
  }  // returns without waiting for workers
  EXPECT_EQ(status.code, -7);
}

TEST(KflWorkQueueTest, AFailedThreadStartIsReportedAndNothingHangs) {
  tStatus status;
  tFastMutex mutex(status);
  {
    // No scheduling policy accepts this priority: the first start fails.
    Queue queue(&mutex, status, 100000, "bad");
    EXPECT_EQ(status.code, -52008);
    EXPECT_STREQ(status.component, "qvtest");
    EXPECT_STREQ(status.file, "quarks/thread");
    EXPECT_EQ(status.line, 738u);
    EXPECT_FALSE(queue.isRunning());
  }
}

// Drops the constructing thread's privilege to choose real-time scheduling the
// first time that thread locks it, that is right after the first worker has started
// (workers lock it too; they change nothing). Capabilities belong to a thread, so
// only the constructing thread (and threads it creates afterwards) lose it.
class DroppingLock {
 public:
  explicit DroppingLock(tStatus& status) : mutex_(status), owner_(pthread_self()) {}
  void lock() {
    if (!pthread_equal(pthread_self(), owner_)) {
      workerTid_.store(currentTid());
    } else if (!tried_.exchange(true)) {
      dropped_.store(dropSysNice());
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }
  bool dropped() const { return dropped_.load(); }
  // The kernel id of the last worker that locked it (0: none did).
  pid_t workerTid() const { return workerTid_.load(); }

 private:
  static bool dropSysNice() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0;
  }
  tFastMutex mutex_;
  const pthread_t owner_;
  std::atomic<bool> tried_{false};
  std::atomic<bool> dropped_{false};
  std::atomic<pid_t> workerTid_{0};
};

TEST(KflWorkQueueTest, WorkersStartedBeforeAFailedStartAreStoppedAndJoined) {
  rlimit rtprio{};
  if (getrlimit(RLIMIT_RTPRIO, &rtprio) == 0 && rtprio.rlim_cur >= 10) {
    GTEST_SKIP() << "SCHED_RR priority 10 is allowed here without the privilege (RLIMIT_RTPRIO)";
  }
  // What the constructing thread saw; shared with it, so that a thread that never
  // ends cannot outlive what it writes to.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool dropped = false;
    std::int32_t code = 0;
    bool running = true;
    pid_t workerTid = 0;
    bool workerGone = false;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome] {
    tStatus status;
    DroppingLock lock(status);
    bool dropped = false, running = true, gone = false;
    std::int32_t code = 0;
    pid_t tid = 0;
    {
      tWorkQueue<DroppingLock, 2u> queue(&lock, status, 10, "partial");
      dropped = lock.dropped();
      code = static_cast<std::int32_t>(status.code);
      running = queue.isRunning();
      tid = lock.workerTid();
      // A joined thread leaves the task list a moment after its join returns; a
      // worker left waiting never does.
      gone = tid != 0 && waitFor([&] {
               return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
             });
    }
    std::lock_guard<std::mutex> guard(outcome->mutex);
    outcome->dropped = dropped;
    outcome->code = code;
    outcome->running = running;
    outcome->workerTid = tid;
    outcome->workerGone = gone;
    outcome->done = true;
    outcome->changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> guard(outcome->mutex);
  ASSERT_TRUE(outcome->changed.wait_for(guard, 2 * kDeadline, [&] { return outcome->done; }))
      << "the queue's construction or destruction did not end";
  if (!outcome->dropped) {
    // The first worker did not start (no privilege for SCHED_RR), or no capset.
    GTEST_SKIP() << "needs the privilege to start a SCHED_RR worker and then drop it";
  }
  EXPECT_EQ(outcome->code, -52008);
  EXPECT_FALSE(outcome->running);
  ASSERT_NE(outcome->workerTid, 0) << "the started worker never ran";
  EXPECT_TRUE(outcome->workerGone) << "the started worker was left running";
}

TEST(KflWorkQueueTest, ManyProducersManyItems) {
  std::atomic<int> runs{0};
  class Counting : public tWorkItemWrapper {
   public:
    explicit Counting(std::atomic<int>& runs) : runs_(runs) {}
    tWorkItemWrapper* run() override {
      runs_.fetch_add(1);
      delete this;
      return nullptr;
    }

   private:
    std::atomic<int>& runs_;
  };
  {
    tStatus status;
    tFastMutex mutex(status);
    Queue queue(&mutex, status, 0, "many");
    ASSERT_EQ(status.code, 0);
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
      producers.emplace_back([&] {
        for (int i = 0; i < 500; ++i) queue.enqueue(new Counting(runs));
      });
    }
    for (auto& t : producers) t.join();
  }
  EXPECT_EQ(runs.load(), 2000);
}

}  // namespace
