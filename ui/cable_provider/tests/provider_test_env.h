// The stand-ins of the provider's unit tests: the cable store of the test binary
// pointed at the storage stand-in, a fresh data directory per test with a remote
// target "rt1", and checks that no stand-in object is left alive.
#pragma once

#include <gtest/gtest.h>

#include <fstream>

#include "cable/store/storage_library.h"
#include "sim/qvsysapi/tests/qvsys_test_support.h"
#include "sim/yxs/yxs_sim_control.h"

namespace kovauitest {

// Points the store compiled into the test at the stand-in, once per process.
inline void useStorageStandIn() {
  static yxstest::TempDir dir;
  static bool pointed = false;
  if (pointed) return;
  pointed = true;
  const std::string file = dir.path() + "/yxs64.dir";
  std::ofstream(file) << YXS_SIM_DIR << "\n";
  nQVCKOVA100::useStorageDirectoryFileForTesting(file.c_str());
}

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useStorageStandIn();
    data_ = std::make_unique<qvsystest::DataDir>();
    data_->addTarget("rt1");
    yxsSim_reset();
    qvsysSim_reset();
    // The storage must not be kinder than a real one: the lock is not re-entrant and
    // writes left pending at an unlock are counted.
    yxsSim_setStrict(1);
    uncommitted_ = yxsSim_uncommittedAtUnlock();
    reentrant_ = yxsSim_reentrantLockAttempts();
    storageObjects_ = yxsSim_liveObjects();
    frameworkObjects_ = qvsysSim_liveObjects();
  }
  void TearDown() override {
    // A cable expert loaded by the framework stand-in ends with the test.
    qvsysSim_shutdown();
    EXPECT_EQ(qvsysSim_liveObjects(), frameworkObjects_) << "framework stand-in objects left alive";
    EXPECT_EQ(yxsSim_liveObjects(), storageObjects_) << "storage stand-in objects left alive";
    EXPECT_EQ(yxsSim_liveTexts(), 0) << "storage texts not given back";
    EXPECT_EQ(yxsSim_uncommittedAtUnlock(), uncommitted_) << "writes left pending at an unlock";
    EXPECT_EQ(yxsSim_reentrantLockAttempts(), reentrant_) << "the storage lock was asked for again";
    yxsSim_setStrict(0);
    data_.reset();
  }

  std::unique_ptr<qvsystest::DataDir> data_;
  int64_t storageObjects_ = 0;
  int64_t frameworkObjects_ = 0;
  int64_t uncommitted_ = 0;
  int64_t reentrant_ = 0;
};

}  // namespace kovauitest
