// Benchmarks of the support core: building a status's JSON details member by member
// (each insertion moves the tail of the text once) and reading a large text.
#include <benchmark/benchmark.h>

#include <string>

#include "support/core/status.h"
#include "support/core/tersa.h"
#include "support/core/tersa_members.h"

namespace {

// The usual error record: code, file, line and component.
void BM_SetError(benchmark::State& state) {
  for (auto _ : state) {
    qverr::Status s = qverr::Status::empty();
    qverr::setError(&s, -52005, "gptp/plugin/trGptpPlugin.cpp", 245, "tr_gptp");
    benchmark::DoNotOptimize(s._json);
    qverr::Status::clear(&s);
  }
}
BENCHMARK(BM_SetError);

// Appending n members, growing the buffer on the way.
void BM_AppendMembers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    qverr::Status s = qverr::Status::empty();
    qverr::GrowJsonFunctor grow{&qverr::growJson, &s};
    char* p = qverr::Status::reserveJson(&s, 2);
    for (int i = 0; i < n && p != nullptr; ++i) p = qverr::appendIntMember(p, "member", i, grow);
    benchmark::DoNotOptimize(p);
    qverr::Status::clear(&s);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendMembers)->Arg(16)->Arg(256)->Arg(4096);

std::string bigObject(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i > 0) text += ",";
    text += "\"key" + std::to_string(i) + "\":{\"a\":[1,2.5,true,null],\"s\":\"x\\u00e9y\"}";
  }
  return text + "}";
}

void BM_FindRootEnd(benchmark::State& state) {
  const std::string text = bigObject(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tersa_findRootEnd(text.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindRootEnd)->Arg(16)->Arg(1024);

void BM_FindLastMember(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = bigObject(n);
  const std::string name = "key" + std::to_string(n - 1);
  for (auto _ : state) benchmark::DoNotOptimize(tersa_findMember(text.c_str(), name.c_str()));
}
BENCHMARK(BM_FindLastMember)->Arg(16)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
