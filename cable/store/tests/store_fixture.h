// Fixture for tests of the cable store over the storage stand-in: every test gets
// its own stand-in data directory and a session on the local configuration, and
// ends with no stand-in object or text left alive.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cable/store/kova_store.h"
#include "cable/store/storage_library.h"
#include "cable/store/tKOVAWriterWithLockImpl.h"
#include "sim/yxs/tests/yxs_test_support.h"
#include "sim/yxs/yxs_sim_control.h"

namespace storetest {

using nQVCKOVA100::tKOVAReaderWithLock;
using nQVCKOVA100::tKOVASession;
using nQVCKOVA100::tKOVAWriterWithLock;
using nQVCKOVA100::tKOVAWriterWithLockImpl;
using nQVOSTRAS100::tStatus;

// Points the process-wide storage loader at the stand-in (once per process). The
// directory file lives until the process ends and is removed then: the loader reads
// it once, and every test process would otherwise leave a directory behind.
inline void useStandIn() {
  static yxstest::TempDir dir;
  static bool pointed = false;
  if (pointed) return;
  pointed = true;
  std::string file = dir.path() + "/yxs64.dir";
  std::ofstream(file) << YXS_SIM_DIR << "\n";
  nQVCKOVA100::useStorageDirectoryFileForTesting(file.c_str());
  setenv("YXS_SIM_DICTIONARIES", DICTIONARY_PATH, 1);
  setenv("YXS_SIM_POLL_MS", "5", 1);
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useStandIn();
    setenv("YXS_SIM_DATA", data_.path().c_str(), 1);
    yxsSim_reset();
    liveObjects_ = yxsSim_liveObjects();
    session_ = std::make_unique<tKOVASession>(L"", status_);
    ASSERT_EQ(status_.code, 0);
  }
  void TearDown() override {
    session_.reset();
    yxsSim_reset();
    EXPECT_EQ(yxsSim_liveObjects(), liveObjects_) << "stand-in objects left alive";
    EXPECT_EQ(yxsSim_liveTexts(), 0) << "storage texts not given back";
  }

  tKOVASession& session() { return *session_; }

  // Creates and commits a cable named `name` (empty: the generated name).
  GUID makeCable(const wchar_t* name = nullptr) {
    tStatus st;
    tKOVAWriterWithLock w(session(), st);
    GUID id{};
    w.writer->createCable(&id, st);
    if (name != nullptr) w.writer->setCableName(id, name, st);
    w.writer->commit(st);
    EXPECT_EQ(st.code, 0);
    return id;
  }

  std::wstring nameOf(const GUID& id) {
    tStatus st;
    tKOVAReaderWithLock r(session(), st);
    wchar_t buf[256] = {};
    size_t len = 256;
    r.reader->getCableName(id, buf, &len, st);
    EXPECT_EQ(st.code, 0);
    return buf;
  }

  std::vector<GUID> cables() {
    tStatus st;
    tKOVAReaderWithLock r(session(), st);
    size_t count = 0;
    r.reader->listCables(nullptr, &count, st);
    std::vector<GUID> ids(count);
    r.reader->listCables(ids.data(), &count, st);
    EXPECT_EQ(st.code, 0);
    return ids;
  }

  std::string toolPath() const { return YXS_SIM_TOOL; }

  tStatus status_;
  yxstest::TempDir data_;

 private:
  int64_t liveObjects_ = 0;
  std::unique_ptr<tKOVASession> session_;
};

}  // namespace storetest
