// The cable item's devices: which devices are on the cable or may join it, the two
// device sub-menus, adding and removing a device, and reaching the bags of cables and
// devices through the explorer and the system-configuration framework.
#include <string>

#include "ui/cable_provider/cable_store_access.h"
#include "ui/cable_provider/connector_text.h"
#include "ui/cable_provider/device_connectors.h"
#include "ui/cable_provider/framework_access.h"
#include "ui/cable_provider/provider_resources.h"
#include "ui/cable_provider/tKOVACable.h"
#include "ui/cable_provider/tProviderApp.h"
#include "ui/framework/provider.h"
#include "ui/framework/resources.h"

using namespace nQVKOVAUIU100;

namespace {

IyxHostServices* currentHostServices() {
  CyxProvider* provider = CyxProvider::FindProvider(nullptr);
  return provider != nullptr ? provider->GetHostServices() : nullptr;
}

bool sameName(const wchar_t* recordName, const std::wstring& systemName) {
  const std::wstring name = recordName != nullptr ? recordName : L"";
  return name == systemName;
}

// A host entry record with its two texts freed at the end.
struct tEntry {
  YX_COMMAND_ENTRY record{};
  ~tEntry() {
    SysFreeString(record.caption);
    SysFreeString(record.secondText);
  }
};

BSTR newText(const std::wstring& text) {
  BSTR value = SysAllocString(text.c_str());
  if (value == nullptr) throw static_cast<HRESULT>(E_OUTOFMEMORY);
  return value;
}

}  // namespace

// ---- resources -----------------------------------------------------------------------

CqvComPtr<IyxSysPropertyBag> tKOVACable::getCableResource() {
  // The aggregating explorer object answers the cable's bag.
  return CqvComPtr<IyxSysPropertyBag>::Attach(QueryItemResource(OwnerUnknown()));
}

GUID tKOVACable::cableId() {
  CqvComPtr<IyxSysPropertyBag> bag = getCableResource();
  GUID cable = GUID_NULL;
  throwIfFailed(bag->GetGuid(qvsys::kTagObjectId, &cable));
  return cable;
}

GUID tKOVACable::cableNameGuid() {
  CqvComPtr<IyxSysPropertyBag> bag = getCableResource();
  GUID cable = GUID_NULL;
  parseConnectorCable(readText(bag.Get(), qvsys::kTagCableResourceName).c_str(), cable);
  return cable;
}

CqvComPtr<IyxSysPropertyBag> tKOVACable::getDeviceResource(const CQVIM& record) {
  if (!sameName(record.name, systemName_)) return {};
  IyxHostServices* services = currentHostServices();
  if (services == nullptr) return {};
  CQVIM copy(record);
  CqvComPtr<IUnknown> object;
  if (FAILED(services->GetExplorerObject(&copy, object.Out())) || !object) return {};
  return CqvComPtr<IyxSysPropertyBag>::Query(object.Get(), IID_IyxSysPropertyBag);
}

CqvComPtr<IEnumQVIM> tKOVACable::allItemRecords() {
  IyxHostServices* services = currentHostServices();
  CqvComPtr<IEnumQVIM> records;
  if (services != nullptr) services->EnumItemRecords(records.Out());
  if (!records) throw static_cast<HRESULT>(E_FAIL);
  return records;
}

CqvComPtr<IyxSysPropertyBag> tKOVACable::findDeviceResource(const GUID& device) {
  CqvComPtr<IEnumQVIM> records = allItemRecords();
  for (;;) {
    CQVIM record;
    ULONG fetched = 0;
    const HRESULT hr = records->Next(1, &record, &fetched);
    throwIfFailed(hr);
    if (hr != S_OK) return {};
    CqvComPtr<IyxSysPropertyBag> bag = getDeviceResource(record);
    if (!bag) continue;
    GUID id = GUID_NULL;
    throwIfFailed(bag->GetGuid(qvsys::kTagObjectId, &id));
    if (id == device) return bag;
  }
}

// ---- lists ---------------------------------------------------------------------------

bool tKOVACable::isDeviceOnCable(IyxSysPropertyBag* bag) {
  if (bag == nullptr) return false;
  int32_t count = 0;
  if (bag->GetInt(qvsys::kTagConnectorCount, &count) != S_OK || count == 0) return false;
  return !connectorsNamingCable(bag, count, cableNameGuid()).empty();
}

bool tKOVACable::isAddableDeviceFor(bool filter, bool simulated, IyxSysPropertyBag* bag) {
  return isAddableDevice(filter, simulated, bag);
}

void tKOVACable::listConnectedDevices(std::vector<CQVIM>& out) {
  CqvComPtr<IEnumQVIM> records = allItemRecords();
  CqvComPtr<IqvsysFramework> framework = instantiateFramework();
  for (;;) {
    CQVIM record;
    ULONG fetched = 0;
    // The end of the list, or a failing enumerator, ends it without a report.
    if (records->Next(1, &record, &fetched) != S_OK) break;
    CqvComPtr<IyxSysPropertyBag> bag = getDeviceResource(record);
    if (!isDeviceOnCable(bag.Get())) continue;
    const std::wstring text = readText(bag.Get(), qvsys::kTagResourceText);
    if (resolvesResourceText(framework.Get(), text)) out.push_back(std::move(record));
  }
}

void tKOVACable::listAddableDevices(std::vector<CQVIM>& out) {
  std::vector<CQVIM> onCable;
  listConnectedDevices(onCable);
  bool filter = false;
  bool simulated = false;
  if (!onCable.empty()) {
    filter = true;
    CqvComPtr<IyxSysPropertyBag> first = getDeviceResource(onCable.front());
    simulated = isSimulated(first.Get());
  }
  CqvComPtr<IEnumQVIM> records = allItemRecords();
  for (;;) {
    CQVIM record;
    ULONG fetched = 0;
    const HRESULT hr = records->Next(1, &record, &fetched);
    throwIfFailed(hr);
    if (hr != S_OK) break;
    CqvComPtr<IyxSysPropertyBag> bag = getDeviceResource(record);
    if (isAddableDevice(filter, simulated, bag.Get())) out.push_back(std::move(record));
  }
}

BSTR tKOVACable::getDeviceLabel(IyxSysPropertyBag* bag) { return newText(deviceLabel(bag)); }

// ---- sub-menus -----------------------------------------------------------------------

void tKOVACable::buildDeviceSubmenu(IyxCommandBuilder* builder, const GUID& submenu, int captionId,
                                    const std::vector<CQVIM>& devices, std::uint32_t index) {
  if (devices.empty() || builder == nullptr) return;
  CyxProvider* current = CyxProvider::FindProvider(nullptr);
  {
    tEntry header;
    header.record.mask = 0x1F;
    header.record.command = yxCommandKey{submenu, 0};
    header.record.caption = newText(loadProviderString(captionId));
    header.record.commandFlag = 2;
    header.record.value = 2;
    yxLoadResourceIcon(current, kImageDeviceMenu, &header.record.image);
    builder->AddEntry(&header.record);
  }
  IyxHostServices* services = currentHostServices();
  for (const CQVIM& device : devices) {
    if (services == nullptr) break;
    CQVIM copy(device);
    CqvComPtr<IUnknown> object;
    if (FAILED(services->GetExplorerObject(&copy, object.Out())) || !object) continue;
    tEntry entry;
    entry.record.mask = 0x3F;
    entry.record.commandFlag = 2;
    entry.record.value = 0;
    entry.record.group = yxCommandKey{submenu, 0};
    entry.record.position = 0;
    entry.record.command.index = index;
    if (CqvComPtr<IyxItemUI3> item = CqvComPtr<IyxItemUI3>::Query(object.Get(), IID_IyxItemUI3)) {
      HICON image = nullptr;
      if (SUCCEEDED(item->GetImage(0, &image))) entry.record.image = image;
    }
    CqvComPtr<IyxSysPropertyBag> bag = CqvComPtr<IyxSysPropertyBag>::Query(object.Get(), IID_IyxSysPropertyBag);
    if (!bag) continue;
    throwIfFailed(bag->GetGuid(qvsys::kTagObjectId, &entry.record.command.guid));
    entry.record.caption = getDeviceLabel(bag.Get());
    if (entry.record.image == nullptr) yxLoadResourceIcon(current, kImageDeviceMenu, &entry.record.image);
    builder->AddEntry(&entry.record);
  }
}

void tKOVACable::buildAddDeviceSubmenu(IyxCommandBuilder* builder) {
  std::vector<CQVIM> devices;
  listAddableDevices(devices);
  buildDeviceSubmenu(builder, kAddDeviceSubmenu, kStringAddDevice, devices, kAddDeviceIndex);
}

void tKOVACable::buildRemoveDeviceSubmenu(IyxCommandBuilder* builder) {
  std::vector<CQVIM> devices;
  listConnectedDevices(devices);
  buildDeviceSubmenu(builder, kRemoveDeviceSubmenu, kStringRemoveDevice, devices, kRemoveDeviceIndex);
}

// ---- add and remove ------------------------------------------------------------------

void tKOVACable::showInternalError(const wchar_t* format, HRESULT error) {
  std::wstring text = format;
  const size_t at = text.find(L"%ld");
  if (at != std::wstring::npos) text.replace(at, 3, std::to_wstring(static_cast<long long>(error)));
  std::uint32_t answer = 0;
  if (IyxHostObject* host = CyxProvider::GetCurrentHostObject()) {
    host->ShowMessage(text.c_str(), L"Internal Error", kMessageOk, &answer);
  }
}

void tKOVACable::refreshViews() {
  IyxHostObject* host = CyxProvider::GetCurrentHostObject();
  if (host == nullptr) return;
  CQVIM record(Record());
  throwIfFailed(host->RefreshItem(&record, 0, 1, refreshMessageId(), 0, 0));
}

bool tKOVACable::cableStored() {
  const GUID cable = cableId();
  tCableSession session(systemName_);
  tCableReader reader(session);
  return cableExists(reader.get(), cable);
}

bool tKOVACable::connectorNamesThisCable(const GUID& device, int connector, const std::wstring& cableName) {
  CqvComPtr<IyxSysPropertyBag> saved = findResourceByObjectId(systemName_, device);
  if (!saved) throw kItemDoesNotExist;
  const std::wstring text = connectorText(saved.Get(), connector);
  GUID cable = GUID_NULL;
  parseConnectorCable(cableName.c_str(), cable);
  return text == cableName || connectorNamesCable(text.c_str(), cable);
}

void tKOVACable::addDevice(const GUID& device) {
  YX_MANAGE_STATE();
  try {
    CqvComPtr<IyxSysPropertyBag> cable = getCableResource();
    const std::wstring cableName = readText(cable.Get(), qvsys::kTagCableResourceName);
    CqvComPtr<IyxSysPropertyBag> hostBag = findDeviceResource(device);
    if (!hostBag) throw kItemDoesNotExist;
    CqvComPtr<IyxSysPropertyBag> frameworkBag = findResourceByObjectId(systemName_, device);
    if (!frameworkBag) throw kItemDoesNotExist;
    // The menu was built earlier: another client may have put a cable on the
    // connector since. Only an empty connector is written.
    const int connector = firstUsableConnector(frameworkBag.Get());
    if (connector < 0) throw kNoFreeConnector;
    if (!connectorText(frameworkBag.Get(), connector).empty()) throw kConnectorInUse;
    // Another client may have deleted the cable since the explorer showed it: no
    // device is made to name a cable that the store no longer holds (a deletion
    // between this check and the save is not seen).
    if (!cableStored()) throw kItemDoesNotExist;
    setConnectorCable(frameworkBag.Get(), cableName.c_str());
    CqvComPtr<IqvsysFramework> framework = instantiateFramework();
    saveResource(framework.Get(), frameworkBag.Get());
    // The framework's save has no condition: another explorer that found the
    // connector empty too may have saved its own cable over this one, or this save
    // over its. The connector read back after the save tells which cable stayed;
    // when it is not this one, the add is refused as if the connector had been
    // found in use, and nothing more is written. A window remains: another client
    // that found the connector empty before this save and saves after the read-back
    // replaces this cable unseen here.
    if (!connectorNamesThisCable(device, connector, cableName)) throw kConnectorInUse;
    // The explorer's view changes only once the device was saved.
    setConnectorCable(hostBag.Get(), cableName.c_str());
    refreshViews();
  } catch (HRESULT error) {
    showInternalError(L"Unable to add device to KOVA: internal error %ld", error);
  }
}

void tKOVACable::removeDevice(const GUID& device) {
  YX_MANAGE_STATE();
  try {
    const GUID cable = cableNameGuid();
    CqvComPtr<IyxSysPropertyBag> hostBag = findDeviceResource(device);
    if (!hostBag) throw kItemDoesNotExist;
    CqvComPtr<IyxSysPropertyBag> frameworkBag = findResourceByObjectId(systemName_, device);
    if (!frameworkBag) throw kItemDoesNotExist;
    // Only the connectors that name this cable are cleared: a device whose first
    // usable connector carries another cable keeps it.
    clearCableConnectors(frameworkBag.Get(), cable);
    CqvComPtr<IqvsysFramework> framework = instantiateFramework();
    saveResource(framework.Get(), frameworkBag.Get());
    clearCableConnectors(hostBag.Get(), cable);
    refreshViews();
  } catch (HRESULT error) {
    showInternalError(L"Unable to remove device from KOVA: internal error %ld", error);
  }
}
