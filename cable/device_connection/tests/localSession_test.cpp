// Sessions on the local configuration, end to end: runs qvpkovau_local_check on a
// simulated controller (sim/controller/in-fixture.sh) whose storage directory file
// names the storage stand-in.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(PalLocalConfiguration, SessionsRegisterAndFailSafelyOnASimulatedController) {
  // mkdtemp replaces the trailing Xs in place, so pattern then names the new directory.
  char pattern[] = "/tmp/qvpkovau-fixture-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "etc/hasket/yxs64");
  fs::create_directories(root / "data");
  std::ofstream(root / "etc/hasket/yxs64/yxs64.dir")
      << fs::path(YXS_LIB_PATH).parent_path().string() << "\n";

  const std::string command = std::string(IN_FIXTURE) + " " + root.string() + " env YXS_SIM_DATA=" +
                              (root / "data").string() + " " + LOCAL_CHECK + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
  const int status = pclose(pipe);
  std::error_code ignored;
  // The tree is removed before any assertion, so a failing check still leaves no directory behind.
  fs::remove_all(root, ignored);

  ASSERT_TRUE(WIFEXITED(status)) << output;
  // Exit code 77 from the fixture script turns into a skip, not a failure.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here: " << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
}

}  // namespace
