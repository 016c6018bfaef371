// Synchronous and asynchronous notification handlers, with the host's recording sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cable/expert_framework/notification.h"
#include "sim/host/host.h"

namespace halvex {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::wstring>;

// A task queue that only keeps what is posted, to run it when the test says.
class HeldQueue : public TaskQueue {
 public:
  void post(const TaskHolder& holder) override { tasks.emplace_back(holder.task().clone()); }
  std::vector<std::unique_ptr<Task>> tasks;
};

// Stands for the expert object handed to the sink.
struct Owner {
  IUnknown* unknown() { return reinterpret_cast<IUnknown*>(this); }
};

class HalvexNotifications : public ::testing::Test {
 protected:
  void SetUp() override { sink = simhost::RecordingSink::create(); }
  void TearDown() override {
    sync.clearSink();
    EXPECT_EQ(sink->Release(), 0u);
  }

  Owner owner;
  SyncNotificationHandler sync{owner.unknown()};
  simhost::RecordingSink* sink = nullptr;
};

TEST_F(HalvexNotifications, SyncWithoutSinkDropsQuietly) {
  EXPECT_FALSE(sync.hasSink(1, {}));
  sync.notifyList(1, {L"a"});
  sync.setSink(sink);
  EXPECT_EQ(sink->count(), 0u);
}

TEST_F(HalvexNotifications, SyncDeliversOnTheCallingThreadInListOrder) {
  sync.setSink(sink);
  EXPECT_TRUE(sync.hasSink(3, {}));
  sync.notifyList(2, {L"b", L"a", L"b"});
  sync.notify(3, L"c");
  sync.notifyList(1, {});  // an empty list is delivered like any other
  const std::vector<simhost::Delivery> got = sink->deliveries();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, 2);
  EXPECT_EQ(got[0].names, (Names{L"b", L"a", L"b"}));
  EXPECT_EQ(got[0].expert, owner.unknown());
  EXPECT_EQ(got[0].threadName, simhost::ThreadProbe::currentName());
  EXPECT_EQ(got[1].kind, 3);
  EXPECT_EQ(got[1].names, Names{L"c"});
  EXPECT_EQ(got[2].kind, 1);
  EXPECT_TRUE(got[2].names.empty());
}

TEST_F(HalvexNotifications, SinkFailuresChangeNothing) {
  sync.setSink(sink);
  sink->setResult(E_FAIL);
  sync.notify(1, L"a");
  sync.notify(1, L"b");
  EXPECT_EQ(sink->count(), 2u);
}

// A sink whose method throws (a C++ host can): the delivery is dropped, the lock and
// the call's sink reference are released.
class ThrowingSink final : public IyxSysExpertNotificationSink {
 public:
  HRESULT QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  HRESULT OnResourcesChanged(IUnknown*, int32_t kind, IyxSysEnumStringList* names) override {
    ++calls;
    names->AddRef();  // kept, to see that the handler let go of its own reference
    kept.push_back(names);
    if (kind == 1) throw std::runtime_error("host failure");
    throw 5;
  }
  std::atomic<uint32_t> refs{1};
  std::atomic<int> calls{0};
  std::vector<IyxSysEnumStringList*> kept;
};

TEST_F(HalvexNotifications, ASinkThatThrowsChangesNothing) {
  ThrowingSink throwing;
  sync.setSink(&throwing);
  EXPECT_NO_THROW(sync.notify(1, L"a"));
  EXPECT_NO_THROW(sync.notify(2, L"b"));
  EXPECT_EQ(throwing.calls.load(), 2);
  EXPECT_EQ(throwing.refs.load(), 2u);  // only the handler's own reference is left
  for (IyxSysEnumStringList* names : throwing.kept) EXPECT_EQ(names->Release(), 0u);
  // The lock was released: another thread can change the sink.
  std::thread other([this] { sync.setSink(sink); });
  other.join();
  EXPECT_EQ(throwing.refs.load(), 1u);
  sync.notify(3, L"c");
  EXPECT_EQ(sink->count(), 1u);
}

TEST_F(HalvexNotifications, EnumeratorsHandedToTheSinkClone) {
  sync.setSink(sink);
  sink->setCheckClones(true);
  sync.notifyList(1, {L"x", L"y"});
  EXPECT_EQ(sink->cloneMismatches(), 0);
  EXPECT_EQ(sink->deliveries()[0].names, (Names{L"x", L"y"}));
}

TEST_F(HalvexNotifications, SinkReferences) {
  EXPECT_EQ(sink->references(), 1u);
  sync.setSink(sink);
  EXPECT_EQ(sink->references(), 2u);
  sync.setSink(sink);  // replacing releases the old reference
  EXPECT_EQ(sink->references(), 2u);
  sync.clearSink();
  EXPECT_EQ(sink->references(), 1u);
  sync.clearSink();
  EXPECT_EQ(sink->references(), 1u);
  {
    SyncNotificationHandler other(owner.unknown());
    other.setSink(sink);
    EXPECT_EQ(sink->references(), 2u);
  }
  EXPECT_EQ(sink->references(), 1u);
}

TEST_F(HalvexNotifications, AsyncDropsEmptyListsAndNotificationsWithoutSink) {
  HeldQueue* held = new HeldQueue();
  AutoTaskQueue queue(held);
  AsyncNotificationHandler async(&sync, &queue);
  async.notifyList(1, {L"a"});  // no sink now: dropped at once
  sync.setSink(sink);
  async.notifyList(1, {});      // empty: never queued
  EXPECT_TRUE(held->tasks.empty());
  async.notify(3, L"b");
  ASSERT_EQ(held->tasks.size(), 1u);
  held->tasks[0]->run();
  const std::vector<simhost::Delivery> got = sink->deliveries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, 3);
  EXPECT_EQ(got[0].names, Names{L"b"});
}

TEST_F(HalvexNotifications, AQueuedNotificationNeedsASinkWhenDelivered) {
  HeldQueue* held = new HeldQueue();
  AutoTaskQueue queue(held);
  AsyncNotificationHandler async(&sync, &queue);
  sync.setSink(sink);
  async.notifyList(2, {L"a"});
  sync.clearSink();
  ASSERT_EQ(held->tasks.size(), 1u);
  held->tasks[0]->runSafely();
  EXPECT_EQ(sink->count(), 0u);
}

// The cable expert's arrangement: the asynchronous handler posts to two workers,
// which deliver through the synchronous handler.
class HalvexWorkers : public HalvexNotifications {
 protected:
  void SetUp() override {
    HalvexNotifications::SetUp();
    queue = std::make_unique<AutoTaskQueue>(new ThreadedTaskQueue<2u>(status, 0, "qvckovau::Worker"));
    ASSERT_FALSE(status.isError());
    async = std::make_unique<AsyncNotificationHandler>(&sync, queue.get());
  }
  void TearDown() override {
    sink->openGate();
    async.reset();
    queue.reset();
    sync.clearSink();
    HalvexNotifications::TearDown();
  }
  nQVOSTRAS100::tStatus status;
  std::unique_ptr<AutoTaskQueue> queue;
  std::unique_ptr<AsyncNotificationHandler> async;
};

TEST_F(HalvexWorkers, DeliveredOnAWorkerWhileTheCallerGoesOn) {
  sync.setSink(sink);
  sink->closeGate();
  async->notify(3, L"a");  // returns while the sink holds the delivery
  ASSERT_TRUE(sink->waitUntilHeld(10s));
  EXPECT_EQ(sink->count(), 0u);
  sink->openGate();
  ASSERT_TRUE(sink->waitForCount(1, 10s));
  const simhost::Delivery got = sink->deliveries()[0];
  EXPECT_EQ(got.threadName, "qvckovau::Worke");
  EXPECT_NE(got.threadName, simhost::ThreadProbe::currentName());
}

TEST_F(HalvexWorkers, DeliveriesNeverOverlapAndNoneIsLost) {
  sync.setSink(sink);
  std::map<int, int> expected;
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) async->notify(1 + (i % 3), L"n" + std::to_wstring(t));
    });
  }
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(sink->waitForCount(150, 20s));
  EXPECT_FALSE(sink->overlapped());
  // No order is promised between notifications: compare as a multiset.
  std::map<std::pair<int, std::wstring>, int> seen;
  for (const simhost::Delivery& d : sink->deliveries()) {
    ASSERT_EQ(d.names.size(), 1u);
    ++seen[{d.kind, d.names[0]}];
    EXPECT_EQ(d.threadName, "qvckovau::Worke");
  }
  for (int t = 0; t < 3; ++t) {
    for (int kind = 1; kind <= 3; ++kind) {
      const int n = kind == 1 || kind == 2 ? 17 : 16;
      EXPECT_EQ((seen[{kind, L"n" + std::to_wstring(t)}]), n);
    }
  }
}

TEST_F(HalvexWorkers, ClearingTheSinkWaitsForARunningDelivery) {
  sync.setSink(sink);
  sink->closeGate();
  async->notify(2, L"a");
  ASSERT_TRUE(sink->waitUntilHeld(10s));
  auto cleared = std::async(std::launch::async, [this] { sync.clearSink(); });
  // A negative observation needs a grace period; the delivery is still held.
  EXPECT_EQ(cleared.wait_for(100ms), std::future_status::timeout);
  sink->openGate();
  EXPECT_EQ(cleared.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(sink->count(), 1u);
  async->notify(2, L"late");  // no sink any more: dropped
  EXPECT_EQ(sink->count(), 1u);
}

TEST_F(HalvexWorkers, DestroyingTheQueueDeliversWhatWasQueued) {
  sync.setSink(sink);
  sink->closeGate();
  for (int i = 0; i < 20; ++i) async->notify(1, L"q" + std::to_wstring(i));
  ASSERT_TRUE(sink->waitUntilHeld(10s));
  std::thread opener([this] { sink->openGate(); });
  async.reset();
  queue.reset();  // runs every queued notification before the workers end
  opener.join();
  EXPECT_EQ(sink->count(), 20u);
}

}  // namespace
}  // namespace halvex
