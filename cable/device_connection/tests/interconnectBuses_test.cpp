// Cable buses in the interconnect manager, against the manager stand-in.
#include "cable/device_connection/interconnectBuses.h"

#include <gtest/gtest.h>

#include "cable/device_connection/statusCrossing.h"
#include "cable/device_connection/tests/simFixture.h"

namespace nQVPKOVA100 {
namespace {

using nQVMDBG100::tStatus2;
using qvtest::busNameOf;
using qvtest::busOf;
using qvtest::maskOf;
using qvtest::makeGuid;
using qvtest::sameGuid;

// These tests call the bus functions directly, without a session or a writer lock. manager()
// fetches the interconnect manager through the same getInstance call the run-time entry uses, and
// device() looks a device up by GUID in the qvsim tree.
class PalBuses : public qvtest::SimFixture {
 protected:
  nQVDIM_1_4::iDeviceInterconnectManager* manager() {
    int status = 0;
    return nQVDIM_1_4::iDeviceInterconnectManager::getInstance(status);
  }
  nQVPAL100::iDevice* device(const _GUID& guid) { return qvsim::palFindDevice(guid); }
};

// Reservation 0x05 on a fresh cable gives one createBus call, then the masks of line attributes 4
// and 3 are written in that order.
TEST_F(PalBuses, CreatesANewBusWithItsNameKindLinesAndMasks) {
  const _GUID cable = makeGuid(0xC0FFEE01);
  tStatus2 status;
  nQVDIM100::iInterconnectBus* bus = findOrCreateBus(cable, 0x05, status);
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(status.getCode(), 0);
  releaseBusHandle(bus);

  auto info = qvsim::dimFindBus(busNameOf(cable));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->kind, 0x74726967u);     // 'trig'
  EXPECT_EQ(info->subKind, 0x6b766162u);  // 'kvab'
  // The 35 low bits are set. The two masks below split exactly these bits: 0x2ABBAFFFF |
  // 0x554450000 == 0x7FFFFFFFF, and their AND is 0.
  EXPECT_EQ(info->lines.words[0], 0x7FFFFFFFFull);
  EXPECT_EQ(maskOf(*info, 4), 0x2ABBAFFFFull);
  EXPECT_EQ(maskOf(*info, 3), 0x554450000ull);
  // Only attributes 4 and 3 carry masks, and both stay within the first of the four words.
  ASSERT_EQ(info->masks.count(4) + info->masks.count(3), 2u);
  for (int w = 1; w < 4; ++w) {
    EXPECT_EQ(info->masks.at(4).words[w], 0u);
    EXPECT_EQ(info->masks.at(3).words[w], 0u);
  }

  // Creation passes no attributes and no properties, flags 0, a null reserved argument and version
  // 1.
  auto calls = qvsim::dimCreateBusCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].attributeCount, 0u);
  EXPECT_EQ(calls[0].flags, 0);
  EXPECT_TRUE(calls[0].reservedNull);
  EXPECT_EQ(calls[0].version, 1);
  EXPECT_EQ(calls[0].propertyCount, 0u);
  auto masks = qvsim::dimSetLineMaskCalls();
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[0].attribute, 4u);
  EXPECT_EQ(masks[1].attribute, 3u);
}

// A second findOrCreateBus with 0xFF finds the bus made with 0x00. There is no second creation,
// and attribute 4 still holds the 0x00 mask 0x2AAAAFFFF, not the 0x05 kind of value 0x2ABBAFFFF.
TEST_F(PalBuses, AnExistingBusIsReturnedWithItsMasksUntouched) {
  const _GUID cable = makeGuid(0xC0FFEE02);
  tStatus2 status;
  releaseBusHandle(findOrCreateBus(cable, 0x00, status));
  nQVDIM100::iInterconnectBus* again = findOrCreateBus(cable, 0xFF, status);
  ASSERT_NE(again, nullptr);
  releaseBusHandle(again);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(qvsim::dimBuses().size(), 1u);
  EXPECT_EQ(qvsim::dimCreateBusCalls().size(), 1u);
  EXPECT_EQ(maskOf(busOf(busNameOf(cable)), 4), 0x2AAAAFFFFull);
}

// The search compares the whole name case-sensitively. An upper-case copy and a name one character
// longer both miss, and neither puts a warning in the status.
TEST_F(PalBuses, FindCableBusMatchesOnlyTheExactName) {
  const _GUID cable = makeGuid(0xABCDEF01);
  std::string upper = busNameOf(cable);
  for (char& c : upper) c = static_cast<char>(toupper(c));
  qvsim::dimAddBus(upper, 0x74726967, 0x6b766162);                // case differs
  qvsim::dimAddBus(busNameOf(cable) + "x", 0x74726967, 0x6b766162);  // longer
  tStatus2 status;
  tBusNameText name(cable, status);
  EXPECT_EQ(findCableBus(manager(), name.name(), status), nullptr);
  EXPECT_EQ(status.getCode(), 0);
  // So a bus of the cable kind is made beside them.
  releaseBusHandle(findOrCreateBus(cable, 0, status));
  EXPECT_EQ(status.getCode(), 0);
  // The two decoys plus the cable's own new bus.
  EXPECT_EQ(qvsim::dimBuses().size(), 3u);
}

// A failed createBus reaches the status with its own code, and no mask is written.
TEST_F(PalBuses, FailedCreationReleasesTheHandleAndReturnsNull) {
  qvsim::palFailNext("createBus", -52000);
  tStatus2 status;
  EXPECT_EQ(findOrCreateBus(makeGuid(1), 0, status), nullptr);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_TRUE(qvsim::dimSetLineMaskCalls().empty());
}

// Mask writing does not stop at the first error. Attribute 3 is still written after attribute 4
// failed, and it enters with -52024 already held, which is the code the status keeps.
TEST_F(PalBuses, TheSecondMaskIsWrittenEvenWhenTheFirstFailed) {
  qvsim::palFailNext("setLineMask", -52024);
  tStatus2 status;
  nQVDIM100::iInterconnectBus* bus = findOrCreateBus(makeGuid(2), 0x01, status);
  releaseBusHandle(bus);
  EXPECT_EQ(status.getCode(), -52024);
  auto masks = qvsim::dimSetLineMaskCalls();
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[1].attribute, 3u);
  EXPECT_EQ(masks[1].mask.words[0], 0x555450000ull);
  EXPECT_EQ(masks[1].statusOnEntry, -52024);
}

// When the first memAlloc fails, the status gets this library's -50352 with component qvpkovau,
// and createBus is never reached.
TEST_F(PalBuses, NameWithoutMemoryGivesMinus50352) {
  qvsim::palFailNext("memAlloc", -52000);
  tStatus2 status;
  EXPECT_EQ(findOrCreateBus(makeGuid(3), 0, status), nullptr);
  EXPECT_EQ(status.getCode(), -50352);
  ASSERT_NE(status.getDescription(), nullptr);
  EXPECT_STREQ(status.getDescription()->getComponent(), "qvpkovau");
  EXPECT_TRUE(qvsim::dimCreateBusCalls().empty());
}

// An error already in the status stops both functions before any platform call, and the code -1
// stays.
TEST_F(PalBuses, NothingHappensWhenTheStatusHoldsAnError) {
  tStatus2 status;
  status._allocateImplementationObject(-1, "x", "y", 1, nullptr);
  EXPECT_EQ(findOrCreateBus(makeGuid(4), 0, status), nullptr);
  removeDeviceFromAllBuses(makeGuid(4), status);
  EXPECT_TRUE(qvsim::palCallLog().empty());
  EXPECT_EQ(status.getCode(), -1);
}

// Endpoints are added once per device, in call order, each over all 256 lines (four words of all
// ones), with empty name, alias and location texts.
TEST_F(PalBuses, EnsureDeviceEndpointAddsOneEndpointPerDeviceIdentity) {
  const _GUID a = makeGuid(0xA), b = makeGuid(0xB);
  // The last argument is the device's identity number; equal numbers make two handles one device.
  addDevice(a, nQVPAL100::kDeviceClassDaq, 100);
  addDevice(b, nQVPAL100::kDeviceClassUser, 200);
  tStatus2 status;
  nQVDIM100::iInterconnectBus* bus = findOrCreateBus(makeGuid(0xCAB1E), 0, status);
  ensureDeviceEndpoint(bus, a, device(a), status);
  // The repeated call for a adds nothing, so there are two endpoint calls in all.
  ensureDeviceEndpoint(bus, a, device(a), status);
  ensureDeviceEndpoint(bus, b, device(b), status);
  releaseBusHandle(bus);
  EXPECT_EQ(status.getCode(), 0);

  auto info = qvsim::dimFindBus(busNameOf(makeGuid(0xCAB1E)));
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->endpoints.size(), 2u);
  EXPECT_TRUE(sameGuid(info->endpoints[0].guid, a));
  EXPECT_TRUE(sameGuid(info->endpoints[1].guid, b));
  for (const auto& e : info->endpoints) {
    for (uint64_t w : e.mask.words) EXPECT_EQ(w, ~0ull) << "endpoints get all 256 lines";
  }
  auto calls = qvsim::dimEndpointCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "");
  EXPECT_EQ(calls[0].alias, "");
  EXPECT_EQ(calls[0].location, "");
}

// An addEndpoint failure reaches the status unchanged.
TEST_F(PalBuses, AFailedAdditionStillDestroysTheFactoryEndpoint) {
  const _GUID a = makeGuid(0xA);
  addDevice(a);
  tStatus2 status;
  nQVDIM100::iInterconnectBus* bus = findOrCreateBus(makeGuid(0xCAB1E), 0, status);
  qvsim::palFailNext("addEndpoint", -52003);
  ensureDeviceEndpoint(bus, a, device(a), status);
  releaseBusHandle(bus);
  EXPECT_EQ(status.getCode(), -52003);
  // The fixture checks that no factory endpoint is left.
}

TEST_F(PalBuses, DevicesAreTheSameWhenTheirIdentityNumbersAreEqual) {
  // Two handles of one device (equal identity numbers) under different GUIDs, and an
  // endpoint whose device has left the tree.
  const _GUID a = makeGuid(0xA), sameDevice = makeGuid(0xA2), gone = makeGuid(0x60);
  addDevice(a, nQVPAL100::kDeviceClassDaq, 300);
  addDevice(sameDevice, nQVPAL100::kDeviceClassDaq, 300);
  const _GUID cable = makeGuid(0xCAB1E);
  tStatus2 status;
  nQVDIM100::iInterconnectBus* bus = findOrCreateBus(cable, 0, status);
  // This endpoint shares identity 300, but its device is not in the tree, so it does not count as
  // a's endpoint and a gets one of its own.
  qvsim::dimAddEndpoint(busNameOf(cable), gone, 300);
  ensureDeviceEndpoint(bus, a, device(a), status);
  // This device has the same identity, 300, as a's new endpoint, so it is taken as the same device
  // and not added again: one endpoint call in all.
  ensureDeviceEndpoint(bus, sameDevice, device(sameDevice), status);
  releaseBusHandle(bus);
  EXPECT_EQ(status.getCode(), 0);
  const qvsim::BusInfo info = busOf(busNameOf(cable));
  ASSERT_EQ(info.endpoints.size(), 2u) << "the gone device's endpoint and one for a";
  EXPECT_TRUE(sameGuid(info.endpoints[1].guid, a));
  EXPECT_EQ(qvsim::dimEndpointCalls().size(), 1u);
}

// The factory hands out an endpoint together with -52000. The error is kept and nothing is added
// to the bus.
TEST_F(PalBuses, AFactoryEndpointHandedOutWithAnErrorIsStillDestroyed) {
  const _GUID a = makeGuid(0xA);
  addDevice(a);
  tStatus2 status;
  nQVDIM100::iInterconnectBus* bus = findOrCreateBus(makeGuid(0xCAB1E), 0, status);
  qvsim::palFailNext("createByDevicePointer.late", -52000);
  ensureDeviceEndpoint(bus, a, device(a), status);
  releaseBusHandle(bus);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_TRUE(busOf(busNameOf(makeGuid(0xCAB1E))).endpoints.empty());
  // The fixture checks that no factory endpoint is left.
}

// cable1 loses both copies of a and, now empty, is destroyed. cable2 keeps b. cable3 was empty
// before and stays. other-kind differs in kind only and is not touched.
TEST_F(PalBuses, RemovalTakesTheDeviceOffEveryBusAndDestroysOnlyBusesItEmptied) {
  const _GUID a = makeGuid(0xA), b = makeGuid(0xB);
  const _GUID cable1 = makeGuid(0xC1), cable2 = makeGuid(0xC2), cable3 = makeGuid(0xC3);
  tStatus2 status;
  qvsim::dimAddBus(busNameOf(cable1), 0x74726967, 0x6b766162);
  qvsim::dimAddBus(busNameOf(cable2), 0x74726967, 0x6b766162);
  qvsim::dimAddBus(busNameOf(cable3), 0x74726967, 0x6b766162);  // empty: stays
  qvsim::dimAddBus("other-kind", 0x11111111, 0x6b766162);
  qvsim::dimAddEndpoint(busNameOf(cable1), a, 1);
  qvsim::dimAddEndpoint(busNameOf(cable1), a, 1);  // twice on one bus: both go
  qvsim::dimAddEndpoint(busNameOf(cable2), a, 1);
  qvsim::dimAddEndpoint(busNameOf(cable2), b, 2);
  qvsim::dimAddEndpoint("other-kind", a, 1);

  removeDeviceFromAllBuses(a, status);
  EXPECT_EQ(status.getCode(), 0);

  EXPECT_FALSE(qvsim::dimFindBus(busNameOf(cable1)).has_value());
  auto bus2 = qvsim::dimFindBus(busNameOf(cable2));
  ASSERT_TRUE(bus2.has_value());
  ASSERT_EQ(bus2->endpoints.size(), 1u);
  EXPECT_TRUE(sameGuid(bus2->endpoints[0].guid, b));
  EXPECT_TRUE(qvsim::dimFindBus(busNameOf(cable3)).has_value());
  EXPECT_EQ(busOf("other-kind").endpoints.size(), 1u);
}

// Removal keeps walking the buses after listEndpoints failed: both buses are still opened, and the
// bus of makeGuid(2) still holds a's endpoint.
TEST_F(PalBuses, AfterAnErrorRemovalStillOpensAndReleasesTheRemainingBuses) {
  const _GUID a = makeGuid(0xA);
  qvsim::dimAddBus(busNameOf(makeGuid(1)), 0x74726967, 0x6b766162);
  qvsim::dimAddBus(busNameOf(makeGuid(2)), 0x74726967, 0x6b766162);
  qvsim::dimAddEndpoint(busNameOf(makeGuid(1)), a, 1);
  qvsim::dimAddEndpoint(busNameOf(makeGuid(2)), a, 1);
  qvsim::palFailNext("listEndpoints", -52024);
  tStatus2 status;
  removeDeviceFromAllBuses(a, status);
  EXPECT_EQ(status.getCode(), -52024);
  int opened = 0;
  for (const std::string& call : qvsim::palCallLog()) opened += call == "openBus";
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(busOf(busNameOf(makeGuid(2))).endpoints.size(), 1u);
}

}  // namespace
}  // namespace nQVPKOVA100
