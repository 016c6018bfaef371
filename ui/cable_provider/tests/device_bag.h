// Device property bags for the provider's tests: the host stand-in's independent bag
// filled with a device's connector properties.
#pragma once

#include <string>
#include <vector>

#include "sim/host/host.h"
#include "ui/cable_provider/qvsys_framework.h"

namespace kovauitest {

struct DeviceValues {
  std::wstring product = L"QV-4711";
  std::wstring alias = L"Dev1";
  bool simulated = false;
  std::vector<uint32_t> usable = {1};
  std::vector<std::wstring> cables;  // missing texts are empty
  GUID id = GUID_NULL;
};

inline void setText(IyxSysPropertyBag* bag, uint32_t tag, const std::wstring& text) {
  BSTR value = allocBStr(text.c_str());
  bag->SetString(tag, value);
  freeBStr(value);
}

inline std::wstring textOf(IyxSysPropertyBag* bag, uint32_t tag) {
  BSTR value = nullptr;
  if (bag->GetString(tag, &value) < 0) return L"<absent>";
  std::wstring text = value != nullptr ? value : L"";
  freeBStr(value);
  return text;
}

// A bag with one reference for the caller.
inline IyxSysPropertyBag* makeDeviceBag(const DeviceValues& device) {
  simhost::HostBag* bag = simhost::HostBag::create();
  setText(bag, qvsys::kTagProductName, device.product);
  setText(bag, qvsys::kTagUserAlias, device.alias);
  bag->SetBool(qvsys::kTagSimulated, device.simulated ? 1 : 0);
  bag->SetGuid(qvsys::kTagObjectId, device.id);
  bag->SetInt(qvsys::kTagConnectorCount, static_cast<int32_t>(device.usable.size()));
  for (size_t i = 0; i < device.usable.size(); ++i) {
    bag->SetUnsigned(qvsys::kTagConnectorUsable + static_cast<uint32_t>(i), device.usable[i]);
    setText(bag, qvsys::kTagConnectorCable + static_cast<uint32_t>(i),
            i < device.cables.size() ? device.cables[i] : std::wstring());
  }
  return bag;
}

}  // namespace kovauitest
