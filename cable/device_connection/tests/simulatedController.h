// Runs a test program on a simulated controller: the program starts itself again
// inside a private mount namespace (sim/controller/in-fixture.sh) whose
// "/etc/hasket/yxs64/yxs64.dir" names the storage stand-in's directory, so that the
// cable store finds the storage libraries at their fixed path as on a controller.
// Where no namespace can be made, the program runs as it is and says so.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qvtest {

constexpr const char* kInsideControllerVariable = "QVPKOVAU_TEST_ON_CONTROLLER";

// Returns -1 when the caller is to run the tests itself (inside the namespace, or
// where none can be made); otherwise the exit status of the run inside.
inline int runOnSimulatedController(int argc, char** argv, const char* inFixture,
                                    const char* storageLibrary) {
  if (std::getenv(kInsideControllerVariable) != nullptr) return -1;
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/qvpkovau-controller-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return -1;
  const fs::path root = pattern;
  fs::create_directories(root / "etc/hasket/yxs64");
  std::ofstream(root / "etc/hasket/yxs64/yxs64.dir")
      << fs::path(storageLibrary).parent_path().string() << "\n";

  std::vector<std::string> args = {"/bin/bash", inFixture, root.string(),
                                   fs::read_symlink("/proc/self/exe").string()};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv(kInsideControllerVariable, "1", 1);
    execv(raw[0], raw.data());
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0) {
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  const int code = child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (code == 77) {
    std::fprintf(stderr, "no simulated controller here: running outside a mount namespace\n");
    return -1;
  }
  return code;
}

}  // namespace qvtest
