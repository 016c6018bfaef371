// kzm_sim's command line and its checks of the plug-ins it loads.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

struct tRun {
  int status;
  std::string output;
};

// Runs kzm_sim through the shell with stderr merged into the output, so shell quoting in
// `arguments` applies. A failed popen, or a process killed by a signal, gives status -1.
tRun run(const std::string& arguments) {
  std::string command = std::string(KZM_SIM_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  tRun result{-1, ""};
  if (pipe == nullptr) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Every usage error must exit with 2 and print its message.
TEST(KzmSim, UsageErrors) {
  struct tCase {
    const char* arguments;
    const char* message;
  };
  const tCase cases[] = {
      {"", "no time-reference instance given"},
      {"--bogus", "unknown option --bogus"},
      {"--tr A", "--tr needs 3 argument(s)"},
      {"--kzm-json /nonexistent/kzm.json", "cannot open /nonexistent/kzm.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    tRun r = run(c.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

TEST(KzmSim, LibraryWithoutThePluginApiIsRefused) {
  tRun r = run(std::string("--tr A ") + ENGINE_PATH + " {} --seconds 0");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("lacks a qvkzmtr_ entry point"), std::string::npos) << r.output;
}

TEST(KzmSim, FailedInitializeIsReportedWithTheStatus) {
  // An empty protocol configuration is refused by the plug-in.
  tRun r = run(std::string("--tr A ") + TR_GPTP_PATH + " '' --seconds 0");
  EXPECT_EQ(r.status, 1);
  // -52005 is the plug-in's invalid-argument code. kzm_sim must show it in its failure line.
  EXPECT_NE(r.output.find("initialize A failed: -52005"), std::string::npos) << r.output;
}

}  // namespace
