// The cable store library as shipped, in a simulated controller: the storage is
// found through the fixed directory file, and cables persist across processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/yxs/tests/yxs_test_support.h"

namespace {

class StoreEndToEndTest : public ::testing::Test {
 protected:
  // The third argument 1 overwrites any value an earlier test left, so each test points at its own
  // new data directory.
  void SetUp() override { setenv("YXS_SIM_DATA", data_.path().c_str(), 1); }

  // Writes the fixture's directory file holding `content` (no file when NULL).
  void fixture(const std::string* content) {
    // The directories are made even when content is NULL, so the no-file case tests a missing file
    // and not a missing directory.
    std::filesystem::create_directories(fixture_.path() + "/etc/hasket/yxs64");
    if (content != nullptr) std::ofstream(fixture_.path() + "/etc/hasket/yxs64/yxs64.dir") << *content;
  }

  // Runs the probe in the fixture; returns its output lines. Skips the test when
  // the namespace cannot be made.
  std::vector<std::string> probe(const std::vector<std::string>& args, int* exitStatus = nullptr) {
    std::vector<std::string> argv = {IN_FIXTURE, fixture_.path(), PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    yxstest::Child child(argv);
    std::vector<std::string> lines;
    std::string line;
    while (child.readLine(line)) lines.push_back(line);
    int status = child.wait();
    if (exitStatus != nullptr) *exitStatus = status;
    return lines;
  }

  yxstest::TempDir data_;
  yxstest::TempDir fixture_;
};

// Both variables are declared in the enclosing scope, so each use in one scope needs fresh names
// (s1, s2, s3); exit 77 skips the whole test, including any later loop cases.
#define RUN_OR_SKIP(lines, status, ...)                                                  \
  int status = 0;                                                                        \
  auto lines = probe({__VA_ARGS__}, &status);                                            \
  if (status == 77) GTEST_SKIP() << "no private mount namespace here (needs root)";

// Cables are found by name ignoring case, so "alpha" finds "Alpha"; strtoul with base 0 reads
// "0x81" as hex, 129, and list prints each cable as name and reservation before the status line.
TEST_F(StoreEndToEndTest, CablesPersistAcrossProcesses) {
  std::string dir = std::string(YXS_SIM_DIR) + "/\n";
  fixture(&dir);
  RUN_OR_SKIP(created, s1, "create", "Alpha");
  // On failure the message is the probe's last line, normally "status <code>".
  ASSERT_EQ(s1, 0) << (created.empty() ? "" : created.back());
  RUN_OR_SKIP(reserved, s2, "reserve", "alpha", "0x81");
  ASSERT_EQ(s2, 0);
  RUN_OR_SKIP(listed, s3, "list");
  ASSERT_EQ(s3, 0);
  EXPECT_EQ(listed, (std::vector<std::string>{"Alpha 129", "status 0"}));
}

TEST_F(StoreEndToEndTest, NoStorageDirectoryMeansNotInitialised) {
  std::string tooLong(1100, 'd');
  std::string severalTokens = std::string(YXS_SIM_DIR) + " /nonexistent\n";
  struct Case {
    const std::string* content;
    const char* expected;
  };
  std::string missingDir = "/nonexistent/yxs\n";
  std::string empty;
  std::string blank = " \n\t\n";
  // Every directory file gives -52010, except one whose first token is a usable directory; a
  // further token is ignored, so that case succeeds.
  for (Case c : {Case{nullptr, "status -52010"}, Case{&empty, "status -52010"}, Case{&blank, "status -52010"},
                 Case{&tooLong, "status -52010"}, Case{&missingDir, "status -52010"},
                 Case{&severalTokens, "status 0"}}) {
    // Removing etc first keeps the previous case's directory file from answering the NULL (no
    // file) case.
    std::filesystem::remove_all(fixture_.path() + "/etc");
    fixture(c.content);
    RUN_OR_SKIP(lines, status, "list");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.expected);
    // The probe exits 0 only when the final code is 0, otherwise 1.
    EXPECT_EQ(status, std::string(c.expected) == "status 0" ? 0 : 1);
  }
}

}  // namespace
