// The real-time kernel flag behind the recursive mutex: read once per process from
// "/sys/kernel/realtime". Every case runs in a process of its own, because the
// flag is fixed by the first mutex a process creates.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kfl/cqv_cs.h"
#include "support/kfl/realtime_testing.h"
#include "support/kfl/recursive_mutex.h"

namespace fs = std::filesystem;

namespace {

// Whether the platform mutex behind `cs` is a priority-inheritance mutex, read from
// the mutex itself; 3 when that disagrees with what the lock reports.
int protocolOf(const Brisklet::CqvCS& cs) {
  auto& mutex = const_cast<qv::kfl::osdep::RecursiveMutex&>(cs.mutex());
  bool real = qv::kfl::osdep::testing::lockWordNamesOwner(mutex);
  return real == mutex.usesPriorityInheritance() ? (real ? 1 : 0) : 3;
}

// In a fresh process: points the check at `path`, creates a lock, and exits with
// 10 + whether its platform mutex uses priority inheritance, after checking that it
// works (13 when the mutex and the lock's own record disagree).
[[noreturn]] void probe(const std::string& path) {
  qv::kfl::osdep::testing::setRealtimeFlagPath(path.c_str());
  Brisklet::CqvCS cs;
  cs.lock(-1);
  cs.lock(-1);
  cs.unlock();
  cs.unlock();
  std::_Exit(10 + protocolOf(cs));
}

// Each test gets a directory of its own for its flag files, so that runs side by
// side (other builds' tests, repeated runs) never read or rewrite each other's
// files. The death-test child re-runs the test body in a new process: it finds the
// parent's directory in the environment and uses the same files.
class KflRealtimeFlagTest : public ::testing::Test {
 protected:
  static constexpr const char* kDirVariable = "QV_KFL_REALTIME_TEST_DIR";

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* inherited = std::getenv(kDirVariable)) {
      dir_ = inherited;
      return;
    }
    std::string pattern = ::testing::TempDir() + "kfl_realtime_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    owner_ = true;
    ::setenv(kDirVariable, dir_.c_str(), 1);
  }
  void TearDown() override {
    if (!owner_) return;
    ::unsetenv(kDirVariable);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A flag file with `content` in the test's directory (no file for nullptr).
  std::string flagFile(const std::string& name, const char* content) const {
    std::string path = dir_ + "/" + name;
    if (content != nullptr) {
      std::ofstream(path, std::ios::trunc) << content;
    } else {
      std::remove(path.c_str());
    }
    return path;
  }

 private:
  std::string dir_;
  bool owner_ = false;  // false in the death-test child
};

TEST_F(KflRealtimeFlagTest, OneGivesPriorityInheritance) {
  std::string path = flagFile("one", "1\n");
  EXPECT_EXIT(probe(path), ::testing::ExitedWithCode(11), "");
}

TEST_F(KflRealtimeFlagTest, ZeroGivesNone) {
  std::string path = flagFile("zero", "0\n");
  EXPECT_EXIT(probe(path), ::testing::ExitedWithCode(10), "");
}

TEST_F(KflRealtimeFlagTest, MissingFileGivesNone) {
  std::string path = flagFile("missing", nullptr);
  EXPECT_EXIT(probe(path), ::testing::ExitedWithCode(10), "");
}

TEST_F(KflRealtimeFlagTest, EmptyFileGivesNone) {
  std::string path = flagFile("empty", "");
  EXPECT_EXIT(probe(path), ::testing::ExitedWithCode(10), "");
}

TEST_F(KflRealtimeFlagTest, OtherContentGivesNone) {
  std::string path = flagFile("other", "yes");
  EXPECT_EXIT(probe(path), ::testing::ExitedWithCode(10), "");
}

// Several threads create their first locks at once: all see one answer, and a
// later change of the file is not read again.
[[noreturn]] void concurrentProbe(const std::string& path) {
  qv::kfl::osdep::testing::setRealtimeFlagPath(path.c_str());
  std::atomic<bool> go{false};
  std::atomic<int> withInheritance{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      Brisklet::CqvCS cs;
      if (protocolOf(cs) == 1) withInheritance.fetch_add(1);
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();
  std::ofstream(path, std::ios::trunc) << "0";
  Brisklet::CqvCS later;
  bool cached = protocolOf(later) == 1;
  std::_Exit(withInheritance.load() == 8 && cached ? 0 : 1);
}

TEST_F(KflRealtimeFlagTest, ReadOncePerProcessEvenWithConcurrentFirstLocks) {
  std::string path = flagFile("concurrent", "1");
  EXPECT_EXIT(concurrentProbe(path), ::testing::ExitedWithCode(0), "");
}

// The shipped path, inside a private mount namespace whose /sys/kernel/realtime
// the fixture provides.
std::string runProbeInFixture(const char* content, int& exitStatus) {
  fs::path fixture =
      fs::path(::testing::TempDir()) / ("kfl_rt_fixture_" + std::to_string(getpid()));
  fs::create_directories(fixture / "sys/kernel");
  std::ofstream(fixture / "sys/kernel/realtime", std::ios::trunc) << content;
  std::string command =
      std::string(QV_IN_FIXTURE) + " " + fixture.string() + " " + QV_REALTIME_PROBE;
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    exitStatus = -1;
    return output;
  }
  char buffer[64];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  int status = pclose(pipe);
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove_all(fixture);
  return output;
}

TEST(KflRealtimeFixtureTest, ShippedPathIsRead) {
  struct Row {
    const char* content;
    const char* output;
  } rows[] = {{"1\n", "1\n"}, {"0\n", "0\n"}};
  for (const Row& row : rows) {
    int exitStatus = 0;
    std::string output = runProbeInFixture(row.content, exitStatus);
    if (exitStatus == 77) {
      GTEST_SKIP() << "no private mount namespace here (needs root and unshare -m)";
    }
    ASSERT_EQ(exitStatus, 0) << output;
    EXPECT_EQ(output, row.output) << "fixture content " << row.content;
  }
}

}  // namespace
