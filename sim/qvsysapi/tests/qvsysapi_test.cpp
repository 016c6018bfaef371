// The system-configuration framework stand-in over device records of the storage
// stand-in: local and remote systems, searches by object id, resource texts, saving
// a device's connectors, expert lists.
#include <gtest/gtest.h>

#include <thread>

#include "sim/qvsysapi/tests/qvsys_test_support.h"
#include "sim/yxs/yxs_sim_control.h"

namespace {

using namespace qvsystest;
using yxssim::devices::DeviceProfile;

std::wstring takeText(IyxSysPropertyBag* bag, uint32_t tag) {
  BSTR text = nullptr;
  // Expects success, copies the text and frees the BSTR. A null BSTR yields an empty text.
  EXPECT_EQ(bag->GetString(tag, &text), S_OK);
  std::wstring out = text != nullptr ? text : L"";
  freeBStr(text);
  return out;
}

class FrameworkStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting first keeps counts and injections of earlier tests out. live_ is the baseline for
    // the leak check in TearDown.
    qvsysSim_reset();
    live_ = qvsysSim_liveObjects();
    // Each test gets the fresh data directory of data_, with one remote target rt1.
    data_.addTarget("rt1");
    IUnknown* unknown = nullptr;
    ASSERT_EQ(qvsysInstantiateFramework(&unknown), S_OK);
    // The IUnknown handed out is the IqvsysFramework part, so a static_cast is enough.
    framework_ = static_cast<IqvsysFramework*>(unknown);
  }
  void TearDown() override {
    if (framework_ != nullptr) framework_->Release();
    // Every filter, enumerator and resource the test made must be released by now.
    EXPECT_EQ(qvsysSim_liveObjects(), live_) << "stand-in objects left alive";
  }

  // The resources of `system` whose object id is `id` (every resource with a null id).
  std::vector<IUnknown*> find(const wchar_t* system, const GUID* id, HRESULT* result = nullptr) {
    IqvsysResourceFilter* filter = nullptr;
    EXPECT_EQ(framework_->CreateFilter(&filter), S_OK);
    // Without an id the filter has no conditions and matches every resource.
    if (id != nullptr) {
      EXPECT_EQ(filter->AddGuidCondition(qvsys::kTagObjectId, *id), S_OK);
    }
    IqvsysEnumItems* items = nullptr;
    HRESULT hr = framework_->FindResources(system, 1, filter, &items);
    filter->Release();
    if (result != nullptr) *result = hr;
    // S_FALSE must come without an enumerator. drain of null returns an empty list.
    if (hr == S_FALSE) {
      EXPECT_EQ(items, nullptr);
    }
    return drain(items);
  }

  DataDir data_;
  IqvsysFramework* framework_ = nullptr;
  int64_t live_ = 0;
};

TEST_F(FrameworkStandIn, LocalAndRemoteSystemsHaveTheirOwnDevices) {
  const GUID local = addDevice(L"", DeviceProfile{L"QV-4711", L"Dev1", false, {1}, {}});
  const GUID remote = addDevice(L"rt1", DeviceProfile{L"QV-4712", L"Remote1", true, {0, 1}, {}});
  // Both names of the local system must see the local device and not the remote one.
  for (const wchar_t* system : {L"", L"localhost"}) {
    std::vector<IUnknown*> found = find(system, &local);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(takeText(static_cast<IyxSysPropertyBag*>(found[0]), qvsys::kTagUserAlias), L"Dev1");
    releaseAll(found);
    HRESULT hr = S_OK;
    // The remote device exists only in the storage of rt1.
    EXPECT_TRUE(find(system, &remote, &hr).empty());
    EXPECT_EQ(hr, S_FALSE);
  }
  std::vector<IUnknown*> found = find(L"rt1", &remote);
  ASSERT_EQ(found.size(), 1u);
  releaseAll(found);
  HRESULT hr = S_OK;
  // An unknown target is an error, not S_FALSE.
  EXPECT_TRUE(find(L"unknown-target", nullptr, &hr).empty());
  EXPECT_LT(hr, 0);
}

TEST_F(FrameworkStandIn, ADeviceResourceCarriesItsConnectorProperties) {
  // Two connectors with usable values 0 and 1 and cables empty and {X}.
  const GUID id = addDevice(L"", DeviceProfile{L"QV-4711", L"Dev1", true, {0, 1}, {L"", L"{X}"}});
  std::vector<IUnknown*> found = find(L"", &id);
  ASSERT_EQ(found.size(), 1u);
  IyxSysPropertyBag* bag = nullptr;
  ASSERT_EQ(found[0]->QueryInterface(IID_IyxSysPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
  int32_t simulated = 0, count = 0;
  uint32_t usable0 = 7, usable1 = 7;
  GUID objectId{};
  EXPECT_EQ(bag->GetBool(qvsys::kTagSimulated, &simulated), S_OK);
  EXPECT_EQ(simulated, 1);
  EXPECT_EQ(bag->GetInt(qvsys::kTagConnectorCount, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(bag->GetUnsigned(qvsys::kTagConnectorUsable, &usable0), S_OK);
  EXPECT_EQ(bag->GetUnsigned(qvsys::kTagConnectorUsable + 1, &usable1), S_OK);
  EXPECT_EQ(usable0, 0u);
  EXPECT_EQ(usable1, 1u);
  EXPECT_EQ(bag->GetGuid(qvsys::kTagObjectId, &objectId), S_OK);
  EXPECT_TRUE(objectId == id);
  EXPECT_EQ(takeText(bag, qvsys::kTagProductName), L"QV-4711");
  EXPECT_EQ(takeText(bag, qvsys::kTagConnectorCable + 1), L"{X}");
  // A tag of another type, and one the device does not have.
  EXPECT_EQ(bag->GetUnsigned(qvsys::kTagConnectorCount, &usable0), static_cast<HRESULT>(0x80040370u));
  EXPECT_EQ(bag->GetUnsigned(qvsys::kTagConnectorUsable + 2, &usable0), static_cast<HRESULT>(0x80040371u));

  // The resource text resolves while the device exists.
  BSTR text = nullptr;
  ASSERT_EQ(bag->GetString(qvsys::kTagResourceText, &text), S_OK);
  IUnknown* resolved = nullptr;
  EXPECT_EQ(framework_->ResolveResourceText(text, &resolved), S_OK);
  ASSERT_NE(resolved, nullptr);
  resolved->Release();
  {
    Storage storage(L"");
    // Removes the device directly in storage, under the storage lock, in its own commit.
    ASSERT_EQ(yxssim::devices::lockStorage(storage.get()), S_OK);
    ASSERT_EQ(storage.get()->RemoveObject(id, nullptr), S_OK);
    ASSERT_EQ(storage.get()->Commit(0, 0), S_OK);
    yxssim::devices::unlockStorage(storage.get());
  }
  // The same text no longer resolves, because the device is read again.
  EXPECT_EQ(framework_->ResolveResourceText(text, &resolved), kQvsysSimUnknownResource);
  EXPECT_EQ(resolved, nullptr);
  // The prefix and slash are right, but the tail does not parse as a GUID.
  BSTR bad = allocBStr(L"device://localhost/not-a-guid");
  EXPECT_EQ(framework_->ResolveResourceText(bad, &resolved), kQvsysSimUnknownResource);
  freeBStr(bad);
  freeBStr(text);
  bag->Release();
  releaseAll(found);
}

// A save writes the whole bag, as the framework does: every connector, changed or
// not, in one commit under the lock, so what another client stored on a connector
// since the bag was read is overwritten with the bag's value.
TEST_F(FrameworkStandIn, SavingADeviceWritesEveryConnectorOfTheBagInOneCommit) {
  // Three connectors on the remote target, all cables empty.
  const GUID id = addDevice(L"rt1", DeviceProfile{L"QV-4711", L"Dev1", false, {1, 1, 1}, {}});
  std::vector<IUnknown*> found = find(L"rt1", &id);
  ASSERT_EQ(found.size(), 1u);
  auto* bag = static_cast<IyxSysPropertyBag*>(found[0]);
  BSTR cable = allocBStr(L"{12345678-0000-0000-0000-000000000001}");
  // Only the bag changes here; storage still has the old texts.
  ASSERT_EQ(bag->SetString(qvsys::kTagConnectorCable + 1, cable), S_OK);
  ASSERT_EQ(bag->SetString(qvsys::kTagConnectorCable + 2, cable), S_OK);
  freeBStr(cable);
  {
    Storage other(L"rt1");
    // Another client sets connector 0 after the bag was read. The save must overwrite it with the
    // bag's empty text.
    ASSERT_EQ(yxssim::devices::setDeviceCable(other.get(), id, 0, L"{0BADCAB1-0000-4000-8000-000000000001}"), S_OK);
  }
  // Baselines, so that only this save's commits and writes are counted.
  const int64_t commits = yxsSim_commitCount();
  const int64_t writes = yxsSim_callCount("SetString");
  int32_t flag = 7;
  BSTR remark = allocBStr(L"x");
  BSTR* remarkOut = &remark;
  freeBStr(remark);
  EXPECT_EQ(framework_->SaveResource(bag, 0, &flag, remarkOut), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(*remarkOut, nullptr);
  EXPECT_EQ(yxsSim_commitCount(), commits + 1) << "one commit for the whole bag";
  // Three writes, one per connector, including connector 0 which the bag did not change.
  EXPECT_EQ(yxsSim_callCount("SetString"), writes + 3) << "every connector written";
  EXPECT_EQ(readDevice(L"rt1", id).profile.cables,
            (std::vector<std::wstring>{L"", L"{12345678-0000-0000-0000-000000000001}",
                                       L"{12345678-0000-0000-0000-000000000001}"}));
  // Saved again unchanged: written again.
  EXPECT_EQ(framework_->SaveResource(bag, 0, nullptr, nullptr), S_OK);
  // The unchanged bag is committed again.
  EXPECT_EQ(yxsSim_commitCount(), commits + 2);
  // The lock was given back.
  Storage storage(L"rt1");
  // A 100 ms lock attempt succeeds only if both saves gave the storage lock back.
  EXPECT_EQ(yxssim::devices::lockStorage(storage.get(), 100), S_OK);
  yxssim::devices::unlockStorage(storage.get());
  releaseAll(found);
}

// A save can be held at its start or after its commit while another client works,
// and goes on once released.
TEST_F(FrameworkStandIn, ADeviceSaveIsHeldWhereATestAsksUntilReleased) {
  const GUID id = addDevice(L"", DeviceProfile{L"QV-4711", L"Dev1", false, {1}, {}});
  // Once per hold point, each time with a different cable text, so the stored value shows which
  // save landed.
  for (int32_t point : {kQvsysSimHoldBeforeWrite, kQvsysSimHoldAfterCommit}) {
    SCOPED_TRACE(point);
    std::vector<IUnknown*> found = find(L"", &id);
    ASSERT_EQ(found.size(), 1u);
    auto* bag = static_cast<IyxSysPropertyBag*>(found[0]);
    BSTR cable = allocBStr(point == kQvsysSimHoldBeforeWrite ? L"{A}" : L"{B}");
    ASSERT_EQ(bag->SetString(qvsys::kTagConnectorCable, cable), S_OK);
    freeBStr(cable);
    // The hold is armed before the save thread starts, so that save is the one held.
    qvsysSim_holdDeviceSaves(point, 1);
    HRESULT saved = E_FAIL;
    // The save runs on another thread because it blocks at the hold.
    std::thread saver([&] { saved = framework_->SaveResource(bag, 0, nullptr, nullptr); });
    ASSERT_EQ(qvsysSim_waitForHeldDeviceSaves(1, 10000), 1);
    // Held before its write, nothing is stored yet; held after its commit, all is.
    EXPECT_EQ(readDevice(L"", id).profile.cables[0], point == kQvsysSimHoldBeforeWrite ? L"" : L"{B}");
    // Release before join, or the join would wait for the 60 s hold limit.
    qvsysSim_releaseDeviceSaves();
    saver.join();
    EXPECT_EQ(saved, S_OK);
    EXPECT_EQ(readDevice(L"", id).profile.cables[0], point == kQvsysSimHoldBeforeWrite ? L"{A}" : L"{B}");
    releaseAll(found);
  }
  // Held no more: a save goes through at once.
  std::vector<IUnknown*> found = find(L"", &id);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(framework_->SaveResource(static_cast<IyxSysPropertyBag*>(found[0]), 0, nullptr, nullptr), S_OK);
  // The armed hold was used up, so this save was not held; a 0 ms wait reports that none is.
  EXPECT_EQ(qvsysSim_waitForHeldDeviceSaves(1, 0), 0);
  releaseAll(found);
}

TEST_F(FrameworkStandIn, ARemoteSystemListsItsInstalledExpertsAndAnUnknownOneFails) {
  // The records are written only to rt1, so no local expert appears in this list.
  addExpert(L"rt1", L"kova", L"18.5");
  addExpert(L"rt1", L"other", L"1.0");
  BSTR system = allocBStr(L"rt1");
  IqvsysEnumItems* items = nullptr;
  ASSERT_EQ(framework_->ListExperts(system, &items), S_OK);
  std::vector<IUnknown*> experts = drain(items);
  ASSERT_EQ(experts.size(), 2u);
  auto* first = static_cast<IyxSysExpertInfo*>(experts[0]);
  BSTR name = nullptr, version = nullptr;
  EXPECT_EQ(first->GetExpertName(&name), S_OK);
  EXPECT_EQ(first->GetVersion(&version), S_OK);
  EXPECT_STREQ(name, L"kova");
  EXPECT_STREQ(version, L"18.5");
  freeBStr(name);
  freeBStr(version);
  releaseAll(experts);
  freeBStr(system);

  system = allocBStr(L"no-such-target");
  // An unknown target fails and leaves items null.
  EXPECT_LT(framework_->ListExperts(system, &items), 0);
  EXPECT_EQ(items, nullptr);
  freeBStr(system);
}

TEST_F(FrameworkStandIn, InjectedFailuresAreAnsweredAndCounted) {
  // One injected failure: the first CreateFilter fails, the second succeeds, and both are counted.
  qvsysSim_failNext("CreateFilter", E_OUTOFMEMORY, 1);
  IqvsysResourceFilter* filter = nullptr;
  EXPECT_EQ(framework_->CreateFilter(&filter), E_OUTOFMEMORY);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(framework_->CreateFilter(&filter), S_OK);
  filter->Release();
  EXPECT_EQ(qvsysSim_callCount("CreateFilter"), 2);
}

}  // namespace
