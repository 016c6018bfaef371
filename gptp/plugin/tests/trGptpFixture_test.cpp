// End to end with real processes: the simulated manager kzm_sim loads the
// plug-in, which starts the simulated daemon; on a simulated controller
// (private mount namespace over a fixture tree, sim/controller/in-fixture.sh)
// from its fixed path and kzm_sim's configuration file, and directly from the
// build tree in a fresh manager process.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/controller/product_tree.h"

namespace {

namespace fs = std::filesystem;

// Relative to the fixture root, so it can be joined to root_.
constexpr char kChronel[] = "usr/local/hasket/share/Chronel";
// Key of the enabled instance in kzm.json and its name in kzm_sim's output lines.
constexpr char kInstance[] = "IEEE 802.1AS-2011_1";

nlohmann::json startedOf(const std::string& output, const std::string& id);

// Each test gets a fresh temporary tree holding the installed product, the simulated daemon beside
// the plug-in and a kzm.json; TearDown removes the tree.
class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tr_gptp_fixture.XXXXXX";
    // mkdtemp replaces the X's in place, so pattern afterwards names the created directory.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The product's plug-in and description as installed; the daemon (a stand-in)
    // at its fixed path beside them.
    ASSERT_EQ(qvfixture::installProduct(root_.string(), "tr_gptp"), "");
    // Only the sim directory is created here; the daemon's directory must already exist from
    // installProduct.
    fs::path references = root_ / kChronel / "TimeReferences";
    // The manager writes its state file into this directory (statePath below).
    fs::create_directories(root_ / "usr/local/hasket/sim");
    fs::copy_file(DAEMON_PATH, references / "8021as_wrapper");
    // Mode 755, so the copied daemon is executable whoever the manager runs as.
    fs::permissions(references / "8021as_wrapper", fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec | fs::perms::others_read |
                                                        fs::perms::others_exec);
    // The path as seen inside the fixture's mount namespace, not under root_.
    const std::string description = "/usr/local/hasket/share/Chronel/TimeReferences/tr_gptp.json";
    // One enabled instance with priority 1, and one under "disabled" with a non-numeric priority
    // that must only be reported as disabled; timekeeper and servo get empty library names.
    nlohmann::json kzm = {
        {"timeReferences",
         {{kInstance,
           {{"defaults", description},
            {"priority", 1},
            {"protocolConfig", {{"interface", "eth0"}, {"priority1", 246}}}}}}},
        {"timeKeeper", {{"library", ""}}},
        {"servo", {{"library", ""}}},
        {"disabled", {{"IEEE 802.1AS-2011_2", {{"defaults", description}, {"priority", "unknown"}}}}},
        {"enableProtocolGateway", true}};
    // dump(3) indents by three spaces.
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

TEST_F(Controller, ManagerReceivesTheDaemonsReportsThroughThePlugin) {
  // A short report period gives several reports within the 3-second run; the other variables are
  // cleared so values left in the environment do not change the daemon or the manager.
  setenv("QV_SIM_8021AS_PERIOD_MS", "200", 1);
  unsetenv("QV_SIM_8021AS_MODE");
  unsetenv("QV_SIM_KZM_STATE");
  std::string command = std::string(IN_FIXTURE_PATH) + " " + root_.string() + " " + KZM_SIM_PATH +
                        " --kzm-json " + (root_ / "kzm.json").string() + " --seconds 3 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  nlohmann::json stateWhileRunning;
  char line[4096];
  const fs::path statePath = root_ / "usr/local/hasket/sim/kzm_state.json";
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    output += line;
    // The state file is read once, at the first line mentioning PTP_SLAVE, while the manager still
    // runs; a failed parse yields a discarded value, not null, so no second attempt is made and
    // the is_object check below fails.
    if (stateWhileRunning.is_null() && std::string(line).find("PTP_SLAVE") != std::string::npos) {
      std::ifstream in(statePath);
      stateWhileRunning = nlohmann::json::parse(in, nullptr, false);
    }
  }
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  // Exit code 77 means the private mount namespace could not be made, so the test is skipped, not
  // failed.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here: " << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;

  EXPECT_NE(output.find("instance IEEE 802.1AS-2011_2 is disabled"), std::string::npos) << output;
  EXPECT_NE(output.find("loaded plug-in /usr/local/hasket/share/Chronel/TimeReferences/libtr_gptp.so"
                        " (IEEE 802.1AS-2011)"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("started IEEE 802.1AS-2011_1"), std::string::npos) << output;
  EXPECT_NE(output.find("engine <- IEEE 802.1AS-2011_1: setTRQuality"), std::string::npos) << output;
  EXPECT_NE(output.find("engine <- IEEE 802.1AS-2011_1: adjustTime"), std::string::npos) << output;
  EXPECT_NE(output.find("protocol gateway enabled"), std::string::npos) << output;
  EXPECT_NE(output.find("finalized IEEE 802.1AS-2011_1"), std::string::npos) << output;
  // The watchdog's report must be absent: the daemon ran until the manager stopped it.
  EXPECT_EQ(output.find("Subprocess stopped prematurely."), std::string::npos) << output;
  // The daemon was started from its fixed path.
  EXPECT_EQ(startedOf(output, kInstance)["path"], "/usr/local/hasket/share/Chronel/TimeReferences/8021as_wrapper")
      << output;

  ASSERT_TRUE(stateWhileRunning.is_object()) << output;
  EXPECT_EQ(stateWhileRunning["selectedTrId"], kInstance);
  auto tr = stateWhileRunning["trs"][kInstance];
  EXPECT_EQ(tr["metadata"]["portState"], "PTP_SLAVE");
  EXPECT_EQ(tr["metadata"]["gmMacAddress"], "00:1b:21:3c:4d:5e");
  EXPECT_EQ(tr["metadata"]["gmClockId"], "00:1b:21:ff:fe:3c:4d:5e");
  // Three quality values and two values for the last adjustment, as the manager's state records
  // them.
  EXPECT_EQ(tr["quality"].size(), 3u);
  EXPECT_EQ(tr["lastAdjust"].size(), 2u);
  EXPECT_FALSE(tr["slot"].get<std::string>().empty());
}

// A kzm_sim process whose standard output and error the test reads line by line.
class tManagerProcess {
 public:
  // If pipe fails, pid_ and out_ stay -1 and the destructor does nothing; argv borrows the strings
  // of arguments, which live until execv in the child.
  explicit tManagerProcess(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KZM_SIM_PATH));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Both stdout and stderr go to the write end; the original descriptors are closed so only 1
      // and 2 hold it in the child.
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      execv(argv[0], argv.data());
      // _exit skips the parent's atexit handlers and stdio buffers copied into the child; 127
      // marks a failed exec.
      _exit(127);
    }
    // The parent drops its write end, so read sees end of file once every other holder has closed
    // it.
    close(fds[1]);
    out_ = fds[0];
  }
  ~tManagerProcess() {
    // Kills a process that stop() has not reaped; stop sets pid_ to -1 so this does not run twice.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Reads output until `done` holds for the output so far, the output ends, or
  // `timeout` passes. Returns `done`'s last value.
  template <class tDone>
  bool readUntil(tDone done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(output_)) {
      // The remaining time is recomputed each round, so many short reads still end at the
      // deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A poll timeout or end of output ends the wait early with done's current value.
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return done(output_);
    }
    return true;
  }

  // Sends SIGTERM, reads the rest of the output and returns the exit status
  // (-1 when it did not exit normally).
  int stop() {
    kill(pid_, SIGTERM);
    // Reads until end of file or 30 seconds without output, then reaps the process.
    while (readSome(30000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Death by a signal maps to -1, kept apart from every exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  bool readSome(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    // A timeout (0) and an error (-1) both count as no data; a read of 0 means end of file.
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// The "started" member of the first metadata report of instance `id` in
// kzm_sim's output (the simulated daemon's own argument list), or null.
nlohmann::json startedOf(const std::string& output, const std::string& id) {
  std::istringstream lines(output);
  std::string line;
  const std::string prefix = "kzm_sim: engine <- " + id + ": updateMetaData ";
  while (std::getline(lines, line)) {
    // rfind at position 0 tests only for the prefix.
    if (line.rfind(prefix, 0) != 0) continue;
    // Lines whose remainder is not JSON parse as discarded and are skipped.
    auto metadata = nlohmann::json::parse(line.substr(prefix.size()), nullptr, false);
    if (metadata.is_object() && metadata.contains("started")) return metadata["started"];
  }
  return nullptr;
}

TEST(FreshManager, FirstInstanceGetsCounterZeroAndAFailedInitializeConsumesNone) {
  setenv("QV_SIM_8021AS_PERIOD_MS", "100", 1);
  unsetenv("QV_SIM_8021AS_MODE");
  const std::string configA = R"({"interface":"eth0","priority1":246})";
  const std::string configB = R"({"interface":"eth1","priority2":247})";
  // Three instances: X with an empty configuration, then A and B; the daemon path is overridden
  // and the state path is empty.
  tManagerProcess manager({"--tr", "X", TR_GPTP_PATH, "", "--tr", "A", TR_GPTP_PATH, configA, "--tr", "B",
                           TR_GPTP_PATH, configB, "--daemon", DAEMON_PATH, "--state", ""});
  // Waits up to 20 seconds for both A and B to report their start arguments.
  const bool reported = manager.readUntil(
      [](const std::string& out) { return !startedOf(out, "A").is_null() && !startedOf(out, "B").is_null(); },
      std::chrono::seconds(20));
  const int status = manager.stop();
  ASSERT_TRUE(reported) << manager.output();
  // The manager exits with 1 because X failed to initialize, while A and B still ran.
  EXPECT_EQ(status, 1) << "instance X failed: " << manager.output();
  EXPECT_NE(manager.output().find("initialize X failed: -52005"), std::string::npos) << manager.output();

  nlohmann::json a = startedOf(manager.output(), "A"), b = startedOf(manager.output(), "B");
  EXPECT_EQ(a["path"], DAEMON_PATH);
  // X's failed initialize takes no number, so A gets counter 0 and B gets 1.
  EXPECT_EQ(a["rpcServerInst"], "0");
  EXPECT_EQ(b["rpcServerInst"], "1");
  EXPECT_EQ(a["protocolConfig"], configA);
  EXPECT_EQ(b["protocolConfig"], configB);
  EXPECT_NE(a["instID"], b["instID"]);
  for (const auto& started : {a, b}) {
    const std::string id = started["instID"];
    // instID must be lowercase hex digits with no 0x prefix.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_NE(id.substr(0, 2), "0x");
  }
  EXPECT_NE(manager.output().find("finalized A"), std::string::npos) << manager.output();
  EXPECT_NE(manager.output().find("finalized B"), std::string::npos) << manager.output();
  EXPECT_EQ(manager.output().find("Subprocess stopped prematurely."), std::string::npos) << manager.output();
}

}  // namespace
