// The faults the provider mends, each shown through the loaded provider: what the
// sound behaviour is, and what the unmended one would have done.
#include <gtest/gtest.h>

#include "ui/cable_provider/tests/explorer_fixture.h"

namespace {

using namespace kovauitest;
using yxssim::devices::DeviceProfile;

constexpr const wchar_t* kOtherCable = L"{0BADCAB1-0000-4000-8000-000000000001}";

using FaultTest = CableItemFixture;

// 1: taking a device off clears the connector that names this cable, not the first
// usable one, which here carries another cable; deletion follows the same rule.
TEST_F(FaultTest, RemovingADeviceClearsOnlyTheConnectorNamingTheCable) {
  const std::wstring name = guidText(cable_);
  const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1, 1}, {kOtherCable, name}});
  const GUID other = addDevice(L"", DeviceProfile{L"QV-2", L"Dev2", false, {1, 1}, {kOtherCable, name}});
  EXPECT_EQ(invoke(device, 42), S_OK);
  EXPECT_TRUE(host_->messages().empty());
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{kOtherCable, L""}));
  EXPECT_EQ(textOf(hostBag(device), qvsys::kTagConnectorCable), kOtherCable);
  EXPECT_EQ(textOf(hostBag(device), qvsys::kTagConnectorCable + 1), L"");

  host_->answerWith(6);
  ui_->OnKey(256, 46, 0);
  EXPECT_TRUE(cables(L"").empty());
  EXPECT_EQ(storedConnectors(other), (std::vector<std::wstring>{kOtherCable, L""}));
}

// 2: a device that has no usable connector any more (the menu was built from the
// explorer's older view) is refused: the message, nothing written, nothing saved.
TEST_F(FaultTest, ADeviceWithoutUsableConnectorIsRefusedAndNothingIsSaved) {
  const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {0}, {}});
  hostBag(device)->SetUnsigned(qvsys::kTagConnectorUsable, 1);  // the explorer's stale view
  ASSERT_EQ(invoke(device, 24), S_OK);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].text, L"Unable to add device to KOVA: internal error -2147467259");
  EXPECT_EQ(host_->messages()[0].caption, L"Internal Error");
  EXPECT_EQ(host_->messages()[0].style, 0u);
  EXPECT_EQ(qvsysSim_callCount("SaveResource"), 0);
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{L""}));
  EXPECT_EQ(textOf(hostBag(device), qvsys::kTagConnectorCable), L"");
  EXPECT_TRUE(host_->refreshes().empty());
}

// 3: another client put a cable on the connector since the menu was built: the add
// reports it and writes nothing.
TEST_F(FaultTest, AConnectorFilledMeanwhileIsNotOverwritten) {
  const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
  {
    qvsystest::Storage storage(L"");
    ASSERT_EQ(yxssim::devices::setDeviceCable(storage.get(), device, 0, kOtherCable), S_OK);
  }
  ASSERT_EQ(invoke(device, 24), S_OK);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].text, L"Unable to add device to KOVA: internal error -2147220613");
  EXPECT_EQ(qvsysSim_callCount("SaveResource"), 0);
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{kOtherCable}));
}

// 4: the explorer's view of the device changes only after the framework saved it.
TEST_F(FaultTest, AFailedSaveLeavesTheExplorersViewAsItWas) {
  const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
  qvsysSim_failNext("SaveResource", static_cast<HRESULT>(0x80040382u), 1);
  ASSERT_EQ(invoke(device, 24), S_OK);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].text, L"Unable to add device to KOVA: internal error -2147220606");
  EXPECT_EQ(textOf(hostBag(device), qvsys::kTagConnectorCable), L"");
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{L""}));
  EXPECT_TRUE(host_->refreshes().empty());
}

// 6: the base's slot 13 passes its last value on as the second output of slot 7.
TEST_F(FaultTest, WizardSlot13WithANullLastValueWritesNothingThroughIt) {
  CQVIM target;
  target.itemClass = kDeviceCategory;
  target.identity = kProviderGuid;
  IUnknown* object = nullptr;
  ASSERT_EQ(provider_->HostCreateItemUI(&target, nullptr, &object), S_OK);
  IyxCreateNewWizard* wizard = ask<IyxCreateNewWizard>(object, IID_IyxCreateNewWizard);
  GUID guid = GUID_NULL;
  uint32_t out = 7;
  EXPECT_EQ(wizard->WizardSlot13(0, &guid, &out, 0), S_OK);
  EXPECT_EQ(out, 0u);
  uint32_t first = 7, second = 7;
  EXPECT_EQ(wizard->WizardSlot7(0, &guid, reinterpret_cast<UINT_PTR>(&first), reinterpret_cast<UINT_PTR>(&second)),
            S_OK);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(wizard->WizardSlot6(0), static_cast<HRESULT>(0x80004001u));

  // 7: null pointers are refused.
  ULONG count = 0;
  YX_CREATE_NEW_ENTRY* entries = nullptr;
  EXPECT_EQ(wizard->GetEntriesForTarget(kDeviceCategory, &target, nullptr, &entries), E_POINTER);
  EXPECT_EQ(wizard->GetEntriesForTarget(kDeviceCategory, &target, &count, nullptr), E_POINTER);
  CQVIM record;
  EXPECT_EQ(wizard->Create(&target, nullptr, 0, &record), E_POINTER);
  wizard->Release();
  object->Release();
}

// 7: the table methods refuse null pointers.
TEST_F(FaultTest, TableMethodsRefuseNullPointers) {
  IyxTableViewModel* table = ask<IyxTableViewModel>(item_, IID_IyxTableViewModel);
  BSTR text = nullptr;
  EXPECT_EQ(table->GetCellText(nullptr, 115, &text), E_POINTER);
  EXPECT_EQ(table->GetCellText(nullptr, 115, nullptr), E_POINTER);
  EXPECT_EQ(table->GetCellText(nullptr, 114, &text), static_cast<HRESULT>(0x80070057u)) << "the column is checked before the row";
  EXPECT_EQ(table->EnumRows(nullptr), E_POINTER);
  EXPECT_EQ(table->GetColumnIds(nullptr, nullptr), E_POINTER);
  table->Release();
}

// 8: without a host object to ask, the answer is No: nothing is deleted.
TEST_F(FaultTest, WithoutAHostObjectNothingIsDeleted) {
  ASSERT_EQ(provider_->Terminate(), S_OK);
  ASSERT_EQ(provider_->Initialize(host_->services(), 0, 0, host_->foreignHost()), S_OK);
  EXPECT_EQ(ui_->OnKey(256, 46, 0), S_FALSE);
  EXPECT_EQ(cables(L"").size(), 1u);
}

// 10: connector texts that are empty, malformed or all zeros are skipped: the lists
// and menus still work, and such a text never names the cable.
TEST_F(FaultTest, MalformedConnectorTextsAreSkipped) {
  const std::wstring name = guidText(cable_);
  addDevice(L"", DeviceProfile{L"QV-1", L"Odd", false, {1, 1, 1}, {L"", L"garbage", L"{00000000-0000-0000-0000-000000000000}"}});
  const GUID on = addDevice(L"", DeviceProfile{L"QV-2", L"On", false, {0, 1}, {L"not a guid", name}});
  std::vector<Entry> menu = contextMenu(item_);
  std::vector<GUID> removable;
  for (const Entry& entry : menu) {
    if (entry.command.index == 42) removable.push_back(entry.command.guid);
  }
  ASSERT_EQ(removable.size(), 1u);
  EXPECT_TRUE(removable[0] == on);
}

// 5: a remote cable item whose help path cannot be read still acts on its own system.
TEST(FaultChild, ARemoteCableWithoutInstallPathStaysOnItsSystem) {
  EXPECT_EXIT(
      {
        setenv("QVKOVAUIU_TEST_NO_INSTALL_PATH", "1", 1);
        runInChild([](ExplorerTest& test) {
          struct Access : ExplorerTest {
            using ExplorerTest::createCable;
            using ExplorerTest::showCable;
          };
          auto& t = static_cast<Access&>(test);
          const GUID cable = t.createCable(L"rt1");
          IUnknown* item = t.showCable(cable, L"rt1");
          ASSERT_NE(item, nullptr);
          auto* report = new RecordingReport();
          IyxReportable* reportable = ask<IyxReportable>(item, IID_IyxReportable);
          EXPECT_EQ(reportable->WriteReport(0, 0, 0, static_cast<IyxReportWriter*>(report)), S_OK);
          ASSERT_EQ(report->keys.size(), 1u);
          EXPECT_EQ(report->keys[0], L"_kova_KOVACable0");
          reportable->Release();
          report->Release();
          IyxItemUI* ui = ask<IyxItemUI>(item, IID_IyxItemUI);
          BSTR help = nullptr;
          uint32_t id = 0;
          EXPECT_EQ(ui->GetHelp(0, &help, &id), S_FALSE) << "no help text without the installation";
          // The initialisation stopped there: the initialising image stays.
          HICON icon = nullptr;
          EXPECT_EQ(ui->GetImage(2, &icon), S_OK);
          EXPECT_NE(icon, nullptr);
          ui->Release();
          item->Release();
        });
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
