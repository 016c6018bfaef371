// The device-tree lock of a registration, with removal notifications from the
// device-tree stand-in's own thread.
#include "cable/device_connection/tPalDeviceTreeLockHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "cable/device_connection/tests/simFixture.h"

namespace nQVPKOVA100 {
namespace {

using nQVPLONDER_1_0::tPalDeviceTreeLockHelper;
using qvtest::makeGuid;

constexpr int kDeadlineMs = 10000;

// Index of the first `event` in the call log at or after `from`, or -1.
long indexOf(const std::vector<std::string>& log, const std::string& event) {
  auto it = std::find(log.begin(), log.end(), event);
  return it == log.end() ? -1 : it - log.begin();
}

// Waits (up to the deadline) until the call log holds `event`.
bool waitForLogged(const std::string& event) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (indexOf(qvsim::palCallLog(), event) >= 0) return true;
    std::this_thread::yield();
  }
  return false;
}

class PalTreeLock : public qvtest::SimFixture {};

TEST_F(PalTreeLock, IsRecursiveOnTheOwningThread) {
  tPalDeviceTreeLockHelper helper;
  EXPECT_EQ(qvsim::palObserverCount(), 1u);
  ASSERT_TRUE(helper.lock());
  ASSERT_TRUE(helper.lock());
  // A notification on the owning thread itself passes.
  helper.deviceRemoved(nullptr, nullptr);
  helper.unlock();
  helper.unlock();
}

TEST_F(PalTreeLock, ARemovalWaitsUntilTheLockIsGivenBack) {
  const _GUID device = makeGuid(0xD1);
  addDevice(device);
  tPalDeviceTreeLockHelper helper;
  ASSERT_TRUE(helper.lock());
  const uint64_t ticket = qvsim::palRemoveDevice(device);
  ASSERT_NE(ticket, 0u);
  ASSERT_TRUE(qvsim::palWaitObserverInFlight(kDeadlineMs));
  EXPECT_FALSE(qvsim::palRemovalDone(ticket)) << "the notification must wait for the lock";
  helper.unlock();
  EXPECT_TRUE(qvsim::palWaitRemoval(ticket, kDeadlineMs));
}

TEST_F(PalTreeLock, ARemovalPassesWhenNobodyHoldsTheLock) {
  const _GUID device = makeGuid(0xD2);
  addDevice(device);
  tPalDeviceTreeLockHelper helper;
  EXPECT_TRUE(qvsim::palWaitRemoval(qvsim::palRemoveDevice(device), kDeadlineMs));
  EXPECT_TRUE(helper.lock());
  helper.unlock();
}

TEST_F(PalTreeLock, TeardownWaitsForAWokenNotificationBeforeClosingTheSyncObject) {
  const _GUID device = makeGuid(0xD3);
  addDevice(device);
  std::optional<tPalDeviceTreeLockHelper> helper(std::in_place);
  ASSERT_TRUE(helper->lock());
  // The notification stops just before it waits for the lock.
  qvsim::palSetGate("syncWait");
  const uint64_t ticket = qvsim::palRemoveDevice(device);
  ASSERT_TRUE(qvsim::palWaitGateReached("syncWait", kDeadlineMs));

  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyedBeforeRelease{false};
  std::thread releaser([&] {
    // Once teardown has asked to unregister, let the notification go on.
    EXPECT_TRUE(waitForLogged("removeObserver"));
    destroyedBeforeRelease = destroyed.load();
    qvsim::palOpenGate("syncWait");
  });
  helper.reset();  // unlock, unregister (waits for the notification), close
  destroyed = true;
  releaser.join();

  EXPECT_FALSE(destroyedBeforeRelease.load());
  EXPECT_TRUE(qvsim::palWaitRemoval(ticket, kDeadlineMs));
  const auto log = qvsim::palCallLog();
  const long returned = indexOf(log, "deviceRemoved.returned");
  const long unregistered = indexOf(log, "removeObserver.returned");
  ASSERT_GE(returned, 0);
  ASSERT_GE(unregistered, 0);
  EXPECT_LT(returned, unregistered);
}

TEST_F(PalTreeLock, WithoutASyncObjectTheLockFailsAndNoObserverIsRegistered) {
  qvsim::palFailNext("syncOpen", -52008);
  tPalDeviceTreeLockHelper helper;
  EXPECT_EQ(qvsim::palObserverCount(), 0u);
  EXPECT_FALSE(helper.lock());
}

TEST_F(PalTreeLock, AFailedWaitDoesNotTakeTheLock) {
  tPalDeviceTreeLockHelper helper;
  ASSERT_TRUE(helper.lock());
  qvsim::palWaitAnswers(-52007);
  bool tookIt = true;
  std::thread other([&] { tookIt = helper.lock(); });
  other.join();
  EXPECT_FALSE(tookIt);
  helper.unlock();
}

TEST_F(PalTreeLock, ANotificationWhoseWaitFailsStillReturns) {
  const _GUID device = makeGuid(0xD4);
  addDevice(device);
  tPalDeviceTreeLockHelper helper;
  ASSERT_TRUE(helper.lock());
  qvsim::palWaitAnswers(0);  // a time-out
  EXPECT_TRUE(qvsim::palWaitRemoval(qvsim::palRemoveDevice(device), kDeadlineMs));
  helper.unlock();
}

}  // namespace
}  // namespace nQVPKOVA100
