// The explorer side of the cable story, printed step by step (scripts/demo.sh runs
// it): the explorer loads the provider and creates a cable through the wizard, shows
// it and adds a device from its context menu; the cable expert in the same process
// tells the host; a device driver then registers the device on the cable and the
// device connection library programs the bus with the cable's line masks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cable/device_connection/lineMasks.h"
#include "cable/device_connection/qvpkovau.h"
#include "sim/pal/palTestControl.h"
#include "ui/cable_provider/tests/explorer_fixture.h"

namespace {

using namespace kovauitest;
using yxssim::devices::DeviceProfile;

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

class ExplorerDemo : public ExplorerTest {};

TEST_F(ExplorerDemo, CableStory) {
  std::printf("== explorer: provider loaded through yxGetProvider and initialised\n");
  IUnknown* expertObject = nullptr;
  ASSERT_EQ(qvsysSim_localExpert(&expertObject), S_OK);
  IyxSysExpertPlugPlay* plugPlay = ask<IyxSysExpertPlugPlay>(expertObject, IID_IyxSysExpertPlugPlay);
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  ASSERT_EQ(plugPlay->SetNotificationSink(sink), S_OK);
  std::printf("== host: the cable expert \"kova\" is loaded; its notification sink is set\n");

  // The local Device category node and its create-new wizard.
  CQVIM target;
  target.itemClass = kDeviceCategory;
  target.identity = kProviderGuid;
  host_->addItem(target, nullptr, L"");
  IUnknown* object = nullptr;
  ASSERT_EQ(provider_->HostCreateItemUI(&target, nullptr, &object), S_OK);
  IyxCreateNewWizard* wizard = ask<IyxCreateNewWizard>(object, IID_IyxCreateNewWizard);
  object->Release();
  ULONG count = 0;
  YX_CREATE_NEW_ENTRY* entries = nullptr;
  ASSERT_EQ(wizard->GetEntriesForTarget(kDeviceCategory, &target, &count, &entries), S_OK);
  ASSERT_EQ(count, 1u);
  std::printf("== explorer: create-new offers \"%s\"\n", narrow(take(entries[0].caption)).c_str());
  CoTaskMemFree(entries);
  CQVIM record;
  ASSERT_EQ(wizard->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), S_OK);
  wizard->Release();
  std::vector<GUID> created = cables(L"");
  ASSERT_EQ(created.size(), 1u);
  const GUID cable = created[0];
  std::printf("== explorer: the wizard created %s %s\n", narrow(cableName(L"", cable)).c_str(),
              narrow(guidText(cable)).c_str());
  ASSERT_TRUE(sink->waitForCount(1, std::chrono::seconds(10)));
  std::printf("== host: the expert told the sink: kind %d (added) %s\n", sink->deliveries()[0].kind,
              narrow(sink->deliveries()[0].names.empty() ? L"" : sink->deliveries()[0].names[0]).c_str());

  const GUID device = addDevice(L"", DeviceProfile{L"QV-4711", L"Dev1", false, {1}, {}});
  IUnknown* item = showCable(cable);
  ASSERT_NE(item, nullptr);
  std::vector<Entry> menu = contextMenu(item);
  std::printf("== explorer: the cable's context menu\n");
  for (const Entry& entry : menu) {
    std::printf("   %s%s\n", entry.group.guid == GUID_NULL ? "" : "   ", narrow(entry.caption).c_str());
  }
  IyxItemUI* ui = ask<IyxItemUI>(item, IID_IyxItemUI);
  ASSERT_EQ(ui->InvokeCommand(yxCommandKey{device, 24}), S_OK);
  std::printf("== explorer: added Dev1: its connector 0 names %s; the framework saved it %lld time(s); the "
              "views were asked to refresh (message 0x%X)\n",
              narrow(storedConnectors(device)[0]).c_str(),
              static_cast<long long>(qvsysSim_callCount("SaveResource")),
              host_->refreshes().empty() ? 0u : host_->refreshes()[0].message);
  ui->Release();
  item->Release();

  // A device driver registers the device on the cable it is connected to.
  {
    nQVOSTRAS100::tStatus status;
    nQVCKOVA100::tKOVASession session(L"", status);
    nQVCKOVA100::tKOVAWriterWithLock writer(session, status);
    writer.writer->setLineReservation(cable, 0x05, status);
    writer.writer->commit(status);
    ASSERT_EQ(status.code, 0);
  }
  qvsim::palAddDevice(qvsim::DeviceRecord{device, nQVPAL100::kDeviceClassDaq, 0, true});
  {
    nQVMDBG100::tStatus2 status;
    nQVPKOVA100::tPalKOVASession session(status);
    session.registerPalDeviceConnection(cable, device, status);
    ASSERT_GE(status.getCode(), 0);
  }
  char busName[nQVPKOVA100::kBusNameLength + 1] = {};
  nQVPKOVA100::formatBusName(cable, busName);
  std::optional<qvsim::BusInfo> bus = qvsim::dimFindBus(busName);
  ASSERT_TRUE(bus.has_value());
  std::printf("== device connection: bus %s with %zu endpoint(s); line reservation 0x05 gives masks", busName,
              bus->endpoints.size());
  for (const auto& [attribute, mask] : bus->masks) {
    std::printf(" [attribute %u: 0x%llx]", attribute, static_cast<unsigned long long>(mask.words[0]));
  }
  std::printf("\n");
  plugPlay->SetNotificationSink(nullptr);
  plugPlay->Release();
  expertObject->Release();
  sink->Release();
}

}  // namespace
