// Device connection sessions through the library's exports, over the platform
// stand-ins and the real cable store on a storage stand-in. The program runs itself
// on a simulated controller, where the cable store finds the storage libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "cable/device_connection/qvpkovau.h"
#include "cable/device_connection/tests/simulatedController.h"
#include "cable/device_connection/tests/storageFixture.h"

namespace nQVPKOVA100 {
namespace {

using qvtest::busNameOf;
using qvtest::busOf;
using qvtest::maskOf;
using qvtest::makeGuid;
using qvtest::sameGuid;

constexpr int kDeadlineMs = 10000;

long lastIndexOf(const std::vector<std::string>& log, const std::string& event) {
  auto it = std::find(log.rbegin(), log.rend(), event);
  // Searches from the end and turns the reverse iterator into a forward index. For example, in {a,
  // b, a} the search for a stops on the last entry, rend minus it is 3, and 3 minus 1 gives index
  // 2. A missing event gives -1.
  return it == log.rend() ? -1 : static_cast<long>(log.rend() - it) - 1;
}

class PalSession : public qvtest::StorageFixture {
 protected:
  void expectStatus(const tStatus2& status, int32_t code, const char* component) {
    EXPECT_EQ(status.getCode(), code);
    // An ASSERT inside this helper ends only the helper, so the caller goes on after a missing
    // description.
    ASSERT_NE(status.getDescription(), nullptr);
    EXPECT_STREQ(status.getDescription()->getComponent(), component);
  }
};

TEST_F(PalSession, RegistrationPutsTheDeviceOnTheBusOfItsCable) {
  const _GUID cable = makeCable(0x05);
  const _GUID device = makeGuid(0xD1);
  addDevice(device);
  tStatus2 status;
  {
    tPalKOVASession session(storage_, status);
    session.registerPalDeviceConnection(cable, device, status);
  }
  EXPECT_EQ(status.getCode(), 0);
  auto bus = qvsim::dimFindBus(busNameOf(cable));
  // The bus is looked up by busNameOf(cable), the GUID text that formatBusName produces.
  ASSERT_TRUE(bus.has_value()) << "bus named by the lower-case GUID text";
  EXPECT_EQ(maskOf(*bus, 4), 0x2ABBAFFFFull);
  EXPECT_EQ(maskOf(*bus, 3), 0x554450000ull);
  ASSERT_EQ(bus->endpoints.size(), 1u);
  EXPECT_TRUE(sameGuid(bus->endpoints[0].guid, device));
}

TEST_F(PalSession, TwoDevicesShareOneBusAndASecondRegistrationAddsNothing) {
  const _GUID cable = makeCable(0);
  const _GUID a = makeGuid(0xA), b = makeGuid(0xB);
  // Devices of two different classes are both accepted onto the same bus.
  addDevice(a, nQVPAL100::kDeviceClassDaqx);
  addDevice(b, nQVPAL100::kDeviceClassUser);
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  session.registerPalDeviceConnection(cable, a, status);
  session.registerPalDeviceConnection(cable, b, status);
  // Registering a again on the same cable must add no second endpoint for it.
  session.registerPalDeviceConnection(cable, a, status);
  EXPECT_EQ(status.getCode(), 0);
  ASSERT_EQ(qvsim::dimBuses().size(), 1u);
  EXPECT_EQ(qvsim::dimBuses()[0].endpoints.size(), 2u);
}

TEST_F(PalSession, AnExistingBusKeepsItsMasksWhenTheReservationChangedMeanwhile) {
  const _GUID cable = makeCable(0x00);
  const _GUID a = makeGuid(0xA), b = makeGuid(0xB);
  addDevice(a);
  addDevice(b);
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  session.registerPalDeviceConnection(cable, a, status);
  // The reservation changes after the bus exists; the second registration only adds an endpoint.
  setReservation(cable, 0xFF);
  session.registerPalDeviceConnection(cable, b, status);
  EXPECT_EQ(status.getCode(), 0);
  // attribute4 still equals the masks for reservation 0x00, not those for 0xFF.
  EXPECT_EQ(maskOf(busOf(busNameOf(cable)), 4), 0x2AAAAFFFFull);
}

TEST_F(PalSession, AnUnknownDeviceGivesMinus50302AndTouchesNoBus) {
  const _GUID cable = makeCable(0);
  addDevice(makeGuid(0xA));
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  session.registerPalDeviceConnection(cable, makeGuid(0xFF), status);
  expectStatus(status, -50302, "qvpkovau");
  // The description names the session as the file that raised the error.
  EXPECT_STREQ(status.getDescription()->getFile(), "tPalKOVASession");
  EXPECT_TRUE(qvsim::dimBuses().empty());
  // No createBus call means the device lookup fails before any bus work starts.
  EXPECT_TRUE(qvsim::dimCreateBusCalls().empty());
}

TEST_F(PalSession, DevicesThatCannotBeLookedAtAreSkipped) {
  const _GUID cable = makeCable(0);
  const _GUID wanted = makeGuid(0x77);
  // Adds a null tree entry, an entry of another class with the wanted GUID, and a DAQ device that
  // has no id. All three must be passed over without failing the lookup.
  qvsim::palAddNullDevice();
  addDevice(wanted, 0x61626364);  // class 'abcd' is not looked at, even with the GUID
  addDevice(makeGuid(0x1), nQVPAL100::kDeviceClassDaq, 0, /*hasId=*/false);
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  session.registerPalDeviceConnection(cable, wanted, status);
  EXPECT_EQ(status.getCode(), -50302);

  tStatus2 second;
  // Adds a DAQ device with the wanted GUID, so the same session's second registration now
  // succeeds.
  addDevice(wanted, nQVPAL100::kDeviceClassDaq, 0x999);
  session.registerPalDeviceConnection(cable, wanted, second);
  EXPECT_EQ(second.getCode(), 0);
  EXPECT_EQ(busOf(busNameOf(cable)).endpoints.size(), 1u);
}

// A failure while looking at one device of the tree stays private to that device; a
// failure to list the devices reaches the caller (and no -50302 after it).
struct LookupFault {
  const char* operation;
  int32_t code;
  int32_t result;
};

class PalDeviceLookup : public PalSession, public ::testing::WithParamInterface<LookupFault> {};

TEST_P(PalDeviceLookup, OneFailingDeviceIsSkippedAndAFailedListIsReported) {
  const LookupFault f = GetParam();
  const _GUID cable = makeCable(0);
  const _GUID wanted = makeGuid(0x77);
  // The device added first is the one the fault hits, because it is listed first.
  addDevice(makeGuid(0x1));  // listed first: the fault hits it
  addDevice(wanted);
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  qvsim::palFailNext(f.operation, f.code);
  session.registerPalDeviceConnection(cable, wanted, status);
  EXPECT_EQ(status.getCode(), f.result) << f.operation;
  // A bus exists only when the registration succeeded.
  EXPECT_EQ(qvsim::dimBuses().size(), f.result == 0 ? 1u : 0u);
}

// Faults on a single device are swallowed and the registration still succeeds; a listing fault
// returns its own code.
INSTANTIATE_TEST_SUITE_P(Faults, PalDeviceLookup,
                         ::testing::Values(LookupFault{"getClass", -52003, 0},
                                           LookupFault{"getAttribute", -52000, 0},
                                           LookupFault{"listDevices", -52024, -52024}));

TEST_F(PalSession, AnUnconnectedDeviceGetsABusOfItsOwnWithNoReservedLines) {
  const _GUID device = makeGuid(0xD2);
  addDevice(device);
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  // No cable is involved: the bus is named after the device, and its masks equal those of
  // reservation 0x00.
  session.registerDisconnectedPalDevice(device, status);
  EXPECT_EQ(status.getCode(), 0);
  auto bus = qvsim::dimFindBus(busNameOf(device));
  ASSERT_TRUE(bus.has_value());
  EXPECT_EQ(maskOf(*bus, 4), 0x2AAAAFFFFull);
  EXPECT_EQ(maskOf(*bus, 3), 0x555550000ull);
  ASSERT_EQ(bus->endpoints.size(), 1u);
}

TEST_F(PalSession, RemovalTakesTheDeviceOffAllCablesAndDropsEmptiedBuses) {
  const _GUID cable1 = makeCable(0), cable2 = makeCable(1);
  const _GUID a = makeGuid(0xA), b = makeGuid(0xB);
  addDevice(a);
  addDevice(b);
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  session.registerPalDeviceConnection(cable1, a, status);
  session.registerPalDeviceConnection(cable2, a, status);
  session.registerPalDeviceConnection(cable2, b, status);
  // Clears the call log, so the checks below see only the calls made by the removal.
  qvsim::palResetControls();
  session.removePalDeviceFromAllConnections(a, status);
  EXPECT_EQ(status.getCode(), 0);
  const auto log = qvsim::palCallLog();
  for (const char* treeLockCall : {"syncOpen", "addObserver", "listDevices"}) {
    EXPECT_EQ(std::find(log.begin(), log.end(), treeLockCall), log.end())
        << "a removal takes no tree lock and looks at no device: " << treeLockCall;
  }
  // cable1 lost its only endpoint, so its bus is gone; cable2 keeps its bus with b alone on it.
  EXPECT_FALSE(qvsim::dimFindBus(busNameOf(cable1)).has_value());
  auto bus2 = qvsim::dimFindBus(busNameOf(cable2));
  ASSERT_TRUE(bus2.has_value());
  ASSERT_EQ(bus2->endpoints.size(), 1u);
  EXPECT_TRUE(sameGuid(bus2->endpoints[0].guid, b));
}

TEST_F(PalSession, AReservationThatCannotBeReadFailsWithTheStoresCode) {
  const _GUID device = makeGuid(0xD3);
  addDevice(device);
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  // The cable was never created, so reading its reservation fails. The store's own code and
  // component are passed through.
  session.registerPalDeviceConnection(makeGuid(0xBAD), device, status);  // no such cable
  expectStatus(status, -229958, "qvckovau");
  EXPECT_TRUE(qvsim::dimBuses().empty());
}

TEST_F(PalSession, OperationsDoNothingWhenTheStatusHoldsAnError) {
  const _GUID cable = makeCable(0);
  addDevice(makeGuid(0xA));
  tStatus2 clean;
  tPalKOVASession session(storage_, clean);
  tStatus2 status;
  // The status already holds an error, so none of the three operations calls the platform or
  // changes the status.
  status._allocateImplementationObject(-1, "caller", "f", 1, nullptr);
  qvsim::palResetControls();
  session.registerPalDeviceConnection(cable, makeGuid(0xA), status);
  session.registerDisconnectedPalDevice(makeGuid(0xA), status);
  session.removePalDeviceFromAllConnections(makeGuid(0xA), status);
  EXPECT_TRUE(qvsim::palCallLog().empty());
  expectStatus(status, -1, "caller");
}

TEST_F(PalSession, AWarningStaysWhenTheRegistrationSucceeds) {
  const _GUID cable = makeCable(0);
  addDevice(makeGuid(0xA));
  tStatus2 status;
  // A positive code is a warning: the registration runs, creates the bus, and leaves the warning
  // untouched.
  status._allocateImplementationObject(7, "caller", "f", 1, nullptr);
  tPalKOVASession session(storage_, status);
  session.registerPalDeviceConnection(cable, makeGuid(0xA), status);
  expectStatus(status, 7, "caller");
  EXPECT_EQ(qvsim::dimBuses().size(), 1u);
}

TEST_F(PalSession, ASessionBuiltWithAnErrorReportsMinus52010LaterInsteadOfCrashing) {
  tStatus2 failed;
  failed._allocateImplementationObject(-1, "caller", "f", 1, nullptr);
  // The session is built while its status holds an error. Each later operation reports -52010 from
  // qvpkovau and touches no bus.
  tPalKOVASession session(storage_, failed);
  addDevice(makeGuid(0xA));
  const _GUID cable = makeCable(0);
  const auto operations = {0, 1, 2};
  for (int op : operations) {
    tStatus2 status;
    if (op == 0) session.registerPalDeviceConnection(cable, makeGuid(0xA), status);
    if (op == 1) session.registerDisconnectedPalDevice(makeGuid(0xA), status);
    if (op == 2) session.removePalDeviceFromAllConnections(makeGuid(0xA), status);
    expectStatus(status, -52010, "qvpkovau");
  }
  EXPECT_TRUE(qvsim::dimBuses().empty());
}

TEST_F(PalSession, ASessionWithoutMemoryReportsMinus50352AndItsOperationsMinus52010) {
  addDevice(makeGuid(0xA));
  // The session's allocation fails: construction reports -50352 from qvpkovau, and a later
  // operation reports -52010.
  qvsim::palFailNext("memAlloc", -52000);
  tStatus2 construction;
  tPalKOVASession session(storage_, construction);
  expectStatus(construction, -50352, "qvpkovau");
  tStatus2 status;
  session.registerDisconnectedPalDevice(makeGuid(0xA), status);
  expectStatus(status, -52010, "qvpkovau");
  EXPECT_TRUE(qvsim::dimBuses().empty());
}

TEST_F(PalSession, WithoutASyncObjectARegistrationFailsWithMinus50352) {
  const _GUID cable = makeCable(0);
  addDevice(makeGuid(0xA));
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  // The sync object cannot be opened, so the registration fails with -50352 and creates no bus.
  qvsim::palFailNext("syncOpen", -52008);
  session.registerPalDeviceConnection(cable, makeGuid(0xA), status);
  expectStatus(status, -50352, "qvpkovau");
  EXPECT_TRUE(qvsim::dimBuses().empty());
}

TEST_F(PalSession, ARemovalNotificationDuringARegistrationWaitsUntilItEnds) {
  const _GUID cable = makeCable(0x03);
  const _GUID device = makeGuid(0xD5);
  addDevice(device);
  tStatus2 status;
  tPalKOVASession session(storage_, status);
  // The gate stops the registration inside createBus while it holds the tree lock.
  qvsim::palSetGate("createBus");
  std::thread registration([&] { session.registerPalDeviceConnection(cable, device, status); });
  ASSERT_TRUE(qvsim::palWaitGateReached("createBus", kDeadlineMs));
  const uint64_t ticket = qvsim::palRemoveDevice(device);
  ASSERT_NE(ticket, 0u);
  // The removal notification has reached the observer but must not finish while the registration
  // is paused.
  ASSERT_TRUE(qvsim::palWaitObserverInFlight(kDeadlineMs));
  EXPECT_FALSE(qvsim::palRemovalDone(ticket));
  // Opening the gate lets the registration finish and release the bus, after which the removal can
  // complete.
  qvsim::palOpenGate("createBus");
  registration.join();
  EXPECT_TRUE(qvsim::palWaitRemoval(ticket, kDeadlineMs));
  EXPECT_EQ(status.getCode(), 0);

  const auto log = qvsim::palCallLog();
  const long released = lastIndexOf(log, "releaseBus");
  const long notified = lastIndexOf(log, "deviceRemoved.returned");
  ASSERT_GE(released, 0);
  ASSERT_GE(notified, 0);
  // The order of the log entries shows that the notification returned after the bus was released.
  EXPECT_LT(released, notified) << "the notification returned only after the registration";
  EXPECT_EQ(busOf(busNameOf(cable)).endpoints.size(), 1u);
}

// ---- observeKOVAConfigurationChange ----

class PalObserveChange : public qvtest::SimFixture {};

TEST_F(PalObserveChange, ReprogramsTheMasksOfAnExistingBusAndReleasesItsHandle) {
  const _GUID cable = makeGuid(0xCAB);
  qvsim::dimAddBus(busNameOf(cable), 0x74726967, 0x6b766162);
  nQVOSTRAS100::tStatus status;
  observeKOVAConfigurationChange(&cable, L"old", L"new", 0x01, &status);
  EXPECT_EQ(status.code, 0);
  const qvsim::BusInfo bus = busOf(busNameOf(cable));
  EXPECT_EQ(maskOf(bus, 4), 0x2AABAFFFFull);
  EXPECT_EQ(maskOf(bus, 3), 0x555450000ull);
  // The fixture checks that no handle stays open.
}

TEST_F(PalObserveChange, ACableWithoutABusIsLeftAloneSilently) {
  const _GUID cable = makeGuid(0xCAB);
  // Only another cable's bus exists, so nothing is created or reprogrammed and the status stays 0.
  qvsim::dimAddBus(busNameOf(makeGuid(0x0)), 0x74726967, 0x6b766162);
  nQVOSTRAS100::tStatus status;
  observeKOVAConfigurationChange(&cable, nullptr, nullptr, 0xFF, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(qvsim::dimBuses().size(), 1u);
  EXPECT_TRUE(qvsim::dimCreateBusCalls().empty());
  EXPECT_TRUE(qvsim::dimSetLineMaskCalls().empty());
}

struct ObserveFault {
  const char* operation;  // "" for none
  int32_t code;
  bool busExists;
};

class PalObserveFaults : public PalObserveChange,
                         public ::testing::WithParamInterface<ObserveFault> {};

// Each row injects one fault and expects its code in the status. A listing fault is reported even
// when no bus exists.
TEST_P(PalObserveFaults, EveryFailureButAMissingBusReachesTheCaller) {
  const ObserveFault f = GetParam();
  const _GUID cable = makeGuid(0xCAB);
  if (f.busExists) qvsim::dimAddBus(busNameOf(cable), 0x74726967, 0x6b766162);
  qvsim::palFailNext(f.operation, f.code);
  nQVOSTRAS100::tStatus status;
  observeKOVAConfigurationChange(&cable, L"a", L"a", 0, &status);
  EXPECT_EQ(status.code, f.code) << f.operation;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PalObserveFaults,
    ::testing::Values(ObserveFault{"memAlloc", -50352, true},  // the name: -50352 whatever failed
                      ObserveFault{"getInstance", -50003, true},
                      ObserveFault{"listBusNames", -52024, true},
                      ObserveFault{"listBusNames", -52024, false},
                      ObserveFault{"openBus", -52006, true},
                      ObserveFault{"setLineMask", -52003, true}));

TEST_F(PalObserveChange, AnErrorOnEntryIsLeftAndAWarningSurvives) {
  const _GUID cable = makeGuid(0xCAB);
  qvsim::dimAddBus(busNameOf(cable), 0x74726967, 0x6b766162);
  nQVOSTRAS100::tStatus error;
  error.setCode(-5, "caller", "file", 9);
  observeKOVAConfigurationChange(&cable, nullptr, nullptr, 1, &error);
  // A status that already holds an error is left as it is, and the masks are not set.
  EXPECT_EQ(error.code, -5);
  EXPECT_TRUE(qvsim::dimSetLineMaskCalls().empty());

  nQVOSTRAS100::tStatus warning;
  warning.setCode(5, "caller", "file", 9);
  observeKOVAConfigurationChange(&cable, nullptr, nullptr, 1, &warning);
  // A warning survives a successful reprogramming, together with its component.
  EXPECT_EQ(warning.code, 5);
  EXPECT_STREQ(warning.component, "caller");
  EXPECT_EQ(maskOf(busOf(busNameOf(cable)), 4), 0x2AABAFFFFull);

  qvsim::palFailNext("setLineMask", -52003);
  observeKOVAConfigurationChange(&cable, nullptr, nullptr, 1, &warning);
  EXPECT_EQ(warning.code, -52003) << "an error replaces the warning";
}

TEST_F(PalObserveChange, AWarningOfTheBusSearchIsReportedOnlyWhenTheBusIsThere) {
  const _GUID cable = makeGuid(0xCAB);
  // A warning from the listing is dropped when the bus is missing and returned when it exists.
  qvsim::palFailNext("listBusNames", 9);  // a warning; the listing goes on
  nQVOSTRAS100::tStatus noBus;
  observeKOVAConfigurationChange(&cable, nullptr, nullptr, 1, &noBus);
  EXPECT_EQ(noBus.code, 0) << "a cable without a bus is left silent";

  qvsim::dimAddBus(busNameOf(cable), 0x74726967, 0x6b766162);
  qvsim::palFailNext("listBusNames", 9);
  nQVOSTRAS100::tStatus withBus;
  observeKOVAConfigurationChange(&cable, nullptr, nullptr, 1, &withBus);
  EXPECT_EQ(withBus.code, 9);
  EXPECT_EQ(maskOf(busOf(busNameOf(cable)), 4), 0x2AABAFFFFull);
}

TEST_F(PalObserveChange, NullArgumentsDoNotCrash) {
  const _GUID cable = makeGuid(0xCAB);
  // A null status pointer must not crash.
  observeKOVAConfigurationChange(&cable, nullptr, nullptr, 1, nullptr);
  nQVOSTRAS100::tStatus status;
  // A null cable reports -52005 from qvpkovau.
  observeKOVAConfigurationChange(nullptr, nullptr, nullptr, 1, &status);
  EXPECT_EQ(status.code, -52005);
  EXPECT_STREQ(status.component, "qvpkovau");
}

TEST_F(PalObserveChange, ASmallStatusRecordGetsItsCodeOnly) {
  const _GUID cable = makeGuid(0xCAB);
  qvsim::dimAddBus(busNameOf(cable), 0x74726967, 0x6b766162);
  nQVOSTRAS100::tStatus status;
  // Fills the record with 0x5A, then declares it only 16 bytes long. A changed component byte
  // would show a write past the code.
  std::memset(static_cast<void*>(&status), 0x5A, sizeof status);
  status.structSize = 16;
  status.code = 0;
  qvsim::palFailNext("setLineMask", -52003);
  observeKOVAConfigurationChange(&cable, nullptr, nullptr, 1, &status);
  EXPECT_EQ(status.code, -52003);
  EXPECT_EQ(status.component[0], 0x5A) << "details of a small record are not written";
}

}  // namespace
}  // namespace nQVPKOVA100

int main(int argc, char** argv) {
  // A non-negative result becomes this process's exit code. Only a negative result goes on to run
  // the tests in this process.
  const int outside = qvtest::runOnSimulatedController(argc, argv, IN_FIXTURE, YXS_LIB_PATH);
  if (outside >= 0) return outside;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
