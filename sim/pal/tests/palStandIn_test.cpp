// The platform stand-ins behave as the device connection library expects of the
// platform: status conventions, bus handles, the device tree's observers and
// removals, sync objects, status descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "sim/pal/palTestControl.h"

namespace {

using nQVDIM100::tBusName;

// An upper bound only; waits that succeed return as soon as their condition holds.
constexpr int kDeadlineMs = 10000;

class PalStandIn : public ::testing::Test {
 protected:
  // palClearDevices runs first so removals left over from an earlier test finish their observer
  // calls and logging before the controls are reset.
  void SetUp() override {
    qvsim::palClearDevices();
    qvsim::dimReset();
    qvsim::palResetControls();
    qvsim::mdbgReset();
  }

  nQVDIM_1_4::iDeviceInterconnectManager* manager() {
    int status = 0;
    return nQVDIM_1_4::iDeviceInterconnectManager::getInstance(status);
  }
};

// Status is preloaded with an error, and each call must leave it unchanged and do nothing.
TEST_F(PalStandIn, OperationsDoNothingWhenTheStatusHoldsAnError) {
  int status = -9;
  const tBusName name{"bus", 3};
  const nQVDIM100::tLineMask lines{{1, 0, 0, 0}};
  EXPECT_EQ(manager()->createBus(name, 1, 2, &lines, nullptr, 0, &status, nullptr, 1, nullptr),
            nullptr);
  EXPECT_EQ(status, -9);
  EXPECT_TRUE(qvsim::dimBuses().empty());
  EXPECT_EQ(nQVPAL100::syncOpen({1, 1, 0, 0, 0, 0, 1}, &status), nullptr);
}

// The handle count covers both the created and the opened handle. After destroyBus, the name is no
// longer listed, but the handle count stays at 2 until each handle is released.
TEST_F(PalStandIn, ADestroyedBusLivesOnUntilItsLastHandleIsReleased) {
  const tBusName name{"bus", 3};
  const nQVDIM100::tLineMask lines{{1, 0, 0, 0}};
  int status = 0;
  nQVDIM100::iInterconnectBus* created =
      manager()->createBus(name, 1, 2, &lines, nullptr, 0, &status, nullptr, 1, nullptr);
  nQVDIM100::iInterconnectBus* opened = manager()->openBus(name, &status);
  ASSERT_EQ(status, 0);
  // createBus and openBus each count one handle.
  EXPECT_EQ(qvsim::dimOpenHandles(), 2u);
  manager()->createBus(name, 1, 2, &lines, nullptr, 0, &status, nullptr, 1, nullptr);
  EXPECT_EQ(status, -52031) << "a name is taken once";
  status = 0;
  // Destroying removes the name from the bus list, but the opened handle still answers calls.
  manager()->destroyBus(created, &status);
  EXPECT_TRUE(qvsim::dimBuses().empty());
  nQVDIM100::tLineMask mask{{2, 0, 0, 0}};
  opened->setLineMask(4, &mask, &status);  // still a valid object
  EXPECT_EQ(status, -52005);
  status = 0;
  // Both handles must be released before the count returns to 0.
  manager()->releaseBus(created, &status);
  manager()->releaseBus(opened, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(qvsim::dimOpenHandles(), 0u);
}

// Expects two names back, "b" before "a", which is creation order rather than sorted order.
TEST_F(PalStandIn, ListsAreFreedByTheirOwnersAndNamesComeInCreationOrder) {
  qvsim::dimAddBus("b", 1, 2);
  qvsim::dimAddBus("a", 1, 2);
  qvsim::dimAddBus("c", 1, 3);
  nQVDIM100::tBusNameList names;
  int status = 0;
  manager()->listBusNames(1, &names, &status, 2);
  ASSERT_EQ(names.count, 2u);
  EXPECT_EQ(std::string(names.names[0].text, names.names[0].length), "b");
  EXPECT_EQ(std::string(names.names[1].text, names.names[1].length), "a");
}

// Calling getClass inside the call shows the device has not yet been deleted. The mutex is needed
// because the fields are written on the tree thread and read on the test thread.
struct Observer final : nQVPAL100::iDevObserverDeviceRemoved {
  void deviceRemoved(nQVPAL100::iDevice* device, int*) override {
    std::lock_guard<std::mutex> lock(mutex);
    seenClass = device->getClass(0, nullptr);
    thread = std::this_thread::get_id();
  }
  std::mutex mutex;
  uint32_t seenClass = 0;
  std::thread::id thread;
};

TEST_F(PalStandIn, RemovalTellsObserversOnTheTreeThreadWithTheDeviceStillValid) {
  const _GUID guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  qvsim::palAddDevice({guid, nQVPAL100::kDeviceClassDaqx, 0});
  Observer observer;
  nQVPAL100::tDevObserverRecord record{1, 1, 0, -1, &observer};
  int status = 0;
  nQVPAL100::iDeviceTree::getDeviceTree()->addObserver(&record, &status);
  // palWaitRemoval returns only after every observer has returned and the device has been deleted.
  EXPECT_TRUE(qvsim::palWaitRemoval(qvsim::palRemoveDevice(guid), kDeadlineMs));
  // The device left the tree's list at removal time.
  EXPECT_EQ(qvsim::palFindDevice(guid), nullptr);
  nQVPAL100::iDeviceTree::getDeviceTree()->removeObserver(&record, &status);
  EXPECT_EQ(status, 0);
  std::lock_guard<std::mutex> lock(observer.mutex);
  EXPECT_EQ(observer.seenClass, nQVPAL100::kDeviceClassDaqx);
  // The call ran on the tree's thread, not the caller's.
  EXPECT_NE(observer.thread, std::this_thread::get_id());
}

// An observer that lists the tree's devices (the tree's own mutex must not be held
// during the call) and then stays in the call until the test lets it go.
struct BlockingObserver final : nQVPAL100::iDevObserverDeviceRemoved {
  // Deadlocks if the tree holds its mutex during the call, because listDevices locks that
  // non-recursive mutex. It then blocks until released is set.
  void deviceRemoved(nQVPAL100::iDevice*, int*) override {
    int status = 0;
    nQVPAL100::tDeviceList list =
        nQVPAL100::iDeviceTree::getDeviceTree()->listDevices(4, 0, 0, &status);
    nQVPAL100::memFree(list.devices);
    std::unique_lock<std::mutex> lock(mutex);
    listed = status == 0;
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  bool listed = false;
};

// Returns log.size() when the event is absent, so callers test for a value below the size.
size_t logIndex(const std::vector<std::string>& log, const std::string& event) {
  return static_cast<size_t>(std::find(log.begin(), log.end(), event) - log.begin());
}

// Polls the call log until the event appears or kDeadlineMs passes.
bool waitLogged(const std::string& event) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<std::string> log = qvsim::palCallLog();
    if (logIndex(log, event) < log.size()) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST_F(PalStandIn, RemoveObserverWaitsForACallInFlightMadeWithoutTheTreesMutex) {
  const _GUID guid{5, 6, 7, {8, 9, 10, 11, 12, 13, 14, 15}};
  qvsim::palAddDevice({guid, nQVPAL100::kDeviceClassDaq, 0});
  BlockingObserver observer;
  nQVPAL100::tDevObserverRecord record{1, 1, 0, -1, &observer};
  int status = 0;
  nQVPAL100::iDeviceTree::getDeviceTree()->addObserver(&record, &status);
  // The tree thread calls the observer, which lists the devices and then blocks, so _inFlight
  // stays on this record.
  const uint64_t ticket = qvsim::palRemoveDevice(guid);
  {
    std::unique_lock<std::mutex> lock(observer.mutex);
    ASSERT_TRUE(observer.changed.wait_for(lock, std::chrono::milliseconds(kDeadlineMs),
                                          [&] { return observer.entered; }));
    EXPECT_TRUE(observer.listed);
  }
  int removeStatus = 0;
  // removeObserver runs on another thread and must block while the record's call is in flight.
  std::thread remover([&] {
    nQVPAL100::iDeviceTree::getDeviceTree()->removeObserver(&record, &removeStatus);
  });
  // The "removeObserver" entry is written on entry to removeObserver, so the remover has started.
  // Whether it is already waiting does not matter: its wait can end only after the observer's call
  // returns.
  EXPECT_TRUE(waitLogged("removeObserver"));
  {
    std::lock_guard<std::mutex> lock(observer.mutex);
    observer.released = true;
    observer.changed.notify_all();
  }
  remover.join();
  EXPECT_EQ(removeStatus, 0);
  EXPECT_TRUE(qvsim::palWaitRemoval(ticket, kDeadlineMs));
  const std::vector<std::string> log = qvsim::palCallLog();
  ASSERT_LT(logIndex(log, "removeObserver.returned"), log.size());
  // "deviceRemoved.returned" is logged before _inFlight is cleared, and "removeObserver.returned"
  // only after removeObserver's wait ends.
  EXPECT_LT(logIndex(log, "deviceRemoved.returned"), logIndex(log, "removeObserver.returned"))
      << "removeObserver returned while the observer was still in its call";
}

TEST_F(PalStandIn, DevicesAnswerTheirIdAttributeAndClass) {
  const _GUID guid{0xAABBCCDD, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The identity 77 is non-zero, so the tree keeps it rather than assigning one.
  qvsim::palAddDevice({guid, nQVPAL100::kDeviceClassUser, 77});
  int status = 0;
  nQVPAL100::tDeviceList list =
      nQVPAL100::iDeviceTree::getDeviceTree()->listDevices(4, 0, 0, &status);
  ASSERT_EQ(list.count, 1u);
  nQVPAL100::iDevice* device = list.devices[0];
  EXPECT_EQ(device->getIdentity(0, 0), 77u);
  // 0x4944 is the code the device answers. Its value is the device's guid bytes.
  nQVPAL100::tDeviceAttribute* id = device->getAttribute(0x4944, &status);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::memcmp(id->value, &guid, 16), 0);
  // Any other code fails and leaves a negative status.
  EXPECT_EQ(device->getAttribute(0x1234, &status), nullptr);
  EXPECT_LT(status, 0);
  // Both blocks came from memAlloc, so they are returned with memFree.
  nQVPAL100::memFree(id);
  nQVPAL100::memFree(list.devices);
}

// a, its copy b and the assigned c each hold a description, so the live count rises by 3 and falls
// back once all three leave scope.
TEST_F(PalStandIn, StatusDescriptionsAreCopiedAndFreed) {
  const size_t before = qvsim::mdbgLiveDescriptions();
  {
    nQVMDBG100::tStatus2 a;
    a._allocateImplementationObject(-3, "comp", "file.cpp", 12, nullptr);
    nQVMDBG100::tStatus2 b(a);
    nQVMDBG100::tStatus2 c;
    c = b;
    EXPECT_EQ(c.getCode(), -3);
    EXPECT_STREQ(c.getDescription()->getComponent(), "comp");
    EXPECT_STREQ(c.getDescription()->getFile(), "file.cpp");
    EXPECT_EQ(c.getDescription()->getLine(), 12u);
    EXPECT_EQ(qvsim::mdbgLiveDescriptions(), before + 3);
  }
  EXPECT_EQ(qvsim::mdbgLiveDescriptions(), before);
}

TEST_F(PalStandIn, VersionText) {
  char text[32];
  EXPECT_STREQ(nQVPAL100::tSSVersion(0x1260C001).toString(text, sizeof text), "18.6.0f1");
  // 0x1004000 gives 1, 0, 0, then nibble 4 picks 'd', and the low 12 bits are 0, so the text is
  // "1.0.0d0".
  EXPECT_STREQ(nQVPAL100::tSSVersion(0x1004000).toString(text, sizeof text), "1.0.0d0");
  // A size of 5 leaves room for four characters and the terminator, so the text is cut to "18.6".
  EXPECT_STREQ(nQVPAL100::tSSVersion(0x1260C001).toString(text, 5), "18.6");
}

}  // namespace
