// Test fixture with a configuration storage: a fresh data directory for the storage
// stand-in, a storage opened through its entry point (handed to sessions as the
// caller's storage), and helpers that make cables through the cable store.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cable/device_connection/tests/simFixture.h"
#include "cable/store/kova_store.h"
#include "cable/store/yxs_storage.h"

namespace qvtest {

// Copies byte for byte, so it relies on GUID and _GUID sharing one 16-byte layout.
inline _GUID toPlatformGuid(const GUID& guid) {
  _GUID out;
  std::memcpy(&out, &guid, sizeof out);
  return out;
}

class StorageFixture : public SimFixture {
 protected:
  // The base SetUp runs first so that its leak counts are taken before any storage object exists.
  // A failed ASSERT here ends SetUp, and the test then does not run.
  void SetUp() override {
    SimFixture::SetUp();
    // Each test gets its own directory, exported as YXS_SIM_DATA before the library is loaded and
    // initialized.
    char pattern[] = "/tmp/qvpkovau-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dataDir_ = pattern;
    setenv("YXS_SIM_DATA", dataDir_.c_str(), 1);
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so both entry points are
    // fetched by name with dlsym.
    void* yxs = dlopen(YXS_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(yxs, nullptr) << dlerror();
    auto initialize = reinterpret_cast<tYxsInitialize>(dlsym(yxs, "yxsInitialize"));
    auto open = reinterpret_cast<tYxsGetConfigurationEx>(dlsym(yxs, "yxsGetConfigurationEx"));
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(open, nullptr);
    initialize(0);
    // The request is value-initialized, so every field not set here is zero. A negative return
    // from the open call means failure, and a success must also yield a storage.
    tYxsOpenRequest request{};
    request.size = kYxsOpenRequestSize;
    request.version = kYxsOpenRequestVersion;
    request.target = L"";
    request.flags = kYxsOpenRequestFlags;
    request.client = L"KOVA";
    ASSERT_GE(open(&request, &storage_), 0);
    ASSERT_NE(storage_, nullptr);
  }

  // The storage is released and its directory removed before the base class compares its counts.
  void TearDown() override {
    if (storage_ != nullptr) storage_->Release();
    std::error_code ignored;
    std::filesystem::remove_all(dataDir_, ignored);
    SimFixture::TearDown();
  }

  // Makes a committed cable with `reservation` and returns its ID.
  _GUID makeCable(uint32_t reservation) {
    // One status object is shared by the session, the writer and every call. It is checked once at
    // the end, so the first failure anywhere in the chain shows with its file and line.
    nQVOSTRAS100::tStatus status;
    nQVCKOVA100::tKOVASession session(storage_, status);
    GUID cable{};
    {
      nQVCKOVA100::tKOVAWriterWithLock writer(session, status);
      EXPECT_NE(writer.writer, nullptr);
      // With no writer the test has already failed, and an all-zero ID is returned.
      if (writer.writer == nullptr) return _GUID{};
      writer.writer->createCable(&cable, status);
      writer.writer->setLineReservation(cable, reservation, status);
      writer.writer->commit(status);
    }
    EXPECT_EQ(status.code, 0) << status.file << ":" << status.line;
    return toPlatformGuid(cable);
  }

  // Changes the reservation of an existing cable the same way makeCable sets it, converting the ID
  // back to the store's GUID type first.
  void setReservation(const _GUID& cable, uint32_t reservation) {
    nQVOSTRAS100::tStatus status;
    nQVCKOVA100::tKOVASession session(storage_, status);
    {
      nQVCKOVA100::tKOVAWriterWithLock writer(session, status);
      GUID id;
      std::memcpy(&id, &cable, sizeof id);
      writer.writer->setLineReservation(id, reservation, status);
      writer.writer->commit(status);
    }
    EXPECT_EQ(status.code, 0);
  }

  // Owned by the fixture and released in TearDown.
  IyxsStorage* storage_ = nullptr;
  std::string dataDir_;
};

}  // namespace qvtest
