// Device records of the storage stand-in: the devices of a system, with their KOVA
// connectors, and the experts installed on it, as classes of a stand-in data
// dictionary (libqvsimdevices.so, loaded by the storage like every dictionary).
//
// The system-configuration framework stand-in (sim/qvsysapi) serves these records as
// the device resources and expert list of each target; tests and the demo write them
// through the storage (createDevice, addExpertRecord below, under the storage lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cable/store/yxs_storage.h"

namespace yxssim::devices {

// {6F0D7C21-3B54-4E8A-9C1D-52A7E4B0D913}: a device of the system.
inline constexpr GUID kDeviceClassId = {0x6F0D7C21, 0x3B54, 0x4E8A, {0x9C, 0x1D, 0x52, 0xA7, 0xE4, 0xB0, 0xD9, 0x13}};
// {1C8E5A40-7D26-4B93-A1F5-0E6B2C9D4873}: an expert installed on the system.
inline constexpr GUID kExpertClassId = {0x1C8E5A40, 0x7D26, 0x4B93, {0xA1, 0xF5, 0x0E, 0x6B, 0x2C, 0x9D, 0x48, 0x73}};

// Members of a device (texts: high word 0xB8C0, integers: 0x58C0).
constexpr uint32_t kProductMember = 0xB8C00201;
constexpr uint32_t kAliasMember = 0xB8C00202;
constexpr uint32_t kSimulatedMember = 0x58C00203;        // 0 or 1
constexpr uint32_t kConnectorCountMember = 0x58C00204;   // 0 to kMaxConnectors
constexpr uint32_t kUsableMember = 0x58C00210;           // + connector index: 1 usable
constexpr uint32_t kConnectorCableMember = 0xB8C00220;   // + connector index: cable's resource name
constexpr int kMaxConnectors = 4;

// Members of an expert record.
constexpr uint32_t kExpertNameMember = 0xB8C00301;
constexpr uint32_t kExpertVersionMember = 0xB8C00302;

struct DeviceProfile {
  std::wstring product;
  std::wstring alias;
  bool simulated = false;
  std::vector<uint32_t> usable;        // one flag per connector (count = size, at most 4)
  std::vector<std::wstring> cables;    // connector texts; missing ones stay empty
};

struct DeviceRecord {
  GUID id{};
  DeviceProfile profile;
};

// Writes a new device into `storage` under its lock and commits; the new id in *id.
HRESULT createDevice(IyxsStorage* storage, const DeviceProfile& profile, GUID* id);
// Writes connector `index`'s cable text of a stored device and commits (under the
// lock); for tests that change a device behind the explorer's back.
HRESULT setDeviceCable(IyxsStorage* storage, const GUID& id, int index, const wchar_t* text);
// Writes the cable texts of connectors 0 to texts.size() - 1 of a stored device in
// one commit under the lock (every one, changed or not); nothing when a step fails.
HRESULT setDeviceCables(IyxsStorage* storage, const GUID& id, const std::vector<std::wstring>& texts);
// Writes a new expert record (name, version) and commits, under the lock.
HRESULT addExpertRecord(IyxsStorage* storage, const wchar_t* name, const wchar_t* version);

// The committed devices of `storage`, in storage order.
HRESULT listDevices(IyxsStorage* storage, std::vector<DeviceRecord>& out);
// One device; kYxsSimNoObject-like failure when it does not exist.
HRESULT readDevice(IyxsStorage* storage, const GUID& id, DeviceRecord& out);
// The expert records (name, version), in storage order.
HRESULT listExpertRecords(IyxsStorage* storage, std::vector<std::pair<std::wstring, std::wstring>>& out);

// Takes the storage lock, polling every millisecond (at most `timeoutMs`); E_FAIL when
// it was not granted in time.
HRESULT lockStorage(IyxsStorage* storage, int timeoutMs = 10000);
void unlockStorage(IyxsStorage* storage);

}  // namespace yxssim::devices
