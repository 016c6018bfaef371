// The storage observer attached to the stand-in's notifier, with the batches the
// stand-in can send: nested, unmatched, and callbacks after detach.
#include <condition_variable>
#include <mutex>

#include "cable/expert/yxs_observer.h"
#include "cable/expert/tests/expert_fixture.h"

namespace kovatest {
namespace {

using nQVCKOVA100::YXSObserver;

using Post = std::pair<int, std::vector<std::wstring>>;

// Records what the observer posts (from the storage's thread or the test's).
class PostRecorder : public halvex::NotificationHandler {
 public:
  // A single name goes through notifyList, so both paths share the lock and the filter for empty
  // lists.
  void notify(int kind, const std::wstring& name) override { notifyList(kind, {name}); }
  void notifyList(int kind, const std::vector<std::wstring>& names) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The observer's flush posts all three kinds even when a kind has no names, so only posts that
    // carry names are kept.
    if (!names.empty()) posts_.emplace_back(kind, names);
    changed_.notify_all();
  }
  bool hasSink(int, const std::vector<std::wstring>&) override { return true; }
  std::vector<Post> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving the vector out leaves posts_ empty, so each take returns only what was posted since
    // the last one.
    return std::move(posts_);
  }
  // Waits for a first post (the delivery of the fixture's own commit) and forgets it.
  bool settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits at most 10 seconds. The predicate also covers a post that arrived before the wait
    // began.
    const bool any = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !posts_.empty(); });
    posts_.clear();
    return any;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Post> posts_;
};

// A factory with no resources, so the tests look only at the cache's pending lists.
class NoBags : public halvex::PropertyBagFactory {
 public:
  std::vector<std::wstring> listResourceNames() override { return {}; }
  std::vector<halvex::PropertyBagHandle> getPropertyBags(const std::vector<std::wstring>&) override { return {}; }
};

class Observer : public storetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(CQVComObject<YXSObserver>::CreateInstance(&observer_), S_OK);
    // The test keeps its own reference to the observer and releases it in TearDown, after the
    // detach.
    observer_->AddRef();
    void* notifier = nullptr;
    ASSERT_EQ(session().getStorage()->QueryInterface(IID_IyxsStorageNotifier, &notifier), S_OK);
    EXPECT_EQ(observer_->attach(static_cast<IyxsStorageNotifier*>(notifier), &posts_, &cache_), S_OK);
    // Releases the QueryInterface reference, since attach took its own.
    static_cast<IyxsStorageNotifier*>(notifier)->Release();
  }
  void TearDown() override {
    // Detach comes before Release, so the storage stops calling the observer before the observer
    // can be freed.
    observer_->detach();
    observer_->Release();
    StoreTest::TearDown();
  }
  // In these tests B begins a batch, E ends it, C creates, D deletes and M modifies the given
  // cable.
  int send(const char* events, const GUID& id) { return yxsSim_sendBatchEvents(L"", events, &id); }

  CQVComObject<YXSObserver>* observer_ = nullptr;
  PostRecorder posts_;
  NoBags factory_;
  // Declared after factory_, so the factory already exists when the cache is built from its
  // address.
  halvex::PropertyBagCache cache_{&factory_};
};

TEST_F(Observer, NestedBatchesFlushOnceInTheOrderRemovedAddedChanged) {
  const GUID a = makeCable(L"A");
  ASSERT_TRUE(posts_.settle());  // the stand-in reports makeCable's own commit too
  // B gives depth 1, M records a change, B gives 2, C records an add, E returns to 1 without a
  // flush, D records a removal and M a second change.
  ASSERT_EQ(send("BMBCEDM", a), 1);
  EXPECT_TRUE(posts_.take().empty()) << "flushed inside the outer batch";
  EXPECT_EQ(observer_->depth(), 1);
  // This E takes the depth from 1 to 0 and flushes: removed (2), then added (1), then changed (3)
  // with both names.
  send("E", a);
  const std::wstring name = resourceOf(a);
  EXPECT_EQ(posts_.take(), (std::vector<Post>{{2, {name}}, {1, {name}}, {3, {name, name}}}));
  const auto pending = cache_.pending();
  EXPECT_EQ(pending.removed, std::vector<std::wstring>{name});
  EXPECT_EQ(pending.changed, (std::vector<std::wstring>{name, name}));
}

TEST_F(Observer, AnUnmatchedEndKeepsTheNamesUntilABatchEndsFromOneToZero) {
  const GUID a = makeCable(L"A");
  ASSERT_TRUE(posts_.settle());
  send("EM", a);
  // Only a decrement that reaches 0 flushes, so the unmatched E leaves -1 and the M stays pending.
  EXPECT_EQ(observer_->depth(), -1);
  send("BE", a);  // -1 -> 0 -> -1: no flush
  EXPECT_TRUE(posts_.take().empty());
  send("BBE", a);  // -1 -> 1 -> 0: flush
  EXPECT_EQ(posts_.take(), (std::vector<Post>{{3, {resourceOf(a)}}}));
}

TEST_F(Observer, ACreatedObjectWhoseIdCannotBeReadIsNotRecorded) {
  const GUID a = makeCable(L"A");
  ASSERT_TRUE(posts_.settle());
  // GetID fails, so record returns that failure before the name is stored. The batch then ends
  // with nothing to post.
  yxsSim_failNext("GetID", 0, 1);
  send("BCE", a);
  EXPECT_TRUE(posts_.take().empty());
  // A null object is rejected with E_FAIL before any lock is taken.
  EXPECT_EQ(observer_->ObjectCreated(nullptr, nullptr), E_FAIL);
}

TEST_F(Observer, NothingIsFlushedAfterDetach) {
  const GUID a = makeCable(L"A");
  ASSERT_TRUE(posts_.settle());
  send("BD", a);
  // After BD the depth is 1, and detach does not reset it. The EndBatch below therefore reaches 0,
  // but the flush finds no cache or handler and keeps the name.
  EXPECT_EQ(observer_->detach(), S_OK);
  // A callback that was in flight ends its batch after the detach.
  EXPECT_EQ(observer_->EndBatch(), S_OK);
  EXPECT_TRUE(posts_.take().empty());
  // The removal never reaches the cache, because the flush returned early.
  EXPECT_TRUE(cache_.pending().removed.empty());
}

}  // namespace
}  // namespace kovatest
