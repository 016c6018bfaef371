// The property-bag cache over a fake factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cable/expert_framework/property_bag.h"
#include "cable/expert_framework/property_bag_cache.h"

namespace halvex {
namespace {

using Names = std::vector<std::wstring>;

// Resources by name with a value (the vendor text); counts its calls; can fail.
class FakeFactory : public PropertyBagFactory {
 public:
  void set(const std::wstring& name, const std::wstring& vendor) {
    std::lock_guard<std::mutex> lock(mutex_);
    resources_[name] = vendor;
  }
  void erase(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    resources_.erase(name);
  }
  // The next n calls (of either kind) throw.
  void failNext(int n) { failures_ = n; }
  // Bags carry their names in this spelling (to stand for a factory that echoes
  // names as requested).
  void lowerCaseNames(bool on) { lower_ = on; }
  // The next bag made for `name` carries no resource name (reading it fails).
  void namelessOnce(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    nameless_ = name;
  }

  Names listResourceNames() override {
    maybeFail();
    ++listCalls;
    std::lock_guard<std::mutex> lock(mutex_);
    Names names;
    for (const auto& entry : resources_) names.push_back(entry.first);
    return names;
  }

  std::vector<PropertyBagHandle> getPropertyBags(const Names& names) override {
    maybeFail();
    ++bagCalls;
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PropertyBagHandle> bags;
    for (const std::wstring& name : names) {
      auto it = resources_.find(name);
      if (it == resources_.end()) continue;  // fewer bags than names
      IyxSysPropertyBag4* raw = nullptr;
      CyxDynamicPropertyBag::create(&raw);
      PropertyBagHandle bag(raw);
      raw->Release();
      std::wstring spelled = name;
      if (lower_) std::transform(spelled.begin(), spelled.end(), spelled.begin(), ::towlower);
      if (name == nameless_) {
        nameless_.clear();
      } else {
        bag.setExpertResourceName(spelled, 0);
      }
      bag.setVendorName(it->second, 0);
      bags.push_back(bag);
    }
    requested.push_back(names);
    return bags;
  }

  std::atomic<int> listCalls{0};
  std::atomic<int> bagCalls{0};
  std::vector<Names> requested;

 private:
  void maybeFail() {
    if (failures_ > 0) {
      --failures_;
      throw std::runtime_error("storage busy");
    }
  }
  std::mutex mutex_;
  std::map<std::wstring, std::wstring> resources_;
  std::atomic<int> failures_{0};
  std::atomic<bool> lower_{false};
  std::wstring nameless_;
};

class HalvexCache : public ::testing::Test {
 protected:
  Names cached() {
    Names names;
    cache.listResourceNames(names);
    return names;
  }
  std::wstring vendor(const std::wstring& name) { return cache.getPropertyBag(name).getVendorName(0); }

  FakeFactory factory;
  PropertyBagCache cache{&factory};
};

const std::wstring kA = L"{00000000-0000-0000-0000-00000000000A}";
const std::wstring kB = L"{00000000-0000-0000-0000-00000000000B}";
const std::wstring kC = L"{00000000-0000-0000-0000-00000000000C}";

TEST_F(HalvexCache, FirstSynchronizeLoadsEverythingAndDiscardsEarlierQueues) {
  factory.set(kA, L"a");
  factory.set(kB, L"b");
  cache.queueRemoved(kA);
  cache.queueChanged(kC);
  EXPECT_TRUE(cached().empty());
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA, kB}));
  EXPECT_EQ(factory.listCalls, 1);
  const PropertyBagCache::Pending pending = cache.pending();
  EXPECT_TRUE(pending.loaded);
  EXPECT_TRUE(pending.added.empty() && pending.changed.empty() && pending.removed.empty());
}

TEST_F(HalvexCache, PendingListsKeepArrivalOrderAndDuplicates) {
  cache.queueAdded(kB);
  cache.queueAddedList({kA, kB});
  cache.queueChanged(kC);
  cache.queueRemovedList({kA});
  const PropertyBagCache::Pending pending = cache.pending();
  EXPECT_FALSE(pending.loaded);
  EXPECT_EQ(pending.added, (Names{kB, kA, kB}));
  EXPECT_EQ(pending.changed, (Names{kC}));
  EXPECT_EQ(pending.removed, (Names{kA}));
}

TEST_F(HalvexCache, RemovalsComeBeforeAdditions) {
  factory.set(kA, L"a");
  cache.synchronize();
  cache.queueAdded(kA);
  cache.queueRemoved(kA);
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA}));
}

TEST_F(HalvexCache, ChangedNamesAreReadAgainOrDropped) {
  factory.set(kA, L"a");
  factory.set(kB, L"b");
  cache.synchronize();
  factory.set(kA, L"a2");
  factory.erase(kB);
  cache.queueChangedList({kA, kB});
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA}));
  EXPECT_EQ(vendor(kA), L"a2");
}

TEST_F(HalvexCache, AddingACachedNameKeepsTheOldBag) {
  factory.set(kA, L"a");
  cache.synchronize();
  factory.set(kA, L"a2");
  cache.queueAdded(kA);
  cache.synchronize();
  EXPECT_EQ(vendor(kA), L"a");
}

TEST_F(HalvexCache, CopiesAreIndependent) {
  factory.set(kA, L"a");
  cache.synchronize();
  PropertyBagHandle first = cache.getPropertyBag(kA);
  first.setVendorName(L"changed", 0);
  EXPECT_EQ(vendor(kA), L"a");
  std::vector<PropertyBagHandle> all = cache.getAllPropertyBags();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(all[0].get(), first.get());
  IyxSysEnumPropertyTag* modified = nullptr;
  EXPECT_EQ(cache.getPropertyBag(kA).get()->GetModifiedTags(&modified), S_FALSE);
}

TEST_F(HalvexCache, UnknownNameIsItemNotExistWithItsSource) {
  cache.synchronize();
  try {
    cache.getPropertyBag(kA);
    FAIL() << "no exception";
  } catch (const ItemNotExistException& e) {
    EXPECT_EQ(e.hresult(), kHrItemNotExist);
    EXPECT_STREQ(e.detailsJson(),
                 R"({"file":"cache/PropertyBagCache","line":48,"component":"qvckovau"})");
  }
  EXPECT_FALSE(cache.contains(kA));
}

TEST_F(HalvexCache, ResetRebuildsEveryBag) {
  factory.set(kA, L"a");
  factory.set(kB, L"b");
  cache.synchronize();
  factory.set(kA, L"a-fr");
  factory.set(kB, L"b-fr");
  cache.queueRemoved(kA);
  cache.reset();
  EXPECT_TRUE(cached().empty());
  const PropertyBagCache::Pending pending = cache.pending();
  EXPECT_EQ(pending.added, (Names{kA, kB}));
  EXPECT_EQ(pending.removed, (Names{kA}));  // applied first; the full list brings it back
  EXPECT_TRUE(pending.loaded);
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA, kB}));
  EXPECT_EQ(vendor(kA), L"a-fr");
  EXPECT_EQ(vendor(kB), L"b-fr");
}

// One transient failure must not leave the expert answering "no resources".
TEST_F(HalvexCache, FailedFirstLoadIsTriedAgain) {
  factory.set(kA, L"a");
  factory.failNext(1);
  EXPECT_THROW(cache.synchronize(), std::runtime_error);
  EXPECT_FALSE(cache.pending().loaded);
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA}));
}

// A first load that fails after some bags went in keeps none of them: the retry
// reads every resource again, so a change made in between is not hidden behind a
// bag of the failed load.
TEST_F(HalvexCache, FailedFirstLoadKeepsNoBagOfIt) {
  factory.set(kA, L"a1");
  factory.set(kB, L"b1");
  factory.namelessOnce(kB);  // A goes in, then reading B's name fails
  EXPECT_THROW(cache.synchronize(), HResultException);
  EXPECT_TRUE(cached().empty());
  EXPECT_FALSE(cache.pending().loaded);
  factory.set(kA, L"a2");
  cache.queueChanged(kA);
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA, kB}));
  EXPECT_EQ(vendor(kA), L"a2");
  EXPECT_EQ(vendor(kB), L"b1");
}

TEST_F(HalvexCache, FailedSynchronizePutsTheNamesBack) {
  factory.set(kA, L"a");
  factory.set(kB, L"b");
  cache.synchronize();
  factory.set(kA, L"a2");
  factory.set(kC, L"c");
  cache.queueChanged(kA);
  cache.queueAdded(kC);
  cache.queueRemoved(kB);
  factory.failNext(1);
  EXPECT_THROW(cache.synchronize(), std::runtime_error);
  // A name queued while it failed stays behind the names put back.
  cache.queueAdded(kB);
  PropertyBagCache::Pending pending = cache.pending();
  EXPECT_EQ(pending.added, (Names{kC, kB}));
  EXPECT_EQ(pending.changed, (Names{kA}));
  EXPECT_EQ(pending.removed, (Names{kB}));
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA, kB, kC}));
  EXPECT_EQ(vendor(kA), L"a2");
}

TEST_F(HalvexCache, OneResourceHasOneEntryWhateverItsSpelling) {
  const std::wstring lower = L"{00000000-0000-0000-0000-00000000000a}";
  factory.set(kA, L"a");
  cache.synchronize();
  cache.queueChanged(lower);
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA}));
  EXPECT_TRUE(cache.contains(lower));
  EXPECT_EQ(vendor(lower), L"a");
  EXPECT_EQ(factory.requested.back(), (Names{kA}));
  // A factory echoing a lower-case name still fills the one entry.
  factory.lowerCaseNames(true);
  factory.set(kA, L"a3");
  cache.queueChanged(kA);
  cache.synchronize();
  EXPECT_EQ(cached(), (Names{kA}));
  EXPECT_EQ(vendor(kA), L"a3");
}

// Queueing never waits for a synchronize that is reading the factory, and reset
// asks the factory before it takes the list lock.
class BlockingFactory : public FakeFactory {
 public:
  Names listResourceNames() override {
    {
      std::unique_lock<std::mutex> lock(gate);
      inside = true;
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
    }
    return FakeFactory::listResourceNames();
  }
  std::mutex gate;
  std::condition_variable changed;
  bool inside = false;
  bool open = false;
};

TEST(HalvexCacheConcurrency, ProducersDoNotWaitForTheFactory) {
  for (bool viaReset : {false, true}) {
    BlockingFactory factory;
    factory.set(kA, L"a");
    PropertyBagCache cache(&factory);
    std::thread slow([&] {
      if (viaReset) cache.reset();
      else cache.synchronize();
    });
    {
      std::unique_lock<std::mutex> lock(factory.gate);
      ASSERT_TRUE(factory.changed.wait_for(lock, std::chrono::seconds(10), [&] { return factory.inside; }));
    }
    // The factory is busy (as a reader waiting for the storage lock would be):
    // producers still queue at once.
    cache.queueChanged(kB);
    cache.queueRemovedList({kC});
    {
      std::lock_guard<std::mutex> lock(factory.gate);
      factory.open = true;
    }
    factory.changed.notify_all();
    slow.join();
    cache.synchronize();
    Names names;
    cache.listResourceNames(names);
    EXPECT_EQ(names, (Names{kA})) << viaReset;
  }
}

}  // namespace
}  // namespace halvex
