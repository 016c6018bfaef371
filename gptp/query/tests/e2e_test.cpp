// End to end on a simulated controller: the simulated manager kzm_sim loads the
// plug-in, which starts the simulated 802.1AS daemon from its fixed path; the
// daemon reports grandmaster identity, MAC and port state; the engine stand-in
// publishes them; an application (qvtrgptp_probe) reads them back through the
// status query library, its wrapper and the manager's client libraries at their
// fixed state path. Everything runs in a private mount namespace over a fixture
// tree (sim/controller/in-fixture.sh).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/controller/product_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr char kInstance[] = "IEEE 802.1AS-2011_1";

struct ShellRun {
  int exitStatus = -1;
  std::string output;
};

ShellRun runShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) run.output += line;
  const int status = pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The key=value lines the probe printed after `marker`.
std::map<std::string, std::string> probeAnswer(const std::string& output, const std::string& marker) {
  std::map<std::string, std::string> answer;
  const size_t at = output.find(marker);
  if (at == std::string::npos) return answer;
  std::istringstream lines(output.substr(at + marker.size()));
  std::string line;
  while (std::getline(lines, line) && line.rfind("== ", 0) != 0) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) answer.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return answer;
}

class SimulatedController : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvtrgptp_fixture.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The product's plug-in and description as installed; the daemon (a stand-in)
    // at its fixed path beside them.
    ASSERT_EQ(qvfixture::installProduct(root_.string(), "tr_gptp"), "");
    const fs::path references = root_ / "usr/local/hasket/share/Chronel/TimeReferences";
    fs::create_directories(root_ / "usr/local/hasket/sim");
    fs::copy_file(DAEMON_PATH, references / "8021as_wrapper");
    fs::permissions(references / "8021as_wrapper", fs::perms::owner_all |
                                                       fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec);
    nlohmann::json kzm = {
        {"timeReferences",
         {{kInstance,
           {{"defaults", "/usr/local/hasket/share/Chronel/TimeReferences/tr_gptp.json"},
            {"priority", 1},
            {"protocolConfig", {{"interface", "eth0"}}}}}}},
        {"timeKeeper", {{"library", ""}}},
        {"servo", {{"library", ""}}}};
    write(root_ / "kzm.json", kzm.dump(3));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
  }
  fs::path root_;
};

TEST_F(SimulatedController, ApplicationReadsWhatTheDaemonReported) {
  // The stand-ins must find the state at its fixed path inside the fixture.
  unsetenv("QV_SIM_KZM_STATE");
  unsetenv("QV_SIM_8021AS_MODE");
  setenv("QV_SIM_8021AS_PERIOD_MS", "100", 1);
  const std::string probe = PROBE_PATH;
  // kzm_sim runs in the background (bounded by --seconds); the probe waits for the
  // port to reach PTP_SLAVE, then the manager is stopped and asked about again.
  const std::string script =
      "'" KZM_SIM_PATH "' --kzm-json '" + (root_ / "kzm.json").string() +
      "' --seconds 30 > '" + (root_ / "kzm_sim.log").string() +
      "' 2>&1 & manager=$!\n"
      "echo '== running'; '" + probe + "' '" + kInstance + "' 15000 9; running=$?\n"
      "kill -TERM $manager; wait $manager; echo \"== manager exit $?\"\n"
      "echo '== stopped'; '" + probe + "' '" + kInstance + "'\n"
      "exit $running\n";
  write(root_ / "run.sh", script);
  const ShellRun run = runShell(std::string(IN_FIXTURE_PATH) + " '" + root_.string() +
                           "' /bin/bash '" + (root_ / "run.sh").string() + "' 2>&1");
  std::ifstream logFile(root_ / "kzm_sim.log");
  const std::string managerLog((std::istreambuf_iterator<char>(logFile)),
                               std::istreambuf_iterator<char>());
  if (run.exitStatus == 77) GTEST_SKIP() << "no private mount namespace here: " << run.output;
  ASSERT_EQ(run.exitStatus, 0) << run.output << "\nmanager:\n" << managerLog;

  const auto running = probeAnswer(run.output, "== running\n");
  EXPECT_EQ(running.at("gmId"), "00:1b:21:ff:fe:3c:4d:5e");
  EXPECT_EQ(running.at("gmMacAddress"), "00:1b:21:3c:4d:5e");
  EXPECT_EQ(running.at("portState"), "9 PTP_SLAVE");
  EXPECT_EQ(running.at("code"), "0");
  EXPECT_EQ(running.at("status8021AS"), "0");
  EXPECT_EQ(running.at("isSelected"), "1");
  EXPECT_EQ(running.at("wrapperPortState"), "9 PTP_SLAVE");
  EXPECT_EQ(running.at("wrapperGmId"), "00:1b:21:ff:fe:3c:4d:5e");
  EXPECT_EQ(running.at("wrapperGmMac"), "00:1b:21:3c:4d:5e");
  EXPECT_NE(run.output.find("== manager exit 0"), std::string::npos) << run.output;

  // Once the manager has stopped, the application gets an error, not stale values
  // reported as success.
  const auto stopped = probeAnswer(run.output, "== stopped\n");
  ASSERT_FALSE(stopped.empty()) << run.output;
  EXPECT_LT(std::stoi(stopped.at("status8021AS")), 0) << run.output;
  EXPECT_EQ(stopped.at("wrapperGmId"), "");
  EXPECT_EQ(stopped.at("isSelected"), "0");
}

}  // namespace
