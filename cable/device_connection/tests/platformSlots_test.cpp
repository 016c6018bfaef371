// The outside platform interfaces keep each named operation on its table slot: each
// test calls the slot by number and checks that the named operation answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cable/device_connection/platform/qvdim.h"
#include "cable/device_connection/platform/qvmdbg.h"
#include "cable/device_connection/platform/qvpal.h"
#include "cable/device_connection/tPalDeviceTreeLockHelper.h"
#include "sim/pal/palTestControl.h"

namespace {

// Calls table entry `slot` of `object` as the 64-bit Linux ABI does (the object as
// the hidden first argument).
template <typename R, typename... A>
R callSlot(const void* object, size_t slot, A... args) {
  using Fn = R (*)(const void*, A...);
  // Reads the object's first word as a pointer to its function table and fetches entry slot from
  // that table.
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Fn>(table[slot])(object, args...);
}

// Each override stores its own name here, so after a slot call the test can see which method
// answered.
std::string g_called;

class Device final : public nQVPAL100::iDevice {
 public:
  // The distinct return values 7 and 8 also show that the slot call's result travels back
  // unchanged.
  uint32_t getIdentity(uint32_t, uint32_t) override { g_called = "getIdentity"; return 7; }
  uint32_t getClass(uint32_t, int*) override { g_called = "getClass"; return 8; }
  nQVPAL100::tDeviceAttribute* getAttribute(uint32_t, int*) override {
    g_called = "getAttribute";
    return nullptr;
  }
};

class Tree final : public nQVPAL100::iDeviceTree {
 public:
  void addObserver(nQVPAL100::tDevObserverRecord*, int*) override { g_called = "addObserver"; }
  void removeObserver(nQVPAL100::tDevObserverRecord*, int*) override {
    g_called = "removeObserver";
  }
  // Returning kind as the count lets the test see that the first argument passed through the slot.
  nQVPAL100::tDeviceList listDevices(uint32_t kind, uint32_t, uint32_t, int*) override {
    g_called = "listDevices";
    return nQVPAL100::tDeviceList{nullptr, kind};
  }
};

class Sync final : public nQVPAL100::iSync {
 public:
  int32_t wait(int32_t, int32_t) override { g_called = "wait"; return 1; }
  // tryWait leaves g_called alone. A slot call that landed here would leave the previous name,
  // which the checks would catch.
  int32_t tryWait() override { return 0; }
  int32_t post(int32_t) override { g_called = "post"; return 0; }
};

class Manager final : public nQVDIM_1_4::iDeviceInterconnectManager {
 public:
  void destroyBus(nQVDIM100::iInterconnectBus*, int*) override { g_called = "destroyBus"; }
  void releaseBus(nQVDIM100::iInterconnectBus*, int*) override { g_called = "releaseBus"; }
  // openBus also leaves a result the tests never use; only g_called is checked.
  nQVDIM100::iInterconnectBus* openBus(const nQVDIM100::tBusName&, int*) override {
    g_called = "openBus";
    return nullptr;
  }
  void listBusNames(uint32_t, nQVDIM100::tBusNameList*, int*, uint32_t) override {
    g_called = "listBusNames";
  }
  // The many parameters make the call through slot 17 a check of the argument order too: the
  // callSlot template in the test must spell out every parameter in sequence.
  nQVDIM100::iInterconnectBus* createBus(const nQVDIM100::tBusName&, uint32_t, uint32_t,
                                         const nQVDIM100::tLineMask*,
                                         const nQVDIM100::tBusAttributeList*, int32_t, int*,
                                         void*, int32_t,
                                         const nQVDIM100::tBusAttributeList*) override {
    g_called = "createBus";
    return nullptr;
  }
};

class Bus final : public nQVDIM100::iInterconnectBus {
 public:
  void addEndpoint(nQVDIM100::iInterconnectBusEndpoint*, int*,
                   const nQVDIM100::tLineMask*) override {
    g_called = "addEndpoint";
  }
  void removeEndpoint(nQVDIM100::iInterconnectBusEndpoint*, int*) override {
    g_called = "removeEndpoint";
  }
  void listEndpoints(nQVDIM100::tEndpointList*, int*) override { g_called = "listEndpoints"; }
  void setLineMask(uint32_t, const nQVDIM100::tLineMask*, int*) override {
    g_called = "setLineMask";
  }
};

class Endpoint final : public nQVDIM100::iInterconnectBusEndpoint {
 public:
  nQVPAL100::iDevice* getDevice(int*) override { g_called = "getDevice"; return nullptr; }
  const _GUID* getDeviceGuid(int*) override { g_called = "getDeviceGuid"; return nullptr; }
};

class Description final : public nQVMDBG100::iStatus2Description {
 public:
  // Only slots 4 to 6 are called on this class; the other overrides exist only to make it
  // concrete.
  nQVMDBG100::iStatus2Description* clone() const override { return nullptr; }
  int32_t getCode() const override { return 0; }
  const char* getComponent() const override { return "component"; }
  const char* getFile() const override { return "file"; }
  uint32_t getLine() const override { return 42; }
};

TEST(PalPlatformSlots, Device) {
  Device d;
  // The call goes through table entry 7, so a layout change that moves getIdentity fails both the
  // return value check and the name check.
  EXPECT_EQ((callSlot<uint32_t, uint32_t, uint32_t>(&d, 7, 0, 0)), 7u);
  EXPECT_EQ(g_called, "getIdentity");
  EXPECT_EQ((callSlot<uint32_t, uint32_t, int*>(&d, 8, 0, nullptr)), 8u);
  EXPECT_EQ(g_called, "getClass");
  // Only the name is checked here, because getAttribute returns null.
  callSlot<void*, uint32_t, int*>(&d, 11, 0x4944, nullptr);
  EXPECT_EQ(g_called, "getAttribute");
}

TEST(PalPlatformSlots, DeviceTree) {
  Tree t;
  callSlot<void, void*, int*>(&t, 0, nullptr, nullptr);
  EXPECT_EQ(g_called, "addObserver");
  callSlot<void, void*, int*>(&t, 4, nullptr, nullptr);
  EXPECT_EQ(g_called, "removeObserver");
  nQVPAL100::tDeviceList list =
      callSlot<nQVPAL100::tDeviceList, uint32_t, uint32_t, uint32_t, int*>(&t, 6, 4, 0, 0, nullptr);
  EXPECT_EQ(g_called, "listDevices");
  // A count of 4 proves that the kind argument reached listDevices through slot 6.
  EXPECT_EQ(list.count, 4u);
}

TEST(PalPlatformSlots, SyncObject) {
  Sync s;
  EXPECT_EQ((callSlot<int32_t, int32_t, int32_t>(&s, 2, -1, 0)), 1);
  EXPECT_EQ(g_called, "wait");
  callSlot<int32_t, int32_t>(&s, 4, 0);
  EXPECT_EQ(g_called, "post");
}

// True once the stand-ins' call log holds `event` (waits up to ten seconds).
bool waitForLogged(const std::string& event) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<std::string> log = qvsim::palCallLog();
    if (std::find(log.begin(), log.end(), event) != log.end()) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(PalPlatformSlots, RemovalObserverIsSlot0OfTheTreeLock) {
  qvsim::palResetControls();
  // The helper also serves as the removal observer, so slot 0 is called through its
  // iDevObserverDeviceRemoved view.
  nQVPKOVA100::nQVPLONDER_1_0::tPalDeviceTreeLockHelper helper;
  nQVPAL100::iDevObserverDeviceRemoved* observer = &helper;
  // Takes the tree lock on this thread; later notifications are measured against that ownership.
  ASSERT_TRUE(helper.lock());
  // Through slot 0 on the owning thread the notification passes at once ...
  callSlot<void, void*, int*>(observer, 0, nullptr, nullptr);
  // ... and on another thread it waits for the lock on the sync object.
  std::atomic<bool> returned{false};
  std::thread other([&] {
    callSlot<void, void*, int*>(observer, 0, nullptr, nullptr);
    returned = true;
  });
  // Seeing syncWait in the log shows that the other thread reached the sync object's wait;
  // returned still false shows it is blocked there.
  EXPECT_TRUE(waitForLogged("syncWait"));
  EXPECT_FALSE(returned.load());
  // Releasing the lock must let the blocked notification return, so the join ends.
  helper.unlock();
  other.join();
  EXPECT_TRUE(returned.load());
}

TEST(PalPlatformSlots, InterconnectManager) {
  Manager m;
  const std::pair<size_t, const char*> slots[] = {{2, "destroyBus"}, {4, "releaseBus"}};
  // Both entries take the same parameter shape, so one loop covers destroyBus and releaseBus.
  for (const auto& [slot, name] : slots) {
    callSlot<void, void*, int*>(&m, slot, nullptr, nullptr);
    EXPECT_EQ(g_called, name);
  }
  // A one-character bus name, passed by address to openBus and createBus.
  nQVDIM100::tBusName name{"x", 1};
  callSlot<void*, const nQVDIM100::tBusName*, int*>(&m, 9, &name, nullptr);
  EXPECT_EQ(g_called, "openBus");
  callSlot<void, uint32_t, void*, int*, uint32_t>(&m, 13, 0, nullptr, nullptr, 0);
  EXPECT_EQ(g_called, "listBusNames");
  callSlot<void*, const nQVDIM100::tBusName*, uint32_t, uint32_t, const void*, const void*,
           int32_t, int*, void*, int32_t, const void*>(&m, 17, &name, 0, 0, nullptr, nullptr, 0,
                                                       nullptr, nullptr, 1, nullptr);
  EXPECT_EQ(g_called, "createBus");
}

TEST(PalPlatformSlots, Bus) {
  Bus b;
  callSlot<void, void*, int*, const void*>(&b, 2, nullptr, nullptr, nullptr);
  EXPECT_EQ(g_called, "addEndpoint");
  callSlot<void, void*, int*>(&b, 3, nullptr, nullptr);
  EXPECT_EQ(g_called, "removeEndpoint");
  callSlot<void, void*, int*>(&b, 5, nullptr, nullptr);
  EXPECT_EQ(g_called, "listEndpoints");
  // Setting the line mask for kind 4 goes through slot 15.
  callSlot<void, uint32_t, const void*, int*>(&b, 15, 4, nullptr, nullptr);
  EXPECT_EQ(g_called, "setLineMask");
}

TEST(PalPlatformSlots, Endpoint) {
  Endpoint e;
  // The endpoint's two methods sit in slots 12 and 13.
  callSlot<void*, int*>(&e, 12, nullptr);
  EXPECT_EQ(g_called, "getDevice");
  callSlot<const void*, int*>(&e, 13, nullptr);
  EXPECT_EQ(g_called, "getDeviceGuid");
}

TEST(PalPlatformSlots, StatusDescription) {
  Description d;
  // getComponent, getFile and getLine are read through slots 4, 5 and 6. Each method returns a
  // distinct fixed value, so a slot mix-up is detected.
  EXPECT_STREQ((callSlot<const char*>(&d, 4)), "component");
  EXPECT_STREQ((callSlot<const char*>(&d, 5)), "file");
  EXPECT_EQ((callSlot<uint32_t>(&d, 6)), 42u);
}

TEST(PalPlatformLayout, RecordsHaveTheirFixedShapes) {
  // The status record is 16 bytes, with its code at byte 8.
  EXPECT_EQ(sizeof(nQVMDBG100::tStatus2), 16u);
  nQVMDBG100::tStatus2 status;
  EXPECT_EQ(reinterpret_cast<char*>(status.getCodeAddress()) - reinterpret_cast<char*>(&status),
            8);
  nQVPAL100::tDevObserverRecord record{1, 1, 0, -1, nullptr};
  // The observer pointer sits at byte 24 of the record, and version sits at byte 36 of the sync
  // parameters.
  EXPECT_EQ(reinterpret_cast<char*>(&record.observer) - reinterpret_cast<char*>(&record), 24);
  const nQVPAL100::iSync::tParam param{1, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(reinterpret_cast<const char*>(&param.version) -
                reinterpret_cast<const char*>(&param), 36);
}

}  // namespace
