// The KZM json at scale, on a file of n 802.1AS instances.
//
// In this process: listing the instances, and setting one instance's priority
// (read, change, validate, write), for 10 to 100,000 instances. "per_instance" is
// the CPU time of one instance; it must stay flat as n grows (the reader, the
// conflict validation and the writer are linear). For the set, "vs_1000" is that
// time over its time at 1,000 instances, measured side by side.
//
// As whole processes, for 1,000 to 100,000 instances: the scaffin program setting
// a priority, against scaffin listing the same file and against the interpreter
// making the same edit with its JSON module (read, change the member, write back
// with indent 3: the same bytes, which the benchmark checks). The three run in
// turn in every iteration, the order rotating, so that a change in the machine's
// load meets all alike. Reported: the set's wall time per instance; the peak
// resident set of each (MiB); the set's peak over the list's; and the medians of
// the per-iteration ratios of the set's wall and CPU times to the interpreter's,
// and of the list's wall time to the interpreter's.
#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/scaffinTool.h"
#include "scaffin/tests/testSupport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>

namespace scaffin {
namespace {

// A KZM json of n enabled 802.1AS instances, each on its own interface.
std::string kzmText(int n) {
  ChronelConfig config;
  config.tk = {{"library", "/usr/local/hasket/share/Chronel/TimeKeepers/libtk.so"}};
  config.servo = {{"library", "/usr/local/hasket/share/Chronel/Servos/libservo.so"}};
  // Appended to the object's members directly: the ids are new, and a lookup by
  // name searches every member before.
  auto& members = static_cast<Json::object_t::Container&>(config.enabledTrInstances.get_ref<Json::object_t&>());
  members.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string iface = "eth" + std::to_string(i);
    members.emplace_back("IEEE 802.1AS-2011_" + std::to_string(i + 1),
                         Json{{"defaults", "/usr/local/hasket/share/Chronel/TimeReferences/tr_gptp.json"},
                              {"priority", "unknown"},
                              {"protocolConfig",
                               {{"interface", iface},
                                {"ptpStatusFilename", "/var/run/ptp_" + iface + ".status"},
                                {"hwTimestamping", true},
                                {"logSyncInterval", -3},
                                {"neighborPropDelayThresh", 800}}}});
  }
  return config.configText();
}

// The instance whose priority the benchmarks set.
std::string middleInstance(int n) { return "IEEE 802.1AS-2011_" + std::to_string(n / 2 + 1); }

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
BENCHMARK(BM_ListInstances)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A file of n instances and the priority set on it (read, change, validate,
// write).
class PriorityEdit {
 public:
  explicit PriorityEdit(int n) : path_(dir_ / "kzm.json"), id_(middleInstance(n)) {
    test::writeFile(path_, kzmText(n));
  }

  void run() {
    ChronelConfig config;
    config.parseKzmJsonFile(path_);
    cmdSetTrSelectionPriority(config, id_, std::to_string(priority_++ % 200));
    config.validateConfig({"interface"});
    config.writeConfigToFile(path_);
  }

 private:
  test::TempDir dir_;
  std::string path_;
  std::string id_;
  int priority_ = 0;
};

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Beyond 1,000 instances, "vs_1000" is the CPU time of one instance over its
// time at 1,000 instances: the median of per-iteration ratios, each iteration
// also timing (outside the benchmark's own timing) a few edits of a 1,000-
// instance file, so that both sides meet the same load of the machine.
void BM_SetPriority(benchmark::State& state) {
  constexpr int kReference = 1000;
  constexpr int kReferenceEdits = 10;
  const int n = static_cast<int>(state.range(0));
  PriorityEdit edit(n);
  std::optional<PriorityEdit> reference;
  if (n > kReference) reference.emplace(kReference);
  std::vector<double> ratios;
  for (auto _ : state) {
    const double start = threadCpuSeconds();
    edit.run();
    const double instanceCost = (threadCpuSeconds() - start) / n;
    if (!reference) continue;
    state.PauseTiming();
    const double referenceStart = threadCpuSeconds();
    for (int i = 0; i < kReferenceEdits; ++i) reference->run();
    ratios.push_back(instanceCost / ((threadCpuSeconds() - referenceStart) / (kReferenceEdits * kReference)));
    state.ResumeTiming();
  }
  perInstance(state);
  if (reference) state.counters["vs_1000"] = median(ratios);
}
BENCHMARK(BM_SetPriority)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(5)->Unit(benchmark::kMillisecond);

// The edit as the interpreter makes it: argv is the file, the instance and the
// priority.
constexpr const char kInterpreterSet[] =
    "import json, sys\n"
    "path, ident, priority = sys.argv[1:]\n"
    "with open(path) as f:\n"
    "    data = json.load(f)\n"
    "data['timeReferences'][ident]['priority'] = int(priority)\n"
    "with open(path, 'w') as f:\n"
    "    json.dump(data, f, indent=3)\n";

// What one process cost.
struct Cost {
  int status = -1;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

// Runs `command` (its standard output on /dev/null) through the measuring
// launcher.
Cost runMeasured(const std::vector<std::string>& command) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {};
  std::vector<std::string> argv = {RUN_MEASURED, std::to_string(report[1])};
  argv.insert(argv.end(), command.begin(), command.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    // The launcher's end of the report pipe stays open across its exec.
    ::fcntl(report[1], F_SETFD, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(report[1]);
  std::string line;
  char buf[256];
  ssize_t got;
  while ((got = ::read(report[0], buf, sizeof buf)) > 0) line.append(buf, static_cast<std::size_t>(got));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Cost cost;
  long long wallNs = 0, userUs = 0, systemUs = 0;
  long peakKb = 0;
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(line.c_str(), "%d %lld %lld %lld %ld", &cost.status, &wallNs, &userUs, &systemUs, &peakKb) != 5)
    return {};
  cost.wallSeconds = static_cast<double>(wallNs) * 1e-9;
  cost.cpuSeconds = static_cast<double>(userUs + systemUs) * 1e-6;
  cost.peakMiB = static_cast<double>(peakKb) / 1024;
  return cost;
}

void BM_ProcessSetPriority(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  test::TempDir dir;
  const std::string ours = dir / "kzm.json";
  const std::string theirs = dir / "interpreter.json";
  {
    const std::string text = kzmText(n);
    test::writeFile(ours, text);
    test::writeFile(theirs, text);
  }
  // No TimeReferences there: nothing installed, no plug-in loaded.
  const std::string chronel = dir / "chronel";
  std::filesystem::create_directory(chronel);
  const std::string id = middleInstance(n);

  Cost set, list, interpreter;
  double setPeak = 0, listPeak = 0, interpreterPeak = 0;
  std::vector<double> setTime, setCpu, listTime;
  int round = 0;
  for (auto _ : state) {
    const std::string priority = std::to_string(round % 200);
    for (int k = 0; k < 3; ++k) {
      switch ((round + k) % 3) {
        case 0:
          set = runMeasured({SCAFFIN_BIN, "--kzmJsonFile", ours, "--chronelDir", chronel,
                             "--setTRSelectionPriority", id, priority});
          break;
        case 1:
          list = runMeasured({SCAFFIN_BIN, "--kzmJsonFile", ours, "--chronelDir", chronel, "--listTRInstances"});
          break;
        default:
          interpreter = runMeasured({INTERPRETER, "-c", kInterpreterSet, theirs, id, priority});
          break;
      }
    }
    ++round;
    if (set.status != 0 || list.status != 0 || interpreter.status != 0) {
      state.SkipWithError(("a run failed: set " + std::to_string(set.status) + ", list " +
                           std::to_string(list.status) + ", interpreter " + std::to_string(interpreter.status))
                              .c_str());
      break;
    }
    state.SetIterationTime(set.wallSeconds);
    setPeak = std::max(setPeak, set.peakMiB);
    listPeak = std::max(listPeak, list.peakMiB);
    interpreterPeak = std::max(interpreterPeak, interpreter.peakMiB);
    setTime.push_back(set.wallSeconds / interpreter.wallSeconds);
    setCpu.push_back(set.cpuSeconds / interpreter.cpuSeconds);
    listTime.push_back(list.wallSeconds / interpreter.wallSeconds);
  }
  if (round > 0 && test::readFile(ours) != test::readFile(theirs))
    state.SkipWithError("the interpreter's edit wrote other bytes");
  perInstance(state);
  state.counters["set_MiB"] = setPeak;
  state.counters["list_MiB"] = listPeak;
  state.counters["interp_MiB"] = interpreterPeak;
  state.counters["peak_vs_list"] = listPeak > 0 ? setPeak / listPeak : 0;
  state.counters["time_vs_interp"] = median(setTime);
  state.counters["cpu_vs_interp"] = median(setCpu);
  state.counters["list_vs_interp"] = median(listTime);
}
BENCHMARK(BM_ProcessSetPriority)->Arg(1000)->Arg(10000)->UseManualTime()->MinTime(5)->Unit(benchmark::kMillisecond);
// Seconds a run: a fixed number of rounds, enough for a median.
BENCHMARK(BM_ProcessSetPriority)->Arg(100000)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scaffin
