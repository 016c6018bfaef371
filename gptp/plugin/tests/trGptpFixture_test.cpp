// End to end on a simulated controller: the simulated manager kzm_sim reads a
// manager configuration file, loads the plug-in, which starts the simulated
// daemon from its fixed path; everything runs in a private mount namespace over
// a fixture tree (sim/controller/in-fixture.sh).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

constexpr char kChronel[] = "usr/local/hasket/share/Chronel";
constexpr char kInstance[] = "IEEE 802.1AS-2011_1";

class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tr_gptp_fixture.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::path references = root_ / kChronel / "TimeReferences";
    fs::create_directories(references);
    fs::create_directories(root_ / "usr/local/hasket/sim");
    fs::copy_file(DAEMON_PATH, references / "8021as_wrapper");
    fs::permissions(references / "8021as_wrapper", fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec | fs::perms::others_read |
                                                        fs::perms::others_exec);
    write(references / "tr_gptp.json",
          nlohmann::json{{"timeReferenceType", "IEEE 802.1AS-2011"}, {"library", TR_GPTP_PATH}}.dump(3));
    const std::string description = "/usr/local/hasket/share/Chronel/TimeReferences/tr_gptp.json";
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
    if (stateWhileRunning.is_null() && std::string(line).find("PTP_SLAVE") != std::string::npos) {
      std::ifstream in(statePath);
      stateWhileRunning = nlohmann::json::parse(in, nullptr, false);
    }
  }
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here: " << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;

  EXPECT_NE(output.find("instance IEEE 802.1AS-2011_2 is disabled"), std::string::npos) << output;
  EXPECT_NE(output.find("loaded plug-in " + std::string(TR_GPTP_PATH) + " (IEEE 802.1AS-2011)"), std::string::npos)
      << output;
  EXPECT_NE(output.find("started IEEE 802.1AS-2011_1"), std::string::npos) << output;
  EXPECT_NE(output.find("engine <- IEEE 802.1AS-2011_1: setTRQuality"), std::string::npos) << output;
  EXPECT_NE(output.find("engine <- IEEE 802.1AS-2011_1: adjustTime"), std::string::npos) << output;
  EXPECT_NE(output.find("protocol gateway enabled"), std::string::npos) << output;
  EXPECT_NE(output.find("finalized IEEE 802.1AS-2011_1"), std::string::npos) << output;
  EXPECT_EQ(output.find("Subprocess stopped prematurely."), std::string::npos) << output;

  ASSERT_TRUE(stateWhileRunning.is_object()) << output;
  EXPECT_EQ(stateWhileRunning["selectedTrId"], kInstance);
  auto tr = stateWhileRunning["trs"][kInstance];
  EXPECT_EQ(tr["metadata"]["portState"], "PTP_SLAVE");
  EXPECT_EQ(tr["metadata"]["gmMacAddress"], "00:1b:21:3c:4d:5e");
  EXPECT_EQ(tr["metadata"]["gmClockId"], "00:1b:21:ff:fe:3c:4d:5e");
  EXPECT_EQ(tr["quality"].size(), 3u);
  EXPECT_EQ(tr["lastAdjust"].size(), 2u);
  EXPECT_FALSE(tr["slot"].get<std::string>().empty());
}

}  // namespace
