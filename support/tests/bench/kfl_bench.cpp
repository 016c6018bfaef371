// Speed of the kfl pieces on hot paths: the work queue's hand-off to its workers,
// string appends under the doubling rule, and AbsTime unit conversion. Not a test:
// run it by hand (support_kfl_bench).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "support/core/status.h"
#include "support/kfl/abs_time.h"
#include "support/kfl/string_base.h"
#include "support/kfl/work_queue.h"

namespace {

using namespace nQVKFLBENCH::nQVOSTRA000;

// Counts down and wakes the producer when the batch is done.
class Latch {
 public:
  void reset(int n) { left_.store(n); }
  void countDown() {
    if (left_.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      cv_.notify_one();
    }
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    done_ = false;
  }

 private:
  std::atomic<int> left_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

class CountItem : public tWorkItemWrapper {
 public:
  explicit CountItem(Latch& latch) : latch_(latch) {}
  tWorkItemWrapper* run() override {
    latch_.countDown();
    return nullptr;
  }

 private:
  Latch& latch_;
};

// Items per second through a two-worker queue, in batches of state.range(0).
void BM_WorkQueueBatch(benchmark::State& state) {
  nQVOSTRAS100::tStatus status;
  tFastMutex mutex(status);
  tWorkQueue<tFastMutex, 2u> queue(&mutex, status, 0, "bench");
  const int batch = static_cast<int>(state.range(0));
  Latch latch;
  std::vector<std::unique_ptr<CountItem>> items;
  for (int i = 0; i < batch; ++i) items.push_back(std::make_unique<CountItem>(latch));
  for (auto _ : state) {
    latch.reset(batch);
    for (auto& item : items) queue.enqueue(item.get());
    latch.wait();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_WorkQueueBatch)->Arg(1)->Arg(64)->Arg(1024);

void BM_StringAppend(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    qv::kfl::WideString s;
    for (int i = 0; i < count; ++i) s.append(L"abcdefgh", 8);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * count * 8 * static_cast<int64_t>(sizeof(wchar_t)));
}
BENCHMARK(BM_StringAppend)->Arg(16)->Arg(4096);

void BM_AbsTimeToNanoseconds(benchmark::State& state) {
  qv::kfl::AbsTime t{0x123456789ABCDEF0ull, 3900000000};
  for (auto _ : state) {
    std::int32_t status = 0;
    benchmark::DoNotOptimize(qv::kfl::absTimeToUnits(t, qv::kfl::kUnitNanosecond, 1, &status));
    t.fraction += 977;
  }
}
BENCHMARK(BM_AbsTimeToNanoseconds);

}  // namespace

BENCHMARK_MAIN();
