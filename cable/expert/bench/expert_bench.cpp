// Costs of the cable expert over the storage stand-in:
//  - Synchronize/N: the cache's first synchronize over N cables (every cable read
//    and its bag of 29 values built); must grow linearly with N.
//  - CommitToSink: from the end of a commit in another process to the host sink's
//    call on a worker thread (the stand-in's change dispatcher polls every 5 ms
//    here, which bounds the delay from below).
// Not a test: run it by hand (kova_expert_bench).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cable/expert/kova_expert_factory.h"
#include "cable/expert/kova_storage.h"
#include "cable/store/bench/bench_store.h"
#include "sim/host/host.h"

using namespace nQVCKOVA100;

namespace {

int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The stand-in's change dispatcher polls every 5 ms (set before any store opens).
void pollFast() {
  static bool polling = setenv("YXS_SIM_POLL_MS", "5", 1) == 0;
  (void)polling;
}

void Synchronize(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  pollFast();
  KOVAStorage storage(kovabench::storeWithCables(n).session.get());
  for (auto _ : state) {
    halvex::PropertyBagCache cache(&storage);
    cache.synchronize();
    std::vector<std::wstring> names;
    cache.listResourceNames(names);
    if (names.size() < n) state.SkipWithError("cables missing");
  }
  state.SetComplexityN(static_cast<int64_t>(n));
  state.counters["per_cable_us"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(Synchronize)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The other process: on each byte from `in`, changes the reservation of the first
// cable, commits, and writes the time the commit ended to `out`.
[[noreturn]] void committer(int in, int out) {
  tStatus st;
  tKOVASession session(L"", st);
  char c = 0;
  uint32_t mask = 0;
  while (read(in, &c, 1) == 1) {
    {
      tKOVAWriterWithLock w(session, st);
      size_t count = 0;
      w.writer->listCables(nullptr, &count, st);
      std::vector<GUID> ids(count);
      w.writer->listCables(ids.data(), &count, st);
      w.writer->setLineReservation(ids.at(0), ++mask & 0xFF, st);
      w.writer->commit(st);
    }
    const int64_t done = nowNs();
    if (write(out, &done, sizeof done) != sizeof done) break;
  }
  _exit(st.code < 0 ? 1 : 0);
}

void CommitToSink(benchmark::State& state) {
  // The expert and the other process use the local configuration (ten cables).
  pollFast();
  kovabench::store();
  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    committer(toChild[0], fromChild[1]);
  }
  close(toChild[0]);
  close(fromChild[1]);
  IUnknown* object = nullptr;
  createKOVASysApiExpert(&object);
  simhost::ExpertHost host(object);
  host.expert()->Initialize();
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  host.plugPlay()->SetNotificationSink(sink);
  host.listNames();
  int64_t totalNs = 0;
  for (auto _ : state) {
    const size_t before = sink->count();
    const char go = 'c';
    int64_t committed = 0;
    if (write(toChild[1], &go, 1) != 1 || read(fromChild[0], &committed, sizeof committed) != sizeof committed) {
      state.SkipWithError("the committing process ended");
      break;
    }
    int64_t delivered = 0;
    sink->waitFor(
        [&](const std::vector<simhost::Delivery>& all) {
          if (all.size() <= before) return false;
          delivered = nowNs();
          return true;
        },
        std::chrono::seconds(10));
    totalNs += delivered - committed;
    state.SetIterationTime(static_cast<double>(delivered - committed) / 1e9);
  }
  close(toChild[1]);
  waitpid(child, nullptr, 0);
  host.expert()->Shutdown();
  host.releaseAll();
  sink->Release();
  state.counters["delay_ms"] =
      benchmark::Counter(static_cast<double>(totalNs) / 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(CommitToSink)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
