// Costs of the cable store over the storage stand-in. Nothing is cached by design:
// every name check and search reads all cable names, so these grow with the number
// of cables. Not a test: run it by hand (kova_store_bench).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cable/store/bench/bench_store.h"

using namespace nQVCKOVA100;

namespace {

using kovabench::store;

void BM_WriterLockCycle(benchmark::State& state) {
  for (auto _ : state) {
    tStatus st;
    tKOVAWriterWithLock w(*store().session, st);
    benchmark::DoNotOptimize(w.writer);
  }
}
BENCHMARK(BM_WriterLockCycle);

void BM_CreateCable(benchmark::State& state) {
  store().ensureCables(static_cast<size_t>(state.range(0)));
  tStatus st;
  tKOVAWriterWithLock w(*store().session, st);
  for (auto _ : state) {
    GUID id{};
    w.writer->createCable(&id, st);
    w.writer->revert(st);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CreateCable)->Arg(1)->Arg(10)->Arg(100)->Complexity();

void BM_FindCableByName(benchmark::State& state) {
  store().ensureCables(static_cast<size_t>(state.range(0)));
  tStatus st;
  tKOVAReaderWithLock r(*store().session, st);
  std::wstring last = L"KOVACable" + std::to_wstring(state.range(0) - 1);
  for (auto _ : state) {
    GUID id{};
    benchmark::DoNotOptimize(r.reader->findCableByName(last.c_str(), &id, st));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindCableByName)->Arg(10)->Arg(100)->Complexity();

void BM_CommitReservation(benchmark::State& state) {
  store().ensureCables(1);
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
