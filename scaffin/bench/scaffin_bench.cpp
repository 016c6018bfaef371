// The whole scaffin process on a simulated controller (private mount namespace):
// generating kzm.json from scratch and regenerating an unchanged one, for several
// interface counts, with the 802.1AS plug-in, the EtherCAT plug-in (two adapters
// in EtherCAT mode), a plug-in with a validation document and three without.
// Reports wall time per run and the process's peak resident set. Not a test: run
// it by hand (scaffin_bench); it needs root for the namespace.
#include "scaffin/tests/testSupport.h"
#include "sim/tarvo/tarvoStandinControl.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace scaffin {
namespace {

struct Controller {
  explicit Controller(int interfaces) : sysfs(root.path()) {
    for (int i = 0; i < interfaces; ++i) sysfs.addPciInterface("eth" + std::to_string(i), "0x8086\n", "0x1533\n");
    sysfs.addPciInterface("enp9s0", "0x8086\n", "0x10d3\n");
    sysfs.addVirtualInterface("lo");
    chronel = std::make_unique<test::ChronelFixture>(root / "usr/local/hasket/share/Chronel");
    chronel->addTimekeeper("libtk.so");
    chronel->addServo("libservo.so");
    chronel->addDescription("tr_gptp.json", "IEEE 802.1AS-2011", test::gptpPluginPath());
    chronel->addDescription("ethercat.json", "EtherCAT", test::standinPlugin("noexport"));
    chronel->addDescription("doc.json", "Documented Type", test::standinPlugin("doc"));
    for (int i = 0; i < 3; ++i)
      chronel->addDescription("plain" + std::to_string(i) + ".json", "Plain Type " + std::to_string(i),
                              test::standinPlugin("nullout"));
  }

  // Runs the command in the namespace; returns the peak RSS (kB) of the process.
  long run(const std::vector<std::string>& command) {
    const std::string libs = std::filesystem::path(test::enginePath()).parent_path().string() + ":" +
                             std::filesystem::path(test::tarvoPath()).parent_path().string();
    std::vector<std::string> argv = {"bash", IN_FIXTURE, root.path(), "/usr/bin/env", "LD_LIBRARY_PATH=" + libs,
                                     std::string(QVTARVO_STANDIN_RESOURCES) + "=eth0:5:8;eth1:5:8;pxi1:2:0"};
    argv.insert(argv.end(), command.begin(), command.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp("bash", args.data());
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    lastStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage.ru_maxrss;
  }

  test::TempDir root;
  test::FakeSysfs sysfs;
  std::unique_ptr<test::ChronelFixture> chronel;
  std::string kzm = root / "kzm.json";
  int lastStatus = 0;
};

void report(benchmark::State& state, Controller& c, long peak) {
  state.counters["peak_rss_kB"] = static_cast<double>(peak);
  if (c.lastStatus != 0) state.SkipWithError(("scaffin ended with status " + std::to_string(c.lastStatus)).c_str());
}

void BM_GenerateFromScratch(benchmark::State& state) {
  Controller c(static_cast<int>(state.range(0)));
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(c.kzm);
    state.ResumeTiming();
    peak = std::max(peak, c.run({SCAFFIN_BIN, "--kzmJsonFile", c.kzm}));
  }
  report(state, c, peak);
}
BENCHMARK(BM_GenerateFromScratch)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegenerateUnchanged(benchmark::State& state) {
  Controller c(static_cast<int>(state.range(0)));
  c.run({SCAFFIN_BIN, "--kzmJsonFile", c.kzm});
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, c.run({SCAFFIN_BIN, "--kzmJsonFile", c.kzm}));
  report(state, c, peak);
}
BENCHMARK(BM_RegenerateUnchanged)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The namespace and shell around each run, for comparison.
void BM_NamespaceOnly(benchmark::State& state) {
  Controller c(2);
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, c.run({"/bin/true"}));
  report(state, c, peak);
}
BENCHMARK(BM_NamespaceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace scaffin

BENCHMARK_MAIN();
