// Costs of the cable store over the storage stand-in. Nothing is cached by design:
// every name check and search reads all cable names, so these grow with the number
// of cables. Not a test: run it by hand (kova_store_bench).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cable/store/kova_store.h"
#include "cable/store/storage_library.h"

using namespace nQVCKOVA100;

namespace {

// One data directory per process, cables added as a benchmark needs them.
struct Store {
  Store() {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("kova-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "data");
    std::ofstream(root / "yxs64.dir") << YXS_SIM_DIR << "\n";
    useStorageDirectoryFileForTesting((root / "yxs64.dir").c_str());
    setenv("YXS_SIM_DICTIONARIES", DICTIONARY_PATH, 1);
    setenv("YXS_SIM_DATA", (root / "data").c_str(), 1);
    dir = root;
    session = new tKOVASession(L"", status);
  }
  ~Store() {
    delete session;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void ensureCables(size_t n) {
    tStatus st;
    tKOVAWriterWithLock w(*session, st);
    size_t count = 0;
    w.writer->listCables(nullptr, &count, st);
    for (; count < n; ++count) {
      GUID id{};
      w.writer->createCable(&id, st);
    }
    w.writer->commit(st);
  }
  tStatus status;
  tKOVASession* session;
  std::filesystem::path dir;
};

Store& store() {
  static Store s;
  return s;
}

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
