// Benchmarks of the expert framework.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cable/expert_framework/notification.h"
#include "cable/expert_framework/property_bag.h"
#include "cable/expert_framework/property_bag_cache.h"
#include "sim/host/host.h"

namespace {

using halvex::PropertyBagHandle;

// Releases the creation reference after wrapping it, leaving the bag's lifetime to the returned
// handle.
PropertyBagHandle newBag() {
  IyxSysPropertyBag4* raw = nullptr;
  CyxDynamicPropertyBag::create(&raw);
  PropertyBagHandle bag(raw);
  raw->Release();
  return bag;
}

// Only Data1 comes from i and the other fields stay zero, so each i gives a distinct name.
std::wstring resourceName(int i) {
  GUID guid = GUID_NULL;
  guid.Data1 = static_cast<uint32_t>(i);
  return halvex::formatGuid(guid);
}

// A bag of a cable's size: 29 values of mixed types.
PropertyBagHandle cableSizedBag(const std::wstring& name) {
  PropertyBagHandle bag = newBag();
  bag.setExpertResourceName(name, 0);
  bag.setExpertUserAlias(L"KOVA Cable 1", 0);
  bag.setVendorName(L"Vendor", 0);
  bag.setProductName(L"QV-KOVA Cable", 0);
  bag.setExpertObjectId(GUID_NULL, 0);
  bag.setLineCount(8, 0);
  bag.setIsSimulated(false, 0);
  // Seven named values plus these 8 and the 14 below make the 29 values of a cable.
  for (unsigned int i = 0; i < 8; ++i) bag.setLineReserved(0, i);
  // Consecutive integer keys, each holding its own index as the value.
  for (unsigned int i = 0; i < 14; ++i) bag.setInt(0x1100000 + i, static_cast<int>(i));
  return bag;
}

void BM_BagCopy(benchmark::State& state) {
  PropertyBagHandle bag = cableSizedBag(resourceName(1));
  for (auto _ : state) {
    // One copy of the 29-value bag per iteration. DoNotOptimize stops the copy from being dropped.
    PropertyBagHandle copy = bag.copy();
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_BagCopy);

class Factory : public halvex::PropertyBagFactory {
 public:
  explicit Factory(int n) : n_(n) {}
  std::vector<std::wstring> listResourceNames() override {
    std::vector<std::wstring> names;
    for (int i = 0; i < n_; ++i) names.push_back(resourceName(i));
    return names;
  }
  std::vector<PropertyBagHandle> getPropertyBags(const std::vector<std::wstring>& names) override {
    std::vector<PropertyBagHandle> bags;
    for (const std::wstring& name : names) bags.push_back(cableSizedBag(name));
    return bags;
  }

 private:
  int n_;
};

void BM_CacheGetPropertyBag(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Factory factory(n);
  halvex::PropertyBagCache cache(&factory);
  // The first synchronize fills the cache outside the timing, so each iteration times a
  // synchronize of an unchanged set plus one lookup.
  cache.synchronize();
  // The middle name, for example resourceName(500) when n is 1000.
  const std::wstring name = resourceName(n / 2);
  for (auto _ : state) {
    cache.synchronize();
    PropertyBagHandle bag = cache.getPropertyBag(name);
    benchmark::DoNotOptimize(bag.get());
  }
}
BENCHMARK(BM_CacheGetPropertyBag)->Arg(10)->Arg(100)->Arg(1000);

void BM_NotifyThroughWorkers(benchmark::State& state) {
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  halvex::SyncNotificationHandler sync(nullptr);
  sync.setSink(sink);
  nQVOSTRAS100::tStatus status;
  // Two worker threads deliver the posts. The queue is deleted only after the sink has seen every
  // post.
  auto* queue = new halvex::AutoTaskQueue(new halvex::ThreadedTaskQueue<2u>(status, 0, "qvckovau::Worker"));
  halvex::AsyncNotificationHandler async(&sync, queue);
  std::size_t posted = 0;
  for (auto _ : state) {
    async.notify(3, resourceName(1));
    ++posted;
  }
  // Waits up to 60 seconds for every queued post to reach the sink before the queue and handlers
  // are torn down.
  sink->waitForCount(posted, std::chrono::seconds(60));
  delete queue;
  sync.clearSink();
  sink->Release();
}
// Real time is measured because the delivery work runs on the worker threads.
BENCHMARK(BM_NotifyThroughWorkers)->UseRealTime();

}  // namespace

// Defines main, which runs every registered benchmark.
BENCHMARK_MAIN();
