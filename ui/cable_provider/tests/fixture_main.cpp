// Main of the provider's explorer tests: the provider reaches the storage through
// libqvckovau, which reads the system's fixed storage directory file, so every test
// runs on a simulated controller (sim/controller/in-fixture.sh) whose directory file
// names the storage stand-in. Listing the tests needs no fixture.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  }
  if (!listing && std::getenv("QVKOVAUIU_IN_FIXTURE") == nullptr) {
    char pattern[] = "/tmp/qvkovauiu-fixture-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "etc/hasket/yxs64");
    std::ofstream(root / "etc/hasket/yxs64/yxs64.dir") << YXS_SIM_DIR << "\n";
    std::vector<std::string> args = {IN_FIXTURE, root.string(), "env", "QVKOVAUIU_IN_FIXTURE=1", "/proc/self/exe"};
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) args.back() = std::string(self, static_cast<size_t>(n));
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      execv(raw[0], raw.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      std::printf("[  SKIPPED ] no private mount namespace here (needs root and unshare -m)\n");
      return 0;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  testing::InitGoogleTest(&argc, argv);
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  return RUN_ALL_TESTS();
}
