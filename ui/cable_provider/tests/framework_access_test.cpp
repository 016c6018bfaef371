// The framework through the provider's access layer: a device's resource by object id
// on the cable's system, resource texts, saving, and the "kova" expert versions.
#include <gtest/gtest.h>

#include <functional>

#include "ui/cable_provider/device_connectors.h"
#include "ui/cable_provider/framework_access.h"
#include "ui/cable_provider/tests/provider_test_env.h"

namespace {

using namespace nQVKOVAUIU100;
using qvsystest::addDevice;
using qvsystest::addExpert;
using yxssim::devices::DeviceProfile;

// Runs the call and returns the HRESULT it throws, or S_OK when it returns normally; an exception
// of any other type passes through to the test.
HRESULT thrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (HRESULT hr) {
    return hr;
  }
  return S_OK;
}

class FrameworkAccess : public kovauitest::StandInTest {};

TEST_F(FrameworkAccess, FindsADeviceByObjectIdOnlyOnItsSystem) {
  const GUID local = addDevice(L"", DeviceProfile{L"QV-1", L"Local", false, {1}, {}});
  const GUID remote = addDevice(L"rt1", DeviceProfile{L"QV-2", L"Remote", false, {1}, {}});
  {
    CqvComPtr<IyxSysPropertyBag> bag = findResourceByObjectId(L"", local);
    ASSERT_TRUE(bag);
    EXPECT_EQ(readText(bag.Get(), qvsys::kTagUserAlias), L"Local");
  }
  // A device is found only on the system it was added to: the local id is not found on rt1, and
  // the remote id is not found on the local system.
  EXPECT_FALSE(findResourceByObjectId(L"", remote));
  EXPECT_FALSE(findResourceByObjectId(L"rt1", local));
  EXPECT_TRUE(findResourceByObjectId(L"rt1", remote));
  // An unknown target throws a failing HRESULT instead of returning an empty pointer; only the
  // sign of that HRESULT is checked.
  EXPECT_LT(thrownBy([] { findResourceByObjectId(L"no-such-target", GUID_NULL); }), 0);
  // The simulated framework's next CreateFilter call fails once with E_OUTOFMEMORY, and the lookup
  // throws that code unchanged.
  qvsysSim_failNext("CreateFilter", E_OUTOFMEMORY, 1);
  EXPECT_EQ(thrownBy([&] { findResourceByObjectId(L"", local); }), E_OUTOFMEMORY);
}

// A resource id must name exactly one resource of the system.
TEST_F(FrameworkAccess, AnIdThatTwoResourcesCarryIsAnError) {
  const GUID id = addDevice(L"", DeviceProfile{L"QV-1", L"Local", false, {1}, {}});
  // With the doubled answer switched on, the id matches two resources and the lookup throws
  // E_FAIL; switching it off restores the single match.
  qvsysSim_answerTwice(1);
  EXPECT_EQ(thrownBy([&] { findResourceByObjectId(L"", id); }), E_FAIL);
  qvsysSim_answerTwice(0);
  EXPECT_TRUE(findResourceByObjectId(L"", id));
}

TEST_F(FrameworkAccess, SavedConnectorsReachTheDeviceAndItsResourceTextResolves) {
  // The first connector is marked unusable, so the cable is expected at index 1, the first
  // connector marked usable.
  const GUID id = addDevice(L"rt1", DeviceProfile{L"QV-2", L"Remote", false, {0, 1}, {}});
  CqvComPtr<IqvsysFramework> framework = instantiateFramework();
  CqvComPtr<IyxSysPropertyBag> bag = findResourceByObjectId(L"rt1", id);
  ASSERT_TRUE(bag);
  setConnectorCable(bag.Get(), L"{1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809}");
  // The save goes through the framework, and the check reads the stored device, not the bag that
  // was written.
  saveResource(framework.Get(), bag.Get());
  EXPECT_EQ(qvsystest::readDevice(L"rt1", id).profile.cables[1], L"{1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809}");
  EXPECT_TRUE(resolvesResourceText(framework.Get(), readText(bag.Get(), qvsys::kTagResourceText)));
  // A resource text naming an object id that no resource carries does not resolve.
  EXPECT_FALSE(resolvesResourceText(framework.Get(), L"device://rt1/{00000000-0000-0000-0000-000000000001}"));
}

TEST_F(FrameworkAccess, TheExpertMustBeNamedKovaExactly) {
  addExpert(L"rt1", L"KOVA", L"1.0");
  addExpert(L"rt1", L"kova ", L"2.0");
  addExpert(L"rt1", L"kova", L"18.6");
  CqvComPtr<IqvsysFramework> framework = instantiateFramework();
  // Neither "KOVA" nor "kova " matches, so the version comes from the third expert, 18.6.
  EXPECT_EQ(getKovaExpertVersion(framework.Get(), L"rt1"), std::optional<std::wstring>(L"18.6"));
}

TEST_F(FrameworkAccess, VersionsOfTheLocalAndATargetExpertAreCompared) {
  data_->addTarget("rt2");
  data_->addTarget("rt3");
  addExpert(L"", L"kova", L"18.6");
  addExpert(L"rt1", L"kova", L"18.6");
  addExpert(L"rt2", L"kova", L"18.5");
  addExpert(L"rt3", L"other", L"18.6");
  // Each target's version is compared with the local 18.6. rt2's 18.5 differs and gives false. The
  // local system matches itself. rt3 has only an expert named "other", which throws kNoKovaExpert
  // instead of giving false.
  EXPECT_TRUE(kovaExpertVersionsMatch(L"rt1"));
  EXPECT_TRUE(kovaExpertVersionsMatch(L""));
  EXPECT_FALSE(kovaExpertVersionsMatch(L"rt2"));
  EXPECT_EQ(thrownBy([] { kovaExpertVersionsMatch(L"rt3"); }), kNoKovaExpert);
  EXPECT_LT(thrownBy([] { kovaExpertVersionsMatch(L"no-such-target"); }), 0);
}

}  // namespace
