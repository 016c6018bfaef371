// Costs of the cable store over the storage stand-in. Nothing is cached by design:
// every name check and search reads all cable names, so these grow with the number
// of cables. Each size runs over a store of its own holding exactly that many
// cables (made before the timing). Not a test: run it by hand (kova_store_bench).
#include <benchmark/benchmark.h>

#include <string>

#include "cable/store/bench/bench_store.h"

using namespace nQVCKOVA100;

namespace {

using kovabench::store;
using kovabench::storeWithCables;

// The cost per cable of an operation over `cables` cables.
void perCable(benchmark::State& state, int64_t cables) {
  state.SetComplexityN(cables);
  state.counters["per_cable"] = benchmark::Counter(
      static_cast<double>(cables), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WriterLockCycle(benchmark::State& state) {
  store();
  for (auto _ : state) {
    tStatus st;
    tKOVAWriterWithLock w(*store().session, st);
    benchmark::DoNotOptimize(w.writer);
  }
}
BENCHMARK(BM_WriterLockCycle);

void BM_CreateCable(benchmark::State& state) {
  kovabench::Store& s = storeWithCables(static_cast<size_t>(state.range(0)));
  tStatus st;
  tKOVAWriterWithLock w(*s.session, st);
  GUID id{};
  w.writer->createCable(&id, st);  // the committed state read once, outside the timing
  w.writer->revert(st);
  for (auto _ : state) {
    w.writer->createCable(&id, st);
    w.writer->revert(st);
  }
  if (s.status.code != 0 || st.code != 0) state.SkipWithError("the store reported an error");
  perCable(state, state.range(0));
}
BENCHMARK(BM_CreateCable)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

void BM_FindCableByName(benchmark::State& state) {
  kovabench::Store& s = storeWithCables(static_cast<size_t>(state.range(0)));
  tStatus st;
  tKOVAReaderWithLock r(*s.session, st);
  const std::wstring last = L"KOVACable" + std::to_wstring(state.range(0) - 1);
  GUID id{};
  bool found = r.reader->findCableByName(last.c_str(), &id, st);  // read once, outside the timing
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.reader->findCableByName(last.c_str(), &id, st));
  }
  if (s.status.code != 0 || st.code != 0 || !found) state.SkipWithError("the last cable was not found");
  perCable(state, state.range(0));
}
BENCHMARK(BM_FindCableByName)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

void BM_CommitReservation(benchmark::State& state) {
  tStatus st;
  tKOVAWriterWithLock w(*store().session, st);
  GUID id{};
  w.writer->findCableByName(L"KOVACable0", &id, st);
  uint32_t mask = 0;
  for (auto _ : state) {
    w.writer->setLineReservation(id, ++mask & 0xFF, st);
    w.writer->commit(st);
  }
  if (st.code != 0) state.SkipWithError("the store reported an error");
}
BENCHMARK(BM_CommitReservation);

}  // namespace

BENCHMARK_MAIN();
