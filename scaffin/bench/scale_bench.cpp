// The KZM json at scale: listing the instances of a file of n instances, and
// setting one instance's priority (read, change, validate, write), for 10, 1,000
// and 100,000 instances. "per_instance" is the cost of one instance; it must stay
// flat as n grows (the reader, the conflict validation and the writer are linear).
#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/scaffinTool.h"
#include "scaffin/tests/testSupport.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace scaffin {
namespace {

// A KZM json of n enabled 802.1AS instances, each on its own interface.
std::string kzmText(int n) {
  ChronelConfig config;
  config.tk = {{"library", "/usr/local/hasket/share/Chronel/TimeKeepers/libtk.so"}};
  config.servo = {{"library", "/usr/local/hasket/share/Chronel/Servos/libservo.so"}};
  for (int i = 0; i < n; ++i) {
    const std::string iface = "eth" + std::to_string(i);
    config.enabledTrInstances["IEEE 802.1AS-2011_" + std::to_string(i + 1)] = {
        {"defaults", "/usr/local/hasket/share/Chronel/TimeReferences/tr_gptp.json"},
        {"priority", "unknown"},
        {"protocolConfig",
         {{"interface", iface},
          {"ptpStatusFilename", "/var/run/ptp_" + iface + ".status"},
          {"hwTimestamping", true},
          {"logSyncInterval", -3},
          {"neighborPropDelayThresh", 800}}}};
  }
  return config.configText();
}

void perInstance(benchmark::State& state) {
  state.counters["per_instance"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ListInstances(benchmark::State& state) {
  test::TempDir dir;
  const std::string path = dir / "kzm.json";
  test::writeFile(path, kzmText(static_cast<int>(state.range(0))));
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  for (auto _ : state) {
    ChronelConfig config;
    config.parseKzmJsonFile(path);
    cmdListTrInstances(config);
    sink.str("");
  }
  std::cout.rdbuf(old);
  perInstance(state);
}
BENCHMARK(BM_ListInstances)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SetPriority(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  test::TempDir dir;
  const std::string path = dir / "kzm.json";
  test::writeFile(path, kzmText(n));
  const std::string id = "IEEE 802.1AS-2011_" + std::to_string(n / 2 + 1);
  int priority = 0;
  for (auto _ : state) {
    ChronelConfig config;
    config.parseKzmJsonFile(path);
    cmdSetTrSelectionPriority(config, id, std::to_string(priority++ % 200));
    config.validateConfig({"interface"});
    config.writeConfigToFile(path);
  }
  perInstance(state);
}
BENCHMARK(BM_SetPriority)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scaffin
