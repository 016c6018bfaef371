// A device's connectors as its bag shows them: the first usable connector, whether a
// device may join a cable, which connectors name a cable, writing and clearing them.
#include <gtest/gtest.h>

#include <functional>

#include "ui/cable_provider/device_connectors.h"
#include "ui/cable_provider/tests/device_bag.h"

namespace {

using namespace nQVKOVAUIU100;
using kovauitest::DeviceValues;
using kovauitest::makeDeviceBag;
using kovauitest::textOf;

constexpr const wchar_t* kCableText = L"{1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809}";
constexpr GUID kCable = {0x1A2B3C4D, 0x5E6F, 0x7081, {0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09}};
constexpr const wchar_t* kOtherCable = L"{99999999-5E6F-7081-92A3-B4C5D6E7F809}";

// Releases the bag at the end of the scope.
struct Bag {
  explicit Bag(const DeviceValues& values) : bag(makeDeviceBag(values)) {}
  ~Bag() { bag->Release(); }
  IyxSysPropertyBag* operator->() const { return bag; }
  operator IyxSysPropertyBag*() const { return bag; }
  IyxSysPropertyBag* bag;
};

HRESULT thrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (HRESULT hr) {
    return hr;
  }
  return S_OK;
}

TEST(DeviceConnectors, FirstUsableConnector) {
  struct Case {
    std::vector<uint32_t> usable;
    int first;
  } cases[] = {{{}, -1}, {{0}, -1}, {{1}, 0}, {{0, 1}, 1}, {{2, 0, 1, 1}, 2}};
  for (const Case& c : cases) {
    DeviceValues values;
    values.usable = c.usable;
    Bag bag(values);
    EXPECT_EQ(firstUsableConnector(bag), c.first) << c.usable.size();
  }
  // A flag that cannot be read ends the search with -1.
  DeviceValues values;
  values.usable = {0, 1};
  Bag bag(values);
  bag->RemoveProperty(qvsys::kTagConnectorUsable);
  EXPECT_EQ(firstUsableConnector(bag), -1);
  EXPECT_EQ(firstUsableConnector(nullptr), -1);
}

TEST(DeviceConnectors, OnlyTheFirstUsableConnectorDecidesWhetherADeviceCanJoin) {
  DeviceValues busy;
  busy.usable = {1, 1};
  busy.cables = {kOtherCable, L""};
  EXPECT_FALSE(isAddableDevice(false, false, Bag(busy)));

  DeviceValues free;
  free.usable = {0, 1};
  free.cables = {kOtherCable, L""};
  EXPECT_TRUE(isAddableDevice(false, false, Bag(free)));

  DeviceValues simulated = free;
  simulated.simulated = true;
  EXPECT_TRUE(isAddableDevice(false, false, Bag(simulated)));
  EXPECT_TRUE(isAddableDevice(true, true, Bag(simulated)));
  EXPECT_FALSE(isAddableDevice(true, false, Bag(simulated)));
  EXPECT_FALSE(isAddableDevice(true, true, Bag(free)));

  DeviceValues none;
  none.usable = {0};
  EXPECT_FALSE(isAddableDevice(false, false, Bag(none)));
  EXPECT_FALSE(isAddableDevice(false, false, nullptr));
}

TEST(DeviceConnectors, ConnectorsNameACableAsAGuidInAnyCaseAndBadTextsAreSkipped) {
  DeviceValues values;
  values.usable = {1, 1, 1, 1};
  values.cables = {L"", L"{1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809}", L"not a guid", kCableText};
  Bag bag(values);
  EXPECT_EQ(connectorsNamingCable(bag, 4, kCable), (std::vector<int>{1, 3}));
  EXPECT_EQ(connectorsNamingCable(bag, 2, kCable), (std::vector<int>{1}));
  EXPECT_TRUE(connectorsNamingCable(bag, 4, GUID_NULL).empty());
}

TEST(DeviceConnectors, LabelIsProductAndQuotedAlias) {
  DeviceValues values;
  values.product = L"QV-4711";
  values.alias = L"Dev 1";
  EXPECT_EQ(deviceLabel(Bag(values)), L"QV-4711: \"Dev 1\"");
}

TEST(DeviceConnectors, SettingWritesTheFirstUsableConnector) {
  DeviceValues values;
  values.usable = {0, 1};
  Bag bag(values);
  setConnectorCable(bag, kCableText);
  EXPECT_EQ(textOf(bag, qvsys::kTagConnectorCable + 1), kCableText);
  EXPECT_EQ(textOf(bag, qvsys::kTagConnectorCable), L"");
  EXPECT_EQ(thrownBy([] { setConnectorCable(nullptr, L""); }), static_cast<HRESULT>(0x80040375u));
}

// A device that lost its usable connector after the menu was built: the command is
// refused and nothing is written (not the property before the first connector).
TEST(DeviceConnectors, SettingADeviceWithoutUsableConnectorWritesNothing) {
  for (std::vector<uint32_t> usable : {std::vector<uint32_t>{0, 0}, std::vector<uint32_t>{}}) {
    DeviceValues values;
    values.usable = usable;
    Bag bag(values);
    EXPECT_EQ(thrownBy([&] { setConnectorCable(bag, kCableText); }), kNoFreeConnector);
    EXPECT_EQ(bag->HasProperty(qvsys::kTagConnectorCable - 1), S_FALSE);
    for (size_t i = 0; i < usable.size(); ++i) {
      EXPECT_EQ(textOf(bag, qvsys::kTagConnectorCable + static_cast<uint32_t>(i)), L"");
    }
  }
}

// Taking a device off a cable clears the connectors that name this cable, not the
// first usable one when that carries another cable.
TEST(DeviceConnectors, ClearingTakesOnlyTheConnectorsThatNameTheCable) {
  DeviceValues values;
  values.usable = {1, 1, 1};
  values.cables = {kOtherCable, L"{1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809}", L""};
  Bag bag(values);
  EXPECT_EQ(clearCableConnectors(bag, kCable), 1);
  EXPECT_EQ(textOf(bag, qvsys::kTagConnectorCable), kOtherCable);
  EXPECT_EQ(textOf(bag, qvsys::kTagConnectorCable + 1), L"");
  EXPECT_EQ(clearCableConnectors(bag, kCable), 0);
  EXPECT_EQ(thrownBy([] { clearCableConnectors(nullptr, kCable); }), static_cast<HRESULT>(0x80040375u));
}

TEST(DeviceConnectors, FailedReadsAreThrown) {
  DeviceValues values;
  Bag bag(values);
  bag->RemoveProperty(qvsys::kTagSimulated);
  EXPECT_EQ(thrownBy([&] { isSimulated(bag); }), static_cast<HRESULT>(0x80040371u));
  EXPECT_FALSE(isSimulated(nullptr));
  bag->RemoveProperty(qvsys::kTagUserAlias);
  EXPECT_EQ(thrownBy([&] { deviceLabel(bag); }), static_cast<HRESULT>(0x80040371u));
}

}  // namespace
