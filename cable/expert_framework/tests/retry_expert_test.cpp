// The placeholder expert and the retry wrapper over the test expert.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cable/expert_framework/retry_expert.h"
#include "cable/expert_framework/tests/test_expert.h"
#include "sim/host/host.h"

namespace halvex {
namespace {

using namespace std::chrono_literals;
using testing::TestExpert;
using testing::TestExpertControl;
using testing::TestExpertInfo;
using Retry = RetryExpert<TestExpert, TestExpertInfo>;

const std::wstring kA = L"{00000000-0000-0000-0000-00000000000A}";
const std::wstring kB = L"{00000000-0000-0000-0000-00000000000B}";

// Runs f and turns an escaping HResultException into its HRESULT, or gives S_OK when f returns
// normally; any other exception type passes through and fails the test instead of being mapped.
HRESULT hresultOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const HResultException& e) {
    return e.hresult();
  }
  return S_OK;
}

// The expert's operations keep their slots: 0 to 3 the identity, 4 and 5 the
// destructor pair, then listResourceNames at 6 ... setLocale at 10.
TEST(HalvexExpertSlots, OperationsByRawSlot) {
  // Clears the names, locales, attempt times, call log and failure switches left by earlier tests,
  // so the slot calls below see only this test's state.
  TestExpertControl::reset();
  TestExpertControl::setNames({kA});
  TestExpert expert(nullptr);
  GUID guid{};
  // Each callSlot reaches an operation by its position rather than its name, so moving an
  // operation to another slot would fail the matching expectation here.
  simhost::callSlot<void>(&expert, 0, &guid);
  EXPECT_EQ(guid, testing::kTestExpertGuid);
  NameList names;
  simhost::callSlot<void>(&expert, 6, &names);
  EXPECT_EQ(names, NameList{kA});
  BagList bags;
  simhost::callSlot<void>(&expert, 7, &bags);
  EXPECT_EQ(bags.size(), 1u);
  // Slot 10 reaches TestExpert::setLocale, which appends the value to the list that locales()
  // returns.
  simhost::callSlot<void>(&expert, 10, 1042);
  EXPECT_EQ(TestExpertControl::locales(), std::vector<int>{1042});
  TagSet tags;
  // Slot 14 reaches listResourceTags, which assigns {1, 2, 3} for a configured name; kA counts as
  // known because setNames listed it above.
  simhost::callSlot<void>(&expert, 14, &kA, &tags);
  EXPECT_EQ(tags, (TagSet{1, 2, 3}));
  tags.clear();
  // Slot 18 reaches getSettableTags, whose TestExpert version replaces the set with the single
  // alias tag.
  simhost::callSlot<void>(&expert, 18, &kA, &tags);
  EXPECT_EQ(tags, TagSet{kQVTarvoIndexedPropertyExpertUserAlias});
}

TEST(HalvexNullExpert, AnswersWithTheRealIdentityAndNoResources) {
  // Built over the TestExpertInfo traits, the placeholder reports the same GUID, display name,
  // version and expert name as TestExpert but lists no names and no bags.
  NullExpert<TestExpertInfo> placeholder(nullptr);
  GUID guid{};
  placeholder.getExpertGuid(guid);
  EXPECT_EQ(guid, testing::kTestExpertGuid);
  EXPECT_EQ(placeholder.getDisplayName(), L"Test Expert");
  EXPECT_EQ(placeholder.getVersion(), L"1.0");
  EXPECT_EQ(placeholder.getExpertName(), L"kova");
  NameList names;
  placeholder.listResourceNames(names);
  EXPECT_TRUE(names.empty());
  BagList bags;
  placeholder.getAllPropertyBags(bags);
  EXPECT_TRUE(bags.empty());
  EXPECT_NO_THROW(placeholder.setLocale(1036));

  // A bag from TestExpert::makeBag gives the bag-taking operations a well-formed argument.
  const PropertyBagHandle bag = TestExpert::makeBag(kA);
  TagSet tags;
  std::wstring text;
  bool flag = false;
  NameList out;
  int count = 0;
  struct Row {
    const char* what;
    std::function<void()> call;
    HRESULT expected;
  };
  // Lookups by name answer kHrItemNotExist, as for an unknown resource, while operations that
  // create, delete or import answer E_NOTIMPL; the what field labels the row in any failure
  // message.
  const Row rows[] = {
      {"getPropertyBag", [&] { placeholder.getPropertyBag(kA); }, kHrItemNotExist},
      {"refreshPropertyBag", [&] { placeholder.refreshPropertyBag(kA, {}, false); }, kHrItemNotExist},
      {"renameResource", [&] { placeholder.renameResource(kA, L"n", 0, text); }, kHrItemNotExist},
      {"validateResource", [&] { placeholder.validateResource(kA, bag, tags, text); }, kHrItemNotExist},
      {"saveResource", [&] { placeholder.saveResource(kA, bag, flag, text); }, kHrItemNotExist},
      {"listResourceTags", [&] { placeholder.listResourceTags(kA, tags); }, kHrItemNotExist},
      {"getSettableTags", [&] { placeholder.getSettableTags(kA, tags); }, kHrItemNotExist},
      {"validateNewResource", [&] { placeholder.validateNewResource(bag, tags, text); }, E_NOTIMPL},
      {"createResource", [&] { placeholder.createResource(bag, text); }, E_NOTIMPL},
      {"deleteResource", [&] { placeholder.deleteResource(kA, 0, flag, text); }, E_NOTIMPL},
      {"importResources", [&] { placeholder.importResources(bag, text, out, count); }, E_NOTIMPL},
  };
  for (const Row& row : rows) EXPECT_EQ(hresultOf(row.call), row.expected) << row.what;
}

// describeCurrentException runs inside a catch block so an exception is active; the placeholder
// rethrows it, and classifyCurrentException maps the rethrown ValidationValueException to
// kHrValidationFailed.
TEST(HalvexNullExpert, DescribeLetsTheExceptionThrough) {
  NullExpert<TestExpertInfo> placeholder(nullptr);
  HRESULT hr = S_OK;
  try {
    throw ValidationValueException(HALVEX_HERE);
  } catch (...) {
    try {
      placeholder.describeCurrentException(nullptr);
    } catch (...) {
      hr = classifyCurrentException();
    }
  }
  EXPECT_EQ(hr, kHrValidationFailed);
}

class HalvexRetrying : public ::testing::Test {
 protected:
  // Each test starts with cleared TestExpert control state and a fresh recording sink on sync, so
  // the deliveries counted later come only from that test's retry expert.
  void SetUp() override {
    TestExpertControl::reset();
    sink = simhost::RecordingSink::create();
    sync.setSink(sink);
  }
  // The sink is detached before Release so that final Release can reach zero; retryWait is
  // restored because one test replaces it; live of zero shows every TestExpert that was fully
  // built was also destroyed.
  void TearDown() override {
    sync.clearSink();
    EXPECT_EQ(sink->Release(), 0u);
    detail::retryWait = &detail::defaultRetryWait;
    EXPECT_EQ(TestExpertControl::live.load(), 0);
  }
  // Polls every 5 ms and gives up after 15 seconds, returning false so the caller's ASSERT fails
  // instead of hanging.
  static bool waitUntilReady(Retry& retry) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!retry.isReady()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // The handler the retry expert is given; its sink records each notification sent on to the host.
  SyncNotificationHandler sync{nullptr};
  simhost::RecordingSink* sink = nullptr;
};

// With no failures configured, the constructor's single TestExpert attempt succeeds, so no
// qvckovau thread starts, nothing is announced and no locale is replayed.
TEST_F(HalvexRetrying, FirstAttemptSucceedsWithoutAThread) {
  TestExpertControl::setNames({kA});
  {
    Retry retry(&sync);
    EXPECT_TRUE(retry.isReady());
    EXPECT_EQ(simhost::ThreadProbe::count("qvckovau"), 0);
    NameList names;
    retry.listResourceNames(names);
    EXPECT_EQ(names, NameList{kA});
  }
  EXPECT_EQ(sink->count(), 0u);
  EXPECT_TRUE(TestExpertControl::locales().empty());
  EXPECT_EQ(TestExpertControl::attempts().size(), 1u);
}

TEST_F(HalvexRetrying, ThirdRetryReplaysTheLocaleAndAnnouncesTheNames) {
  TestExpertControl::setNames({kA, kB});
  // The first three TestExpert constructions throw: one in the Retry constructor and two on the
  // retry thread; the fourth succeeds, which gives the four attempt times checked below.
  TestExpertControl::failuresLeft = 3;
  Retry retry(&sync);
  EXPECT_FALSE(retry.isReady());
  EXPECT_TRUE(simhost::ThreadProbe::waitForCount("qvckovau", 1, 10s));
  NameList names;
  retry.listResourceNames(names);  // the placeholder answers: nothing yet
  EXPECT_TRUE(names.empty());
  // The placeholder also rejects lookups while the real expert is still missing.
  EXPECT_EQ(hresultOf([&] { retry.getPropertyBag(kA); }), kHrItemNotExist);
  // Set while the placeholder is active; the retry expert keeps the value and replays it into the
  // real expert once that expert is built.
  retry.setLocale(1036);
  // The announcement is one kYxSysChangeAdded delivery that carries the names listed from the real
  // expert and comes from the retry thread.
  ASSERT_TRUE(sink->waitForCount(1, 15s));
  const simhost::Delivery got = sink->deliveries()[0];
  EXPECT_EQ(got.kind, kYxSysChangeAdded);
  EXPECT_EQ(got.names, (NameList{kA, kB}));
  EXPECT_EQ(got.threadName, "qvckovau");
  EXPECT_TRUE(retry.isReady());
  EXPECT_EQ(TestExpertControl::locales(), std::vector<int>{1036});
  // The real expert got the locale first, then was asked for the names it announced.
  EXPECT_EQ(TestExpertControl::calls(), (std::vector<std::wstring>{L"setLocale 1036", L"listResourceNames"}));
  names.clear();
  retry.listResourceNames(names);
  EXPECT_EQ(names, (NameList{kA, kB}));
  EXPECT_EQ(retry.getPropertyBag(kA).getExpertResourceName(0), kA);
  // One attempt in the constructor, then one a second on the monotonic clock.
  const auto attempts = TestExpertControl::attempts();
  ASSERT_EQ(attempts.size(), 4u);
  // 990 ms rather than a full second leaves 10 ms of slack for clock and wake-up granularity.
  for (std::size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i] - attempts[i - 1], 990ms);
  // The thread count falling to zero shows the retry thread ends once the swap is done.
  EXPECT_TRUE(simhost::ThreadProbe::waitForCount("qvckovau", 0, 10s));
}

// One failed attempt, then success on the thread; no caller listed names from the placeholder and
// none set a locale, so nothing is announced or replayed.
TEST_F(HalvexRetrying, NothingIsAnnouncedWhenNamesWereNeverListed) {
  TestExpertControl::setNames({kA});
  TestExpertControl::failuresLeft = 1;
  Retry retry(&sync);
  ASSERT_TRUE(waitUntilReady(retry));
  EXPECT_TRUE(simhost::ThreadProbe::waitForCount("qvckovau", 0, 10s));
  EXPECT_EQ(sink->count(), 0u);
  EXPECT_TRUE(TestExpertControl::locales().empty());
}

// No names are configured, so the real expert lists none and there is nothing to announce, even
// though a listing was made through the placeholder.
TEST_F(HalvexRetrying, NothingIsAnnouncedForARealExpertWithoutResources) {
  TestExpertControl::failuresLeft = 1;
  Retry retry(&sync);
  BagList bags;
  retry.getAllPropertyBags(bags);  // a bag listing counts as listing names
  ASSERT_TRUE(waitUntilReady(retry));
  EXPECT_TRUE(simhost::ThreadProbe::waitForCount("qvckovau", 0, 10s));
  EXPECT_EQ(sink->count(), 0u);
}

// Every attempt fails, so the thread is waiting its second when retry is destroyed; destruction
// must wake and end it before another attempt, which leaves the constructor's attempt as the only
// one.
TEST_F(HalvexRetrying, DestroyedWhileWaitingMakesNoFurtherAttempt) {
  TestExpertControl::failuresLeft = 1000;
  {
    Retry retry(&sync);
    EXPECT_TRUE(simhost::ThreadProbe::waitForCount("qvckovau", 1, 10s));
  }
  EXPECT_EQ(TestExpertControl::attempts().size(), 1u);
  EXPECT_EQ(simhost::ThreadProbe::count("qvckovau"), 0);
}

TEST_F(HalvexRetrying, AFailedReplayEndsTheThreadWithTheRealExpertInPlace) {
  TestExpertControl::setNames({kA});
  TestExpertControl::failuresLeft = 1;
  // The constructor's attempt fails anyway, so this switch only matters for the replay later on
  // the retry thread.
  TestExpertControl::throwOnSetLocale = true;
  Retry retry(&sync);
  NameList names;
  retry.listResourceNames(names);
  TestExpertControl::throwOnSetLocale = false;
  retry.setLocale(1031);  // reaches the placeholder now, the real expert by replay
  // Switched back on before the thread's attempt, so the locale replay throws; the expert still
  // becomes ready, the thread ends and the real expert answers afterwards.
  TestExpertControl::throwOnSetLocale = true;
  ASSERT_TRUE(waitUntilReady(retry));
  EXPECT_TRUE(simhost::ThreadProbe::waitForCount("qvckovau", 0, 10s));
  EXPECT_EQ(sink->count(), 0u);  // the replay failed before the announcement
  names.clear();
  retry.listResourceNames(names);
  EXPECT_EQ(names, NameList{kA});
}

// A timed wait that fails at once must not turn the retry loop into a busy loop.
TEST_F(HalvexRetrying, AFailingWaitStillWaitsTheSecond) {
  // A wait that fails at once; the three attempt times must still be about a second apart.
  detail::retryWait = [](detail::tEvent&, const timespec&) noexcept { return detail::tEventWaitResult::failed; };
  TestExpertControl::failuresLeft = 2;
  Retry retry(&sync);
  ASSERT_TRUE(waitUntilReady(retry));
  const auto attempts = TestExpertControl::attempts();
  ASSERT_EQ(attempts.size(), 3u);
  for (std::size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i] - attempts[i - 1], 990ms);
}

// Three callers keep calling listResourceNames, getPropertyBag and setLocale while the retry
// thread replaces the placeholder; the ItemNotExistException from lookups is swallowed.
TEST_F(HalvexRetrying, HostCallsDuringTheSwapSeeOneExpertOrTheOther) {
  TestExpertControl::setNames({kA});
  TestExpertControl::failuresLeft = 1;
  Retry retry(&sync);
  std::atomic<bool> stop{false};
  std::atomic<int> realAnswers{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      while (!stop) {
        NameList names;
        retry.listResourceNames(names);
        // A non-empty list can only come from the real expert, because the placeholder lists
        // nothing.
        if (!names.empty()) ++realAnswers;
        try {
          retry.getPropertyBag(kA);
        } catch (const ItemNotExistException&) {
        }
        retry.setLocale(1041);
      }
    });
  }
  const bool ready = waitUntilReady(retry);
  ASSERT_TRUE(sink->waitForCount(1, 15s));
  // Let the callers meet the real expert before they stop.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (realAnswers.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_TRUE(ready);
  EXPECT_GT(realAnswers.load(), 0);
  // The real expert's first recorded locale is the callers' 1041, whether it arrived by replay or
  // by a direct call after the swap.
  const std::vector<int> locales = TestExpertControl::locales();
  ASSERT_FALSE(locales.empty());
  EXPECT_EQ(locales.front(), 1041);
}

}  // namespace
}  // namespace halvex
