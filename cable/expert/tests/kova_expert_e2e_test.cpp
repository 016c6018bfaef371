// The cable expert as shipped, through real loading: the host program (sim/host
// kova-host) loads the built libqvckovau.so in a simulated controller, with the
// real libqvpkovau.so over the platform stand-ins and the recording libqvsmpfu.so on
// the library path; another process (the yxs-sim tool) changes cables.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/yxs/tests/yxs_test_support.h"

namespace {

class KOVAExpertEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("YXS_SIM_DATA", data_.path().c_str(), 1);
    setenv("YXS_SIM_STRICT", "1", 1);
    setenv("YXS_SIM_POLL_MS", "10", 1);
    unsetenv("YXS_SIM_FAIL_OPENS");
  }

  // Runs the yxs-sim tool and returns its output lines.
  std::vector<std::string> tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {YXS_SIM_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    yxstest::Child child(argv);
    std::vector<std::string> lines;
    std::string line;
    while (child.readLine(line)) lines.push_back(line);
    EXPECT_EQ(child.wait(), 0) << args.front();
    return lines;
  }

  // Starts the host in the fixture with the storage "not ready" for its first
  // `failingOpens` opens. Skips the test where no namespace can be made.
  void startHost(int failingOpens) {
    setenv("YXS_SIM_FAIL_OPENS", std::to_string(failingOpens).c_str(), 1);
    setenv("LD_LIBRARY_PATH", (std::string(DEVLIBS_DIR) + "/smpfu:" + PKOVAU_DIR).c_str(), 1);
    host_ = std::make_unique<yxstest::Child>(
        std::vector<std::string>{IN_FIXTURE, YXS_FIXTURE, KOVA_HOST, QVCKOVAU}, true);
    unsetenv("YXS_SIM_FAIL_OPENS");
    unsetenv("LD_LIBRARY_PATH");
  }

  // Sends a command and returns the next `count` lines of output.
  std::vector<std::string> ask(const std::string& command, size_t count = 1) {
    EXPECT_TRUE(host_->writeLine(command));
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < count && host_->readLine(line)) lines.push_back(line);
    return lines;
  }

  yxstest::TempDir data_;
  std::unique_ptr<yxstest::Child> host_;
};

TEST_F(KOVAExpertEndToEnd, TheHostFollowsCablesChangedByAnotherProcessAndTheBusMasksFollowASave) {
  tool({"create-cable", "First", "1"});
  const std::string first = tool({"list"}).at(0).substr(0, 38);
  startHost(2);
  std::string line;
  ASSERT_TRUE(host_->readLine(line));
  if (line.rfind("SKIP", 0) == 0 || line.empty()) GTEST_SKIP() << "no private mount namespace here (needs root)";
  EXPECT_EQ(line, "null-out 0x80004003");
  ASSERT_TRUE(host_->readLine(line));
  ASSERT_EQ(line, "ready");

  // The storage is not ready yet: the placeholder answers; then the real expert
  // takes over and the host hears of the cable that appeared.
  EXPECT_EQ(ask("names 1 0"), std::vector<std::string>{"names 0"});
  EXPECT_EQ(ask("notices 1 20000"), std::vector<std::string>{"notice 1 qvckovau " + first});
  EXPECT_EQ(ask("names 1 0"), std::vector<std::string>{"names 1 " + first});

  // Another process: a new cable, a rename, a reservation and a deletion, each its
  // own commit and so its own batch, each batch one notification per kind.
  tool({"create-cable", "Second"});
  std::string second;
  for (const std::string& l : tool({"list"})) {
    if (l.find("Second") != std::string::npos) second = l.substr(0, 38);
  }
  EXPECT_EQ(ask("notices 2 10000"), std::vector<std::string>{"notice 1 qvckovau::Worke " + second});
  tool({"rename", first, "Renamed"});
  EXPECT_EQ(ask("notices 3 10000"), std::vector<std::string>{"notice 3 qvckovau::Worke " + first});
  EXPECT_EQ(ask("alias " + first), std::vector<std::string>{"alias Renamed"});
  tool({"reserve", first, "0x81"});
  EXPECT_EQ(ask("notices 4 10000"), std::vector<std::string>{"notice 3 qvckovau::Worke " + first});
  tool({"remove", second});
  EXPECT_EQ(ask("notices 5 10000"), std::vector<std::string>{"notice 2 qvckovau::Worke " + second});
  EXPECT_EQ(ask("names 1 0"), std::vector<std::string>{"names 1 " + first});

  // A line-mask save through the expert: the device connection library programs
  // the cable's bus, the outside library is told, then the reservation is stored.
  host_->writeLine("bus " + first);
  EXPECT_EQ(ask("save-mask " + first + " 0x5"), std::vector<std::string>{"save 0x00000000"});
  EXPECT_EQ(ask("masks " + first), std::vector<std::string>{"masks 0x2ABBAFFFF 0x554450000"});
  EXPECT_EQ(ask("device-calls"), std::vector<std::string>{"device-call Renamed Renamed 5"});
  EXPECT_EQ(ask("notices 6 10000"), std::vector<std::string>{"notice 3 qvckovau::Worke " + first});
  bool stored = false;
  for (const std::string& l : tool({"list"})) stored = stored || l.rfind(first + " 5 Renamed", 0) == 0;
  EXPECT_TRUE(stored);

  // A rename through the expert: stored, the outside library told after it.
  EXPECT_EQ(ask("rename " + first + " Final"), std::vector<std::string>{"rename 0x00000000 0 "});
  EXPECT_EQ(ask("device-calls", 2),
            (std::vector<std::string>{"device-call Renamed Renamed 5", "device-call Renamed Final 5"}));
  EXPECT_EQ(ask("quit"), std::vector<std::string>{"done"});
  EXPECT_EQ(host_->wait(), 0);
}

}  // namespace
