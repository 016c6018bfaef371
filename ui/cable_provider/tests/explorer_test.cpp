// The cable UI provider as the configuration explorer drives it, through the loaded
// library: the export, the provider's item classes, creating cables with the wizard,
// the context menu with its device sub-menus, adding and removing devices, deleting a
// cable with the Delete key, the report and the table of connected devices.
#include <gtest/gtest.h>

#include "ui/cable_provider/tests/explorer_fixture.h"

namespace {

using namespace kovauitest;
using yxssim::devices::DeviceProfile;

constexpr HRESULT kEFail = static_cast<HRESULT>(0x80004005u);

// ---- export and provider -------------------------------------------------------------

TEST(ProviderExport, SharedAndNewProvidersAndNullOut) {
  PFN_yxGetProvider entry = providerExport();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(FALSE, nullptr), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(entry(TRUE, nullptr), static_cast<HRESULT>(0x80004003u));
  IyxProvider* shared1 = nullptr;
  IyxProvider* shared2 = nullptr;
  ASSERT_EQ(entry(FALSE, &shared1), S_OK);
  ASSERT_EQ(entry(FALSE, &shared2), S_OK);
  EXPECT_EQ(shared1, shared2);
  IyxProvider* new1 = nullptr;
  IyxProvider* new2 = nullptr;
  ASSERT_EQ(entry(TRUE, &new1), S_OK);
  ASSERT_EQ(entry(TRUE, &new2), S_OK);
  EXPECT_NE(new1, new2);
  // A separate instance is never the current provider: the next shared request
  // builds a new one.
  IyxProvider* shared3 = nullptr;
  ASSERT_EQ(entry(FALSE, &shared3), S_OK);
  EXPECT_NE(shared3, new1);
  EXPECT_NE(shared3, new2);
  EXPECT_NE(shared3, shared1);
  // The displaced shared provider's last release leaves the current one current.
  shared1->Release();
  shared2->Release();
  IyxProvider* shared4 = nullptr;
  ASSERT_EQ(entry(FALSE, &shared4), S_OK);
  EXPECT_EQ(shared4, shared3);
  shared4->Release();
  shared3->Release();
  // After the current provider's last release a new one is built.
  IyxProvider* shared5 = nullptr;
  ASSERT_EQ(entry(FALSE, &shared5), S_OK);
  EXPECT_NE(shared5, nullptr);
  shared5->Release();
  new1->Release();
  new2->Release();
}

TEST_F(ExplorerTest, ProviderListsTheCableClassTwiceAndHasNoClassNames) {
  GUID* classes = nullptr;
  ULONG count = 0;
  ASSERT_EQ(provider_->GetItemClasses(&classes, &count), S_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_TRUE(classes[0] == kRemoteDeviceCategory);
  EXPECT_TRUE(classes[1] == kCableItemClass);
  EXPECT_TRUE(classes[2] == kCableItemClass);
  EXPECT_TRUE(classes[3] == kDeviceCategory);
  CoTaskMemFree(classes);
  // Asked again: the infos were registered once.
  ASSERT_EQ(provider_->GetItemClasses(&classes, &count), S_OK);
  EXPECT_EQ(count, 4u);
  CoTaskMemFree(classes);
  BSTR name = nullptr;
  EXPECT_EQ(provider_->HostGetItemClassName(&kCableItemClass, &name), kEFail);
  YX_PROVIDER_INFO info{};
  ASSERT_EQ(provider_->GetProviderInfo(&info), S_OK);
  EXPECT_TRUE(info.provider == kProviderGuid);
  GUID* interfaces = nullptr;
  EXPECT_EQ(provider_->GetBindableInterfaces(&interfaces, &count), S_FALSE);
}

// ---- wizard --------------------------------------------------------------------------

class WizardTest : public ExplorerTest {
 protected:
  // The wizard for the Device category node of `system`.
  IyxCreateNewWizard* wizard(const wchar_t* system, CQVIM& target) {
    target = CQVIM();
    target.itemClass = kDeviceCategory;
    target.identity = kProviderGuid;
    if (system[0] != 0) target.name = SysAllocString(system);
    host_->addExplorerObject(target, nullptr, system);
    IUnknown* object = nullptr;
    EXPECT_EQ(provider_->HostCreateItemUI(&target, nullptr, &object), S_OK);
    if (object == nullptr) return nullptr;
    IyxCreateNewWizard* result = ask<IyxCreateNewWizard>(object, IID_IyxCreateNewWizard);
    object->Release();
    return result;
  }
};

TEST_F(WizardTest, CreatesCablesOnTheLocalSystem) {
  CQVIM target;
  IyxCreateNewWizard* local = wizard(L"", target);
  ASSERT_NE(local, nullptr);
  ULONG count = 0;
  YX_CREATE_NEW_ENTRY* entries = nullptr;
  ASSERT_EQ(local->GetEntriesForTarget(kDeviceCategory, &target, &count, &entries), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(take(entries[0].caption), L"QV-KOVA Cable");
  EXPECT_TRUE(entries[0].itemClass == nQVCKOVA100::kCableClassId);
  EXPECT_EQ(entries[0].value1, 1u);
  EXPECT_EQ(entries[0].value2, 16u);
  EXPECT_NE(entries[0].image, nullptr);
  EXPECT_EQ(entries[0].reserved, reinterpret_cast<UINT_PTR>(entries[0].image));
  CoTaskMemFree(entries);

  CQVIM record;
  EXPECT_EQ(local->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), S_OK);
  EXPECT_EQ(local->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), S_OK);
  std::vector<GUID> created = cables(L"");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(cableName(L"", created[0]), L"KOVACable0");
  EXPECT_EQ(cableName(L"", created[1]), L"KOVACable1");
  EXPECT_TRUE(host_->messages().empty());
  // An entry of another class creates nothing.
  EXPECT_EQ(local->Create(&target, &kDeviceCategory, 0, &record), kEFail);
  // Any other category answers what the base answers: no entries.
  const GUID data = {0x2914C7E3, 0x7E51, 0x4857, {0x8C, 0xC0, 0xA6, 0x06, 0x4B, 0x40, 0x6F, 0x76}};
  EXPECT_EQ(local->GetEntriesForTarget(data, &target, &count, &entries), S_OK);
  EXPECT_EQ(count, 0u);
  local->Release();
}

TEST_F(WizardTest, ARemoteExpertOfAnotherVersionGetsTheVersionMessage) {
  qvsystest::addExpert(L"rt1", L"kova", L"18.5");
  CQVIM target;
  IyxCreateNewWizard* remote = wizard(L"rt1", target);
  ASSERT_NE(remote, nullptr);
  ULONG count = 7;
  YX_CREATE_NEW_ENTRY* entries = nullptr;
  EXPECT_EQ(remote->GetEntriesForTarget(kRemoteDeviceCategory, &target, &count, &entries), S_OK);
  EXPECT_EQ(count, 0u);
  CQVIM record;
  EXPECT_EQ(remote->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), kEFail);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].text,
            L"The remote target's QV-KOVA components are of a different version than the local host.  The current "
            L"operation has failed.");
  EXPECT_EQ(host_->messages()[0].caption, L"Create New Failed");
  EXPECT_EQ(host_->messages()[0].style, 0u);
  EXPECT_FALSE(host_->messages()[0].answerAsked);
  EXPECT_TRUE(cables(L"rt1").empty());
  remote->Release();
}

TEST_F(WizardTest, ATargetWithTheSameVersionGetsItsCable) {
  qvsystest::addExpert(L"rt2", L"kova", L"18.6");
  CQVIM target;
  IyxCreateNewWizard* remote = wizard(L"rt2", target);
  ASSERT_NE(remote, nullptr);
  CQVIM record;
  EXPECT_EQ(remote->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), S_OK);
  ASSERT_EQ(cables(L"rt2").size(), 1u);
  EXPECT_TRUE(cables(L"").empty());
  remote->Release();
}

TEST_F(WizardTest, ATargetWithoutTheExpertGetsTheStorageMessage) {
  CQVIM target;
  IyxCreateNewWizard* remote = wizard(L"rt3", target);
  ASSERT_NE(remote, nullptr);
  CQVIM record;
  EXPECT_EQ(remote->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), kEFail);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].text,
            L"The Create New operation failed because the connection to the YAX storage failed.");
  EXPECT_EQ(host_->messages()[0].caption, L"Create New Failed");
  EXPECT_TRUE(cables(L"rt3").empty());
  remote->Release();
}

// A store call of the creation that fails after its first write (the object made,
// then naming it, or the commit): the Create New message, and what the creation
// wrote is reverted before the storage lock is given back, so none of it stays
// pending for the next commit through the storage.
TEST_F(WizardTest, AFailedCreationLeavesNoWritePending) {
  CQVIM target;
  IyxCreateNewWizard* local = wizard(L"", target);
  ASSERT_NE(local, nullptr);
  for (const char* failing : {"SetString", "Commit"}) {
    SCOPED_TRACE(failing);
    host_->clearRecords();
    const int64_t uncommitted = yxsSim_uncommittedAtUnlock();
    yxsSim_failNext(failing, 0, 1);
    CQVIM record;
    EXPECT_EQ(local->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), kEFail);
    ASSERT_EQ(host_->messages().size(), 1u);
    EXPECT_EQ(host_->messages()[0].text,
              L"The Create New operation failed because the connection to the YAX storage failed.");
    EXPECT_EQ(yxsSim_uncommittedAtUnlock(), uncommitted) << "writes left pending at the unlock";
    EXPECT_TRUE(cables(L"").empty());
  }
  // The next creation commits its own cable only, with the first name.
  CQVIM record;
  EXPECT_EQ(local->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), S_OK);
  std::vector<GUID> created = cables(L"");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(cableName(L"", created[0]), L"KOVACable0");
  local->Release();
}

// The entry list of a system without the cable entry's conditions fails with no
// entries: the caller's count and pointer are cleared first, as the base does.
TEST_F(WizardTest, AFailedEntryListLeavesNoCountBehind) {
  struct Case {
    const wchar_t* system;
    const char* failing;  // a framework call made to fail, or none
  };
  const Case cases[] = {{L"rt3", nullptr}, {L"", "Instantiate"}, {L"", "ListExperts"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing != nullptr ? c.failing : "no kova expert");
    CQVIM target;
    IyxCreateNewWizard* wizardItem = wizard(c.system, target);
    ASSERT_NE(wizardItem, nullptr);
    if (c.failing != nullptr) qvsysSim_failNext(c.failing, kEFail, 1);
    YX_CREATE_NEW_ENTRY stale{};
    ULONG count = 7;
    YX_CREATE_NEW_ENTRY* entries = &stale;
    EXPECT_EQ(wizardItem->GetEntriesForTarget(kDeviceCategory, &target, &count, &entries), kEFail);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(entries, nullptr);
    wizardItem->Release();
    qvsysSim_reset();
  }
}

}  // namespace
