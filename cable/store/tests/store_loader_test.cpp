// Loading the storage libraries from the directory named in the directory file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cable/store/storage_library.h"
#include "sim/yxs/tests/yxs_test_support.h"
#include "sim/yxs/yxs_sim_control.h"

namespace {

using nQVCKOVA100::tStorageLibrary;

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("YXS_SIM_DICTIONARIES", DICTIONARY_PATH, 1);
    setenv("YXS_SIM_DATA", data_.path().c_str(), 1);
  }
  // Every call overwrites the same yxs64.dir and returns its path for the next tStorageLibrary.
  std::string writeDirectoryFile(const std::string& content) {
    std::string file = files_.path() + "/yxs64.dir";
    std::ofstream(file) << content;
    return file;
  }
  yxstest::TempDir data_;
  yxstest::TempDir files_;
};

// directory() returns the token exactly as written, trailing slash included; loading works either
// way.
TEST_F(LoaderTest, DirectoryWithOrWithoutTrailingSlash) {
  for (const std::string& dir : {std::string(YXS_SIM_DIR), std::string(YXS_SIM_DIR) + "/"}) {
    tStorageLibrary library(writeDirectoryFile(dir + "\n").c_str());
    library.initialize();
    EXPECT_EQ(library.directory(), dir);
    EXPECT_TRUE(library.loaded()) << dir;
  }
}

// Leading spaces are skipped and the token ends at whitespace, so "/other /more" on the next line
// is never read.
TEST_F(LoaderTest, OnlyTheFirstTokenCounts) {
  tStorageLibrary library(writeDirectoryFile(std::string("  ") + YXS_SIM_DIR + "\n/other /more").c_str());
  library.initialize();
  EXPECT_EQ(library.directory(), YXS_SIM_DIR);
  EXPECT_TRUE(library.loaded());
}

TEST_F(LoaderTest, TooLongDirectoryOrPathIsRefusedWhole) {
  // A token that does not fit the 1023 characters is not cut: there is no directory.
  tStorageLibrary tooLong(writeDirectoryFile(std::string(1024, 'x')).c_str());
  // initialize still returns 0 when the directory is refused; the failure shows only as no
  // directory and nothing loaded.
  EXPECT_EQ(tooLong.initialize(), 0);
  EXPECT_EQ(tooLong.directory(), "");
  EXPECT_FALSE(tooLong.loaded());
  // A directory that fits but whose library paths would not.
  std::string deep = "/" + std::string(1010, 'y');
  tStorageLibrary longPath(writeDirectoryFile(deep).c_str());
  longPath.initialize();
  EXPECT_EQ(longPath.directory(), deep);
  EXPECT_FALSE(longPath.loaded());
  // Exactly 1023 characters is a directory (which does not exist).
  std::string fits = "/" + std::string(1022, 'z');
  tStorageLibrary exact(writeDirectoryFile(fits).c_str());
  exact.initialize();
  EXPECT_EQ(exact.directory(), fits);
}

// The file is missing at the first initialize; writing it afterwards changes nothing, because a
// second initialize does not read again, and open then fails with E_FAIL.
TEST_F(LoaderTest, InitialisesOnceAndNeverRetries) {
  std::string file = files_.path() + "/later.dir";
  tStorageLibrary library(file.c_str());
  EXPECT_EQ(library.initialize(), 0);
  std::ofstream(file) << YXS_SIM_DIR;
  EXPECT_EQ(library.initialize(), 0);
  HRESULT result = S_OK;
  tYxsOpenRequest request{};
  request.size = 88;
  request.target = L"";
  EXPECT_EQ(library.open(&request, &result), nullptr);
  EXPECT_EQ(result, E_FAIL);
  EXPECT_FALSE(library.loaded());

  // A new library over the now-existing file initialises the storage once across two initialize
  // calls.
  tStorageLibrary good(file.c_str());
  int64_t before = yxsSim_initializeCount();
  EXPECT_EQ(good.initialize(), 0);
  EXPECT_EQ(good.initialize(), 0);
  EXPECT_EQ(yxsSim_initializeCount(), before + 1);
}

// Sessions that start at the same time load and initialise the storage once.
TEST_F(LoaderTest, ConcurrentFirstCallsInitialiseOnce) {
  tStorageLibrary library(writeDirectoryFile(YXS_SIM_DIR).c_str());
  int64_t before = yxsSim_initializeCount();
  std::vector<std::thread> threads;
  // results is sized before any thread starts, so each thread writes only its own element and the
  // vector never reallocates under them.
  std::vector<HRESULT> results(6, E_UNEXPECTED);
  for (size_t i = 0; i < results.size(); ++i) {
    // i is captured by value because the loop variable moves on before the thread runs.
    threads.emplace_back([&library, &results, i] {
      library.initialize();
      tYxsOpenRequest request{};
      request.size = 88;
      request.version = 35;
      request.target = L"";
      request.flags = 0x1840;
      request.client = L"KOVA";
      IyxsStorage* storage = library.open(&request, &results[i]);
      if (storage != nullptr) storage->Release();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(yxsSim_initializeCount(), before + 1);
  for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
}

TEST_F(LoaderTest, OpenAndFreeText) {
  tStorageLibrary library(writeDirectoryFile(YXS_SIM_DIR).c_str());
  HRESULT result = S_OK;
  // A NULL request is refused with E_POINTER and no storage.
  EXPECT_EQ(library.open(nullptr, &result), nullptr);
  EXPECT_EQ(result, E_POINTER);
  tYxsOpenRequest request{};
  request.size = 88;
  request.version = 35;
  request.target = L"";
  request.flags = 0x1840;
  request.client = L"KOVA";
  IyxsStorage* storage = library.open(&request, nullptr);  // no result wanted
  ASSERT_NE(storage, nullptr);
  wchar_t* name = nullptr;
  ASSERT_EQ(storage->GetTargetName(&name), S_OK);
  int64_t texts = yxsSim_liveTexts();
  // freeText gives back exactly one storage text, counted by the live-text counter.
  library.freeText(name);
  EXPECT_EQ(yxsSim_liveTexts(), texts - 1);
  storage->Release();
  // A storage library that reports failure.
  yxsSim_failOpens(1);
  EXPECT_EQ(library.open(&request, &result), nullptr);
  EXPECT_EQ(result, E_FAIL);
  // Without yxsFree the text is left alone.
  tStorageLibrary unloaded((files_.path() + "/none").c_str());
  unloaded.freeText(nullptr);
}

}  // namespace
