// Runs inside a simulated controller (a private mount namespace whose
// "/etc/hasket/yxs64/yxs64.dir" names the storage stand-in): sessions on the local
// configuration, with the storage's real writer lock. Started by
// localSession_test.cpp through sim/controller/in-fixture.sh; YXS_SIM_DATA names a
// fresh data directory of the storage stand-in.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cable/device_connection/qvpkovau.h"
#include "cable/device_connection/tests/storageFixture.h"
#include "cable/store/kova_store.h"
#include "sim/yxs/yxs_sim_control.h"

namespace nQVPKOVA100 {
namespace {

using qvtest::busNameOf;
using qvtest::busOf;
using qvtest::makeGuid;
using qvtest::maskOf;

// Upper bound for the polling loop below, so that a registration that never retries the storage
// lock fails the test instead of hanging it.
constexpr int kDeadlineMs = 10000;

// The storage stand-in's controls (the store loads the same library file from the
// directory the fixture names).
struct YxsControls {
  void (*failNext)(const char*, int32_t, int32_t) = nullptr;
  void (*failOpens)(int32_t) = nullptr;
  void (*reset)() = nullptr;
  int64_t (*callCount)(const char*) = nullptr;
};

YxsControls yxs() {
  // The handle is static, so the library is opened once per process and never closed, and the
  // pointers taken from it stay valid for the whole run.
  static void* library = dlopen(YXS_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
  YxsControls c;
  // Without the library all four pointers stay null; SetUp then stops the test at its failNext
  // check.
  if (library == nullptr) return c;
  c.failNext = reinterpret_cast<decltype(c.failNext)>(dlsym(library, "yxsSim_failNext"));
  c.failOpens = reinterpret_cast<decltype(c.failOpens)>(dlsym(library, "yxsSim_failOpens"));
  c.reset = reinterpret_cast<decltype(c.reset)>(dlsym(library, "yxsSim_reset"));
  c.callCount = reinterpret_cast<decltype(c.callCount)>(dlsym(library, "yxsSim_callCount"));
  return c;
}

class LocalSession : public qvtest::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    controls_ = yxs();
    ASSERT_NE(controls_.failNext, nullptr);
    // Clears the fault and call-count state left by the previous test.
    controls_.reset();
  }

  // A committed cable of the local configuration.
  _GUID makeCable(uint32_t reservation) {
    nQVOSTRAS100::tStatus status;
    nQVCKOVA100::tKOVASession session(L"", status);
    GUID cable{};
    {
      // The writer lock lives only inside this block, so it is released when the cable is
      // committed and before any test's session tries to take it.
      nQVCKOVA100::tKOVAWriterWithLock writer(session, status);
      // If the lock could not be taken, the test is marked failed and the returned GUID matches no
      // committed cable.
      if (writer.writer == nullptr) {
        ADD_FAILURE() << "no writer: " << status.code;
        return _GUID{};
      }
      writer.writer->createCable(&cable, status);
      writer.writer->setLineReservation(cable, reservation, status);
      writer.writer->commit(status);
    }
    // The same status is passed to all three writer calls, so this single check covers creation,
    // reservation and commit.
    EXPECT_EQ(status.code, 0);
    return qvtest::toPlatformGuid(cable);
  }

  YxsControls controls_;
};

TEST_F(LocalSession, RegistersOnACableOfTheLocalConfiguration) {
  const _GUID cable = makeCable(0x80);
  const _GUID device = makeGuid(0xD1);
  addDevice(device);
  tStatus2 status;
  {
    tPalKOVASession session(status);
    EXPECT_EQ(status.getCode(), 0);
    session.registerPalDeviceConnection(cable, device, status);
    session.registerDisconnectedPalDevice(device, status);
  }
  EXPECT_EQ(status.getCode(), 0);
  const qvsim::BusInfo bus = busOf(busNameOf(cable));
  EXPECT_EQ(maskOf(bus, 4), 0x6AAAAFFFFull);
  EXPECT_EQ(maskOf(bus, 3), 0x155550000ull);
  EXPECT_EQ(bus.endpoints.size(), 1u);
  EXPECT_EQ(busOf(busNameOf(device)).endpoints.size(), 1u);
}

TEST_F(LocalSession, ARegistrationWaitsForAnotherWriterOfTheStorage) {
  const _GUID cable = makeCable(0x01);
  const _GUID device = makeGuid(0xD2);
  addDevice(device);
  nQVOSTRAS100::tStatus storeStatus;
  nQVCKOVA100::tKOVASession other(L"", storeStatus);
  // Held in a unique_ptr so the test can release the storage lock at a chosen moment with reset().
  auto writer = std::make_unique<nQVCKOVA100::tKOVAWriterWithLock>(other, storeStatus);
  ASSERT_NE(writer->writer, nullptr);
  // The baseline count makes the later checks count only the TryLock attempts made by the
  // registration.
  const int64_t attempts = controls_.callCount("TryLock");

  tStatus2 status;
  tPalKOVASession session(status);
  std::atomic<bool> done{false};
  std::thread registration([&] {
    session.registerPalDeviceConnection(cable, device, status);
    done = true;
  });
  // The registration holds the tree lock and polls for the storage lock (at least
  // two attempts seen); it must not get past it while the other writer lives.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (controls_.callCount("TryLock") < attempts + 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // Two attempts past the baseline show that the registration is still polling, not stuck before
  // its first try.
  ASSERT_GE(controls_.callCount("TryLock"), attempts + 2);
  EXPECT_EQ(qvsim::palObserverCount(), 1u) << "the tree lock is taken first";
  EXPECT_FALSE(done.load());
  // No bus was created while the storage lock was held by the other writer.
  EXPECT_TRUE(qvsim::dimCreateBusCalls().empty());
  // Destroying the writer releases the storage lock, so the polling registration can finish and
  // the join returns.
  writer.reset();
  registration.join();
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(busOf(busNameOf(cable)).endpoints.size(), 1u);
}

TEST_F(LocalSession, RegistrationsFromSeveralThreadsMakeOneBusWithAnEndpointEach) {
  // The storage lock serialises the registrations: none of them finds the bus
  // missing while another is creating it.
  const _GUID cable = makeCable(0x11);
  constexpr int kThreads = 4;
  std::vector<_GUID> devices;
  for (int i = 0; i < kThreads; ++i) {
    devices.push_back(makeGuid(0xE0 + static_cast<uint32_t>(i)));
    addDevice(devices.back());
  }
  tStatus2 shared;
  tPalKOVASession sharedSession(shared);
  ASSERT_EQ(shared.getCode(), 0);
  // Each code starts at 1, so a thread that never stores its status would still fail the check
  // after the joins.
  std::vector<int32_t> codes(kThreads, 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      tStatus2 status;
      // Even-numbered threads share one session object and odd-numbered threads each open their
      // own, so both sharing styles race on the same cable.
      if (i % 2 == 0) {
        sharedSession.registerPalDeviceConnection(cable, devices[static_cast<size_t>(i)], status);
      } else {
        tPalKOVASession own(status);
        own.registerPalDeviceConnection(cable, devices[static_cast<size_t>(i)], status);
      }
      codes[static_cast<size_t>(i)] = status.getCode();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(codes[static_cast<size_t>(i)], 0) << "thread " << i;
  EXPECT_EQ(qvsim::dimBuses().size(), 1u);
  EXPECT_EQ(busOf(busNameOf(cable)).endpoints.size(), static_cast<size_t>(kThreads));
  // Exactly one createBus call means that each later registration found the bus already there and
  // only added its endpoint.
  EXPECT_EQ(qvsim::dimCreateBusCalls().size(), 1u);
}

struct LockFault {
  const char* method;
  int32_t result;
};

class WriterFails : public LocalSession, public ::testing::WithParamInterface<LockFault> {};

TEST_P(WriterFails, RegistrationAndRemovalReportTheStoresCode) {
  const _GUID cable = makeCable(0);
  const _GUID device = makeGuid(0xD3);
  addDevice(device);
  tStatus2 clean;
  tPalKOVASession session(clean);
  ASSERT_EQ(clean.getCode(), 0);

  // Runs the registration, the disconnected registration and the removal in turn, each with a
  // fresh fault on the chosen lock method.
  const int kinds = 3;
  for (int kind = 0; kind < kinds; ++kind) {
    controls_.failNext(GetParam().method, GetParam().result, 1);
    tStatus2 status;
    if (kind == 0) session.registerPalDeviceConnection(cable, device, status);
    if (kind == 1) session.registerDisconnectedPalDevice(device, status);
    if (kind == 2) session.removePalDeviceFromAllConnections(device, status);
    // Whichever raw lock result is injected, every operation reports -52003 with the store's
    // component name.
    EXPECT_EQ(status.getCode(), -52003) << GetParam().method << " kind " << kind;
    ASSERT_NE(status.getDescription(), nullptr);
    EXPECT_STREQ(status.getDescription()->getComponent(), "qvckovau");
  }
  EXPECT_TRUE(qvsim::dimBuses().empty());
}

// Each parameter injects a distinct result value on one of the two lock methods.
INSTANTIATE_TEST_SUITE_P(Lock, WriterFails,
                         ::testing::Values(LockFault{"TryLock", static_cast<int32_t>(0x80004005)},
                                           LockFault{"QueryLock", static_cast<int32_t>(0x80004002)}));

TEST_F(LocalSession, ASessionThatDidNotOpenFailsItsOperationsWithoutCrashing) {
  const _GUID device = makeGuid(0xD4);
  addDevice(device);
  // Makes the storage fail to open, so the session's construction reports -52010.
  controls_.failOpens(1);
  tStatus2 construction;
  tPalKOVASession session(construction);
  EXPECT_EQ(construction.getCode(), -52010);
  for (int kind = 0; kind < 3; ++kind) {
    tStatus2 status;
    // The cable was never created; the failed session must still return a negative code rather
    // than crash.
    if (kind == 0) session.registerPalDeviceConnection(makeGuid(0xCAB), device, status);
    if (kind == 1) session.registerDisconnectedPalDevice(device, status);
    if (kind == 2) session.removePalDeviceFromAllConnections(device, status);
    EXPECT_LT(status.getCode(), 0) << "kind " << kind;
  }
  EXPECT_TRUE(qvsim::dimBuses().empty());
}

}  // namespace
}  // namespace nQVPKOVA100
