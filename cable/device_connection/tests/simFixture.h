// Test fixture over the platform stand-ins: starts every test from an empty device
// tree and interconnect manager and checks at the end that nothing leaked (bus
// handles, factory endpoints, platform memory, sync objects, status descriptions).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cable/device_connection/lineMasks.h"
#include "sim/pal/palTestControl.h"

namespace qvtest {

inline _GUID makeGuid(uint32_t data1, uint8_t last = 0) {
  return _GUID{data1, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, last}};
}

inline std::string busNameOf(const _GUID& guid) {
  char text[nQVPKOVA100::kBusNameLength];
  nQVPKOVA100::formatBusName(guid, text);
  return std::string(text, sizeof text);
}

// The bus of that name (a failure of the test, and an empty record, when none).
inline qvsim::BusInfo busOf(const std::string& name) {
  std::optional<qvsim::BusInfo> bus = qvsim::dimFindBus(name);
  if (!bus.has_value()) {
    ADD_FAILURE() << "no bus " << name;
    return qvsim::BusInfo{};
  }
  return *bus;
}

// Word 0 of the bus's mask of `attribute` (0 when it has none).
inline uint64_t maskOf(const qvsim::BusInfo& bus, uint32_t attribute) {
  auto mask = bus.masks.find(attribute);
  return mask == bus.masks.end() ? 0 : mask->second.words[0];
}

inline bool sameGuid(const _GUID& a, const _GUID& b) { return std::memcmp(&a, &b, 16) == 0; }

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qvsim::palClearDevices();
    qvsim::dimReset();
    qvsim::palResetControls();
    qvsim::mdbgReset();
    handles_ = qvsim::dimOpenHandles();
    blocks_ = qvsim::palLiveBlocks();
    syncs_ = qvsim::palOpenSyncObjects();
    endpoints_ = qvsim::dimLiveFactoryEndpoints();
    descriptions_ = qvsim::mdbgLiveDescriptions();
  }

  void TearDown() override {
    EXPECT_EQ(qvsim::dimOpenHandles(), handles_) << "bus handles left open";
    EXPECT_EQ(qvsim::dimLiveFactoryEndpoints(), endpoints_) << "factory endpoints not destroyed";
    EXPECT_EQ(qvsim::palLiveBlocks(), blocks_) << "platform memory not freed";
    EXPECT_EQ(qvsim::palOpenSyncObjects(), syncs_) << "sync objects not closed";
    EXPECT_EQ(qvsim::palObserverCount(), 0u) << "device-tree observers left registered";
    EXPECT_EQ(qvsim::mdbgLiveDescriptions(), descriptions_) << "status descriptions not freed";
  }

  static void addDevice(const _GUID& guid, uint32_t classCode = nQVPAL100::kDeviceClassDaq,
                        uint32_t identity = 0, bool hasId = true) {
    qvsim::palAddDevice(qvsim::DeviceRecord{guid, classCode, identity, hasId});
  }

 private:
  size_t handles_ = 0;
  size_t blocks_ = 0;
  size_t syncs_ = 0;
  size_t endpoints_ = 0;
  size_t descriptions_ = 0;
};

}  // namespace qvtest
