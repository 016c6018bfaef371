// The cable item through the loaded provider: its context menu with the device
// sub-menus and the Delete entry, adding and removing devices, deletion with the
// Delete key and its confirmation, the report, the table of connected devices, the
// command states and the help text; and the cable expert of the same process seeing
// every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ui/cable_provider/tests/explorer_fixture.h"

namespace {

using namespace kovauitest;
using yxssim::devices::DeviceProfile;

// Group and command identifiers of the cable item's menu, against which the built entries are
// compared.
constexpr GUID kDeleteCommand = {0x7E184F24, 0x4FAB, 0x4ADC, {0xA6, 0x3D, 0x26, 0xB8, 0xA8, 0x1F, 0xDB, 0x6D}};
constexpr GUID kAddSubmenu = {0xC8E98B6A, 0x94CA, 0x4FF4, {0x99, 0x75, 0x3F, 0x69, 0x1C, 0x32, 0x12, 0xFA}};
constexpr GUID kRemoveSubmenu = {0xAECCC4CC, 0x5C33, 0x4AE2, {0xAE, 0x30, 0xCA, 0x28, 0x2D, 0x74, 0x5A, 0x93}};

using CableItemTest = CableItemFixture;

// Keeps the entries of one group in menu order, which picks a sub-menu's children out of the flat
// built menu.
std::vector<BuiltEntry> entriesOf(const std::vector<BuiltEntry>& all, const GUID& group) {
  std::vector<BuiltEntry> out;
  for (const BuiltEntry& e : all) {
    if (e.group.guid == group) out.push_back(e);
  }
  return out;
}

TEST_F(CableItemTest, ContextMenuOffersDevicesAndAddsAndRemovesThem) {
  // Only the two local devices whose list holds 1 are offered for adding. NoKova's list lacks 1,
  // and Remote belongs to target rt1.
  const GUID real = addDevice(L"", DeviceProfile{L"QV-4711", L"Dev1", false, {1}, {}});
  const GUID second = addDevice(L"", DeviceProfile{L"QV-4712", L"Dev2", false, {0, 1}, {}});
  addDevice(L"", DeviceProfile{L"QV-4713", L"NoKova", false, {0}, {}});
  addDevice(L"rt1", DeviceProfile{L"QV-4714", L"Remote", false, {1}, {}});

  std::vector<BuiltEntry> menu = contextMenu(item_);
  // The add sub-menu (header and two devices), no remove sub-menu, then Delete.
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].mask, 0x1Fu);
  EXPECT_TRUE(menu[0].command.guid == kAddSubmenu);
  EXPECT_EQ(menu[0].caption, L"Add Device to QV-KOVA Cable");
  EXPECT_EQ(menu[0].commandFlag, 2u);
  EXPECT_EQ(menu[0].value, 2u);
  EXPECT_NE(menu[0].image, nullptr);
  // Each add child carries the device id as its command guid, index 24 and a caption of the form
  // name: "alias".
  std::vector<BuiltEntry> add = entriesOf(menu, kAddSubmenu);
  ASSERT_EQ(add.size(), 2u);
  EXPECT_EQ(add[0].mask, 0x3Fu);
  EXPECT_TRUE(add[0].command.guid == real);
  EXPECT_EQ(add[0].command.index, 24u);
  EXPECT_EQ(add[0].caption, L"QV-4711: \"Dev1\"");
  EXPECT_TRUE(add[1].command.guid == second);
  EXPECT_TRUE(menu[3].command.guid == kDeleteCommand);
  EXPECT_EQ(menu[3].caption, L"Delete");

  // Index 24 adds the device. Its stored connector and the host bag's connector tag then both hold
  // the cable id as text, the device is saved once, and one refresh is posted for the cable's
  // record.
  EXPECT_EQ(invoke(real, 24), S_OK);
  EXPECT_TRUE(host_->messages().empty());
  EXPECT_EQ(storedConnectors(real)[0], guidText(cable_));
  EXPECT_EQ(textOf(hostBag(real), qvsys::kTagConnectorCable), guidText(cable_));
  EXPECT_EQ(qvsysSim_callCount("SaveResource"), 1) << "the framework saved the device once";
  ASSERT_EQ(host_->refreshes().size(), 1u);
  // RegisterWindowMessageW returns the same id for the same name, so this matches the provider's
  // registered message.
  EXPECT_EQ(host_->refreshes()[0].message, RegisterWindowMessageW(L"QV:YAX:RefreshViewWindows"))
      << "the registered refresh message";
  EXPECT_TRUE(CQVIM::Compare(host_->refreshes()[0].record, cableRecord(cable_, L"")) == 0);
  EXPECT_EQ(host_->refreshes()[0].a, 0u);
  EXPECT_EQ(host_->refreshes()[0].b, 1u);
  EXPECT_EQ(host_->refreshes()[0].c, 0u);
  EXPECT_EQ(host_->refreshes()[0].d, 0u);

  // The cable now has a real device: only real devices are offered, and the remove
  // sub-menu lists it.
  menu = contextMenu(item_);
  std::vector<BuiltEntry> remove = entriesOf(menu, kRemoveSubmenu);
  ASSERT_EQ(remove.size(), 1u);
  EXPECT_TRUE(remove[0].command.guid == real);
  EXPECT_EQ(remove[0].command.index, 42u);
  ASSERT_EQ(entriesOf(menu, kAddSubmenu).size(), 1u);
  EXPECT_TRUE(entriesOf(menu, kAddSubmenu)[0].command.guid == second);

  // Index 42 removes the device, clearing both the stored connector and the tag, and posts a
  // second refresh.
  EXPECT_EQ(invoke(real, 42), S_OK);
  EXPECT_EQ(storedConnectors(real)[0], L"");
  EXPECT_EQ(textOf(hostBag(real), qvsys::kTagConnectorCable), L"");
  EXPECT_EQ(host_->refreshes().size(), 2u);
}

TEST_F(CableItemTest, OnceItHoldsASimulatedDeviceOnlySimulatedDevicesAreOffered) {
  const GUID simulated = addDevice(L"", DeviceProfile{L"QV-1", L"Sim1", true, {1}, {}});
  const GUID sim2 = addDevice(L"", DeviceProfile{L"QV-2", L"Sim2", true, {1}, {}});
  addDevice(L"", DeviceProfile{L"QV-3", L"Real", false, {1}, {}});
  // Before anything is connected, all three devices are offered, simulated and real alike.
  EXPECT_EQ(entriesOf(contextMenu(item_), kAddSubmenu).size(), 3u);
  // After a simulated device is connected, only the other simulated device stays in the add
  // sub-menu.
  EXPECT_EQ(invoke(simulated, 24), S_OK);
  std::vector<BuiltEntry> add = entriesOf(contextMenu(item_), kAddSubmenu);
  ASSERT_EQ(add.size(), 1u);
  EXPECT_TRUE(add[0].command.guid == sim2);
}

// With no device to add or remove, both sub-menus are dropped and only Delete remains.
TEST_F(CableItemTest, BothListsEmptyGiveNeitherSubMenu) {
  std::vector<BuiltEntry> menu = contextMenu(item_);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_TRUE(menu[0].command.guid == kDeleteCommand);
}

TEST_F(CableItemTest, TheDeleteKeyAsksAndNoKeepsEverythingWhileYesTakesDevicesOffAndDeletes) {
  const GUID one = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
  const GUID two = addDevice(L"", DeviceProfile{L"QV-2", L"Dev2", false, {1}, {}});
  ASSERT_EQ(invoke(one, 24), S_OK);
  ASSERT_EQ(invoke(two, 24), S_OK);
  // Clears what the connecting steps recorded, so only the deletion's messages are counted.
  host_->clearRecords();

  // 7 is IDNO, and OnKey(256, 46, 0) is WM_KEYDOWN for VK_DELETE. The declined key answers S_FALSE
  // and shows one MB_YESNO (4) question.
  host_->answerMessages(7);
  EXPECT_EQ(ui_->OnKey(256, 46, 0), S_FALSE);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].text, L"Are you sure you want to delete the QV-KOVA cable 'KOVACable0'?");
  EXPECT_EQ(host_->messages()[0].caption, L"Confirm QV-KOVA Cable Deletion");
  EXPECT_EQ(host_->messages()[0].style, 4u);
  EXPECT_EQ(cables(L"").size(), 1u);
  EXPECT_EQ(storedConnectors(one)[0], guidText(cable_));
  EXPECT_EQ(storedConnectors(two)[0], guidText(cable_));

  // 6 is IDYES, so this time the devices are taken off and the cable is deleted.
  host_->answerMessages(6);
  const int64_t saves = qvsysSim_callCount("SaveResource");
  // The host's own delete request comes afterwards: the base removes the storage
  // object that is gone already and answers what the storage says.
  ui_->OnKey(256, 46, 0);
  // One save per connected device, made as each is taken off before the cable goes.
  EXPECT_EQ(qvsysSim_callCount("SaveResource"), saves + 2) << "both devices saved";
  EXPECT_EQ(storedConnectors(one)[0], L"");
  EXPECT_EQ(storedConnectors(two)[0], L"");
  EXPECT_TRUE(cables(L"").empty());
}

TEST_F(CableItemTest, ReportAndTableOfConnectedDevices) {
  const GUID one = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
  const GUID two = addDevice(L"", DeviceProfile{L"QV-2", L"Dev2", false, {1}, {}});
  ASSERT_EQ(invoke(one, 24), S_OK);
  ASSERT_EQ(invoke(two, 24), S_OK);
  {
    nQVOSTRAS100::tStatus status;
    nQVCKOVA100::tKOVASession session(L"", status);
    nQVCKOVA100::tKOVAWriterWithLock writer(session, status);
    // The mask is stored as 0x80000005 so the report's signed conversion shows up as -2147483643.
    writer.writer->setLineReservation(cable_, 0x80000005u, status);
    writer.writer->commit(status);
    ASSERT_EQ(status.code, 0);
  }
  auto* report = RecordingReport::Create();
  IyxReportable* reportable = ask<IyxReportable>(item_, IID_IyxReportable);
  EXPECT_EQ(reportable->WriteReport(0, 0, 0, static_cast<IyxReportWriter*>(report)), S_OK);
  reportable->Release();
  ASSERT_EQ(report->keys.size(), 1u);
  // The key is "_kova_" followed by the cable's name from the store.
  EXPECT_EQ(report->keys[0], L"_kova_KOVACable0");
  ASSERT_EQ(report->tables.size(), 1u);
  EXPECT_EQ(report->tables[0].first, 2u);
  EXPECT_EQ(report->tables[0].second, L"100%");
  ASSERT_EQ(report->rows.size(), 3u);
  // Each row has two cells, in columns 0 and 2. The header row uses style 9 and the data rows use
  // style 1.
  const std::vector<std::tuple<uint32_t, uint32_t, std::wstring, std::wstring>> expected[] = {
      {{0, 9, L"38%", L"Property"}, {2, 9, L"62%", L"Value"}},
      {{0, 1, L"38%", L"KOVA.ConnDevs"}, {2, 1, L"62%", L"Dev1, Dev2"}},
      {{0, 1, L"38%", L"KOVA.LineReservationMask"}, {2, 1, L"62%", L"-2147483643"}},
  };
  for (size_t r = 0; r < 3; ++r) {
    ASSERT_EQ(report->rows[r].size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
      const auto& cell = report->rows[r][c];
      EXPECT_EQ(std::make_tuple(cell.column, cell.style, cell.width, cell.text), expected[r][c]) << r << "," << c;
    }
  }
  report->Release();

  IyxTableViewModel* table = ask<IyxTableViewModel>(item_, IID_IyxTableViewModel);
  uint32_t* ids = nullptr;
  ULONG count = 0;
  ASSERT_EQ(table->GetColumnIds(&ids, &count), S_OK);
  ASSERT_EQ(count, 1u);
  // 115 is the one connected-devices column, and the array is freed with CoTaskMemFree to match
  // its allocation.
  EXPECT_EQ(ids[0], 115u);
  CoTaskMemFree(ids);
  uint32_t first = 0, second = 0;
  BSTR caption = nullptr;
  // 0x80070057 is E_INVALIDARG for an unknown column, and 0x80004003 is E_POINTER for a null
  // output.
  EXPECT_EQ(table->GetColumnInfo(114, &first, &second, &caption), static_cast<HRESULT>(0x80070057u));
  EXPECT_EQ(table->GetColumnInfo(115, nullptr, &second, &caption), static_cast<HRESULT>(0x80004003u));
  ASSERT_EQ(table->GetColumnInfo(115, &first, &second, &caption), S_OK);
  EXPECT_EQ(first, 150u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(take(caption), L"Connected Devices");
  IEnumQVIM* rows = nullptr;
  ASSERT_EQ(table->EnumRows(&rows), S_OK);
  std::vector<std::wstring> labels;
  // Takes records one at a time until Next stops answering S_OK, and maps each record to its
  // explorer object for GetCellText.
  for (;;) {
    CQVIM record;
    ULONG fetched = 0;
    if (rows->Next(1, &record, &fetched) != S_OK) break;
    IUnknown* object = host_->explorerObject(record);
    ASSERT_NE(object, nullptr);
    BSTR text = nullptr;
    ASSERT_EQ(table->GetCellText(object, 115, &text), S_OK);
    labels.push_back(take(text));
  }
  rows->Release();
  EXPECT_EQ(labels, (std::vector<std::wstring>{L"QV-1: \"Dev1\"", L"QV-2: \"Dev2\""}));
  // 0x80004001 is E_NOTIMPL, as every table slot answers.
  EXPECT_EQ(table->TableSlot6(0), static_cast<HRESULT>(0x80004001u));
  table->Release();
}

// The Delete command answers S_OK whatever its handler answered (here: declined);
// a key outside the table is not the command sub-object's.
TEST_F(CableItemTest, TheDeleteCommandAnswersOkAlsoWhenDeclined) {
  host_->answerMessages(7);
  EXPECT_EQ(invoke(kDeleteCommand, 0), S_OK);
  EXPECT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(cables(L"").size(), 1u);
  IyxCommand* command = ask<IyxCommand>(item_, IID_IyxCommand);
  // InvokeCommand with index 1 is not the Delete command, so it answers S_FALSE.
  EXPECT_EQ(command->InvokeCommand(yxCommandKey{kDeleteCommand, 1}), S_FALSE);
  command->Release();
  EXPECT_EQ(invoke(kDeleteCommand, 1), S_FALSE) << "not a device entry either";
}

// A cable of a remote target works on that target's store: its report and its
// deletion, while a local cable of the same explorer stays.
TEST_F(CableItemTest, ARemoteCableWorksOnItsTargetsStore) {
  // A cable on target rt1, beside the fixture's local cable.
  const GUID remote = createCable(L"rt1");
  IUnknown* item = showCable(remote, L"rt1");
  ASSERT_NE(item, nullptr);
  IyxItemUI* ui = ask<IyxItemUI>(item, IID_IyxItemUI);
  auto* report = RecordingReport::Create();
  IyxReportable* reportable = ask<IyxReportable>(item, IID_IyxReportable);
  EXPECT_EQ(reportable->WriteReport(0, 0, 0, static_cast<IyxReportWriter*>(report)), S_OK);
  reportable->Release();
  ASSERT_EQ(report->keys.size(), 1u);
  EXPECT_EQ(report->keys[0], L"_kova_KOVACable0");
  report->Release();
  host_->answerMessages(6);
  ui->OnKey(256, 46, 0);
  // Deleting the remote cable empties only rt1's store, and the local list still holds one cable.
  EXPECT_TRUE(cables(L"rt1").empty());
  EXPECT_EQ(cables(L"").size(), 1u);
  ui->Release();
  item->Release();
}

TEST_F(CableItemTest, DeleteCommandStateAndHelpText) {
  IyxCommand* command = ask<IyxCommand>(item_, IID_IyxCommand);
  // Preset values show that the call overwrites them. Delete starts in state 2, SetCommandState
  // returns that 2, and the host records one change to 0.
  uint32_t state = 9;
  EXPECT_EQ(command->GetCommandState(yxCommandKey{kDeleteCommand, 0}, &state), S_OK);
  EXPECT_EQ(state, 2u);
  uint32_t previous = 9;
  EXPECT_EQ(command->SetCommandState(yxCommandKey{kDeleteCommand, 0}, 0, &previous), S_OK);
  EXPECT_EQ(previous, 2u);
  EXPECT_EQ(command->GetCommandState(yxCommandKey{kDeleteCommand, 0}, &state), S_OK);
  EXPECT_EQ(state, 0u);
  ASSERT_EQ(host_->commandStates().size(), 1u);
  EXPECT_EQ(host_->commandStates()[0].state, 0u);
  command->Release();
  BSTR help = nullptr;
  uint32_t id = 7;
  // The id was preset to 7, so the 0 shows that GetHelp wrote it.
  ASSERT_EQ(ui_->GetHelp(0, &help, &id), S_OK);
  EXPECT_EQ(take(help), L"C:\\Orbisca\\Help\\kovaprov.chm::/Sampra_KOVA.html");
  EXPECT_EQ(id, 0u);
  // Initialised: the images of kinds 2 and 3 are none.
  HICON icon = nullptr;
  // 0x80004005 is E_FAIL for both image kinds.
  EXPECT_EQ(ui_->GetImage(2, &icon), static_cast<HRESULT>(0x80004005u));
  EXPECT_EQ(ui_->GetImage(3, &icon), static_cast<HRESULT>(0x80004005u));
}

TEST_F(CableItemTest, TheExpertInTheSameProcessSeesTheExplorersChangesAndTellsTheHost) {
  IUnknown* expertObject = nullptr;
  // Attaches a recording sink to the expert in this process before any change is made.
  ASSERT_EQ(qvsysSim_localExpert(&expertObject), S_OK);
  IyxSysExpertPlugPlay* plugPlay = ask<IyxSysExpertPlugPlay>(expertObject, IID_IyxSysExpertPlugPlay);
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  ASSERT_EQ(plugPlay->SetNotificationSink(sink), S_OK);

  const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
  ASSERT_EQ(invoke(device, 24), S_OK);
  host_->answerMessages(6);
  ui_->OnKey(256, 46, 0);
  const std::wstring name = guidText(cable_);
  // Deliveries can arrive after the call returns, so the test waits up to 10 seconds for one of
  // kind 2 that names the cable by its id text.
  EXPECT_TRUE(sink->waitFor(
      [&](const std::vector<simhost::Delivery>& deliveries) {
        return std::any_of(deliveries.begin(), deliveries.end(), [&](const simhost::Delivery& d) {
          return d.kind == 2 && std::find(d.names.begin(), d.names.end(), name) != d.names.end();
        });
      },
      std::chrono::seconds(10)))
      << "the host's sink heard of the deleted cable";
  // The sink is detached before the release, so the expert no longer calls it once it is freed.
  plugPlay->SetNotificationSink(nullptr);
  plugPlay->Release();
  expertObject->Release();
  sink->Release();
}

}  // namespace
