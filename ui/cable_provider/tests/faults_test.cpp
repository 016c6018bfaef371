// The faults the provider mends, each shown through the loaded provider: what the
// sound behaviour is, and what the unmended one would have done.
#include <gtest/gtest.h>

#include <thread>

#include "ui/cable_provider/tests/explorer_fixture.h"

namespace {

using namespace kovauitest;
using yxssim::devices::DeviceProfile;

constexpr const wchar_t* kOtherCable = L"{0BADCAB1-0000-4000-8000-000000000001}";

class FaultTest : public CableItemFixture {
 protected:
  // The add-device command for `device` ended in the one "Internal Error" message for
  // `error` (signed decimal), and the explorer's view of the device stayed as it was
  // (its first connector empty, no refresh).
  void expectAddRefused(const GUID& device, const wchar_t* error) {
    ASSERT_EQ(host_->messages().size(), 1u);
    EXPECT_EQ(host_->messages()[0].text, std::wstring(L"Unable to add device to KOVA: internal error ") + error);
    EXPECT_EQ(host_->messages()[0].caption, L"Internal Error");
    EXPECT_EQ(host_->messages()[0].style, 0u);
    EXPECT_EQ(textOf(hostBag(device), qvsys::kTagConnectorCable), L"") << "the explorer's view changed";
    EXPECT_TRUE(host_->refreshes().empty());
  }
};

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

  host_->answerMessages(6);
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
  expectAddRefused(device, L"-2147467259");
  EXPECT_EQ(qvsysSim_callCount("SaveResource"), 0);
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{L""}));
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
  expectAddRefused(device, L"-2147220613");
  EXPECT_EQ(qvsysSim_callCount("SaveResource"), 0);
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{kOtherCable}));
}

// 4: the explorer's view of the device changes only after the framework saved it.
TEST_F(FaultTest, AFailedSaveLeavesTheExplorersViewAsItWas) {
  const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
  qvsysSim_failNext("SaveResource", static_cast<HRESULT>(0x80040382u), 1);
  ASSERT_EQ(invoke(device, 24), S_OK);
  expectAddRefused(device, L"-2147220606");
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{L""}));
}

// Two explorers add the same device at once, each to its own cable: both found the
// connector empty, and the framework's save has no condition, so the later save
// wins. This explorer reads the connector back after its save: when the other
// explorer's cable stayed, it is told as when the connector was found in use, and
// it writes nothing more; when its own stayed, it answers as usual. The other
// explorer is a client of the framework on a thread of its own that found the
// connector empty before this explorer's save and saves while this one's save is
// held: after it (its commit done, before the answer) or before it.
TEST_F(FaultTest, TwoExplorersAddingTheSameDeviceAtOnceTellTheOneWhoseCableWasReplaced) {
  struct Case {
    const char* what;
    int32_t holdPoint;    // where this explorer's save waits for the other one's
    bool thisOneLoses;
  };
  const Case cases[] = {
      {"the other explorer saves after this one", kQvsysSimHoldAfterCommit, true},
      {"the other explorer saves before this one", kQvsysSimHoldBeforeWrite, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_->clearRecords();
    const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
    const std::wstring otherCable = guidText(createCable(L""));
    // The other explorer finds the device's connector empty and puts its cable in
    // its own copy of the device.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(qvsysInstantiateFramework(&unknown), S_OK);
    auto* framework = static_cast<IqvsysFramework*>(unknown);
    IyxSysPropertyBag* otherCopy = frameworkResource(framework, L"", device);
    if (otherCopy == nullptr) {
      framework->Release();
      return;
    }
    EXPECT_EQ(textOf(otherCopy, qvsys::kTagConnectorCable), L"");
    setText(otherCopy, qvsys::kTagConnectorCable, otherCable);

    qvsysSim_holdDeviceSaves(c.holdPoint, 1);
    HRESULT otherSaved = E_FAIL;
    bool otherHeld = false;
    std::thread other([&] {
      otherHeld = qvsysSim_waitForHeldDeviceSaves(1, 10000) == 1;
      if (otherHeld) otherSaved = framework->SaveResource(otherCopy, 0, nullptr, nullptr);
      qvsysSim_releaseDeviceSaves();
    });
    EXPECT_EQ(invoke(device, 24), S_OK);
    other.join();
    otherCopy->Release();
    framework->Release();
    ASSERT_TRUE(otherHeld) << "this explorer's save was never held";
    EXPECT_EQ(otherSaved, S_OK);

    const std::wstring thisCable = guidText(cable_);
    if (c.thisOneLoses) {
      EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{otherCable}));
      expectAddRefused(device, L"-2147220613");
    } else {
      EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{thisCable}));
      EXPECT_TRUE(host_->messages().empty());
      EXPECT_EQ(textOf(hostBag(device), qvsys::kTagConnectorCable), thisCable);
      EXPECT_EQ(host_->refreshes().size(), 1u);
    }
  }
}

// A cable that another storage client deleted while the explorer still shows it
// gets no device: the message, nothing saved, the explorer's view as it was.
TEST_F(FaultTest, NoDeviceIsAddedToACableAnotherClientDeleted) {
  const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
  {
    nQVOSTRAS100::tStatus status;
    nQVCKOVA100::tKOVASession session(L"", status);
    nQVCKOVA100::tKOVAWriterWithLock writer(session, status);
    ASSERT_NE(writer.writer, nullptr);
    writer.writer->deleteCable(cable_, status);
    writer.writer->commit(status);
    ASSERT_EQ(status.code, 0);
  }
  ASSERT_EQ(invoke(device, 24), S_OK);
  expectAddRefused(device, L"-2147220619");
  EXPECT_EQ(qvsysSim_callCount("SaveResource"), 0);
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{L""}));
}

// The cable store's commit fails after the devices were taken off: the deletion is
// reverted before the storage lock is given back, so no write of it stays pending
// for the next commit through the storage; the devices stay off, as the order of
// the steps has it, and the cable stays.
TEST_F(FaultTest, AFailedDeletionLeavesNoWritePending) {
  const GUID device = addDevice(L"", DeviceProfile{L"QV-1", L"Dev1", false, {1}, {}});
  ASSERT_EQ(invoke(device, 24), S_OK);
  host_->answerMessages(6);
  const int64_t uncommitted = yxsSim_uncommittedAtUnlock();
  const int64_t saves = qvsysSim_callCount("SaveResource");
  // The device's save commits once; the next commit is the cable store's.
  yxsSim_failNextAfter("Commit", 0, 1, 1, 0);
  EXPECT_EQ(ui_->OnKey(256, 46, 0), E_FAIL);
  EXPECT_EQ(qvsysSim_callCount("SaveResource"), saves + 1);
  EXPECT_EQ(yxsSim_uncommittedAtUnlock(), uncommitted) << "writes left pending at the unlock";
  EXPECT_EQ(storedConnectors(device), (std::vector<std::wstring>{L""}));
  // A later commit through the storage stores nothing of the failed deletion.
  createCable(L"");
  EXPECT_EQ(cables(L"").size(), 2u);
  EXPECT_EQ(cableName(L"", cable_), L"KOVACable0");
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
// and menus still work, and such a text never names a cable, not even one whose own
// name cannot be read.
TEST_F(FaultTest, MalformedConnectorTextsAreSkipped) {
  const std::wstring name = guidText(cable_);
  addDevice(L"", DeviceProfile{L"QV-1", L"Odd", false, {1, 1, 1}, {L"", L"garbage", L"{00000000-0000-0000-0000-000000000000}"}});
  const GUID on = addDevice(L"", DeviceProfile{L"QV-2", L"On", false, {0, 1}, {L"not a guid", name}});
  std::vector<BuiltEntry> menu = contextMenu(item_);
  std::vector<GUID> removable;
  for (const BuiltEntry& entry : menu) {
    if (entry.command.index == 42) removable.push_back(entry.command.guid);
  }
  ASSERT_EQ(removable.size(), 1u);
  EXPECT_TRUE(removable[0] == on);

  // A cable item whose resource name is malformed names no cable either: no text of
  // those devices is taken for it, though each parses to no cable just as its name.
  const GUID nameless = createCable(L"");
  simhost::HostBag* bag = simhost::HostBag::create();
  bag->SetInt(0x101C000, 1);
  setText(bag, 0x101E000, L"kova");
  bag->SetGuid(0x1022000, nameless);
  setText(bag, qvsys::kTagCableResourceName, L"garbage");
  CQVIM record = cableRecord(nameless, L"");
  IUnknown* resource = host_->addExplorerObject(record, bag, L"");
  bag->Release();
  IUnknown* item = nullptr;
  ASSERT_EQ(provider_->HostCreateNthItemUI(&record, resource, 0, resource, &item), S_OK);
  for (const BuiltEntry& entry : contextMenu(item)) {
    EXPECT_NE(entry.command.index, 42u) << "a device offered for removal from the nameless cable";
  }
  IyxTableViewModel* table = ask<IyxTableViewModel>(item, IID_IyxTableViewModel);
  IEnumQVIM* rows = nullptr;
  ASSERT_EQ(table->EnumRows(&rows), S_OK);
  CQVIM row;
  ULONG fetched = 0;
  EXPECT_EQ(rows->Next(1, &row, &fetched), S_FALSE) << "a connected device of the nameless cable";
  rows->Release();
  table->Release();
  item->Release();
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
          auto* report = RecordingReport::Create();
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
