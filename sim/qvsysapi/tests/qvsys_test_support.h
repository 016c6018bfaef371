// Helpers for tests over the system-configuration framework stand-in: a private
// storage data directory with remote targets, devices written through the storage,
// and the framework's enumerators drained.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/qvsysapi/qvsysapi_control.h"
#include "sim/yxs/devices/sim_devices.h"
#include "sim/yxs/storage/sim_db.h"
#include "sim/yxs/tests/yxs_test_support.h"
#include "ui/cable_provider/qvsys_framework.h"

extern "C" HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);

namespace qvsystest {

// A storage handle released at the end of the scope.
class Storage {
 public:
  explicit Storage(const wchar_t* target) { result_ = yxsGetConfiguration(target, &storage_); }
  ~Storage() {
    if (storage_ != nullptr) storage_->Release();
  }
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  HRESULT result() const { return result_; }
  IyxsStorage* get() const { return storage_; }

 private:
  IyxsStorage* storage_ = nullptr;
  HRESULT result_ = E_FAIL;
};

// Points the storage stand-in of this process at a fresh data directory.
class DataDir {
 public:
  DataDir() { setenv("YXS_SIM_DATA", dir_.path().c_str(), 1); }
  const std::string& path() const { return dir_.path(); }
  // Creates the database of a remote target.
  void addTarget(const std::string& name) const {
    std::filesystem::create_directories(dir_.path() + "/targets");
    yxssim::Database(dir_.path() + "/targets/" + name + ".db", true);
  }

 private:
  yxstest::TempDir dir_;
};

inline GUID addDevice(const wchar_t* target, const yxssim::devices::DeviceProfile& profile) {
  Storage storage(target);
  GUID id{};
  EXPECT_EQ(storage.result(), S_OK);
  if (storage.get() != nullptr) {
    EXPECT_EQ(yxssim::devices::createDevice(storage.get(), profile, &id), S_OK);
  }
  return id;
}

inline void addExpert(const wchar_t* target, const wchar_t* name, const wchar_t* version) {
  Storage storage(target);
  ASSERT_EQ(storage.result(), S_OK);
  ASSERT_EQ(yxssim::devices::addExpertRecord(storage.get(), name, version), S_OK);
}

inline yxssim::devices::DeviceRecord readDevice(const wchar_t* target, const GUID& id) {
  Storage storage(target);
  yxssim::devices::DeviceRecord record;
  EXPECT_EQ(yxssim::devices::readDevice(storage.get(), id, record), S_OK);
  return record;
}

// Takes every item of an enumerator (each with its reference) and releases it.
inline std::vector<IUnknown*> drain(IqvsysEnumItems* items) {
  std::vector<IUnknown*> out;
  if (items == nullptr) return out;
  IUnknown* item = nullptr;
  ULONG fetched = 0;
  while (items->Next(1, &item, &fetched) == S_OK) out.push_back(item);
  items->Release();
  return out;
}

inline void releaseAll(std::vector<IUnknown*>& items) {
  for (IUnknown* item : items) item->Release();
  items.clear();
}

}  // namespace qvsystest
