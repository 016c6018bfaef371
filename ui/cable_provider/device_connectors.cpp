/*
 * Reads and writes a device's connector properties through its property bag. Connector i is
 * addressed by adding i to a base tag, once for its usable flag and once for its cable text.
 * firstUsableConnector picks the connector that isAddableDevice checks and setConnectorCable
 * writes; connectorsNamingCable scans the texts for clearCableConnectors. Text reads and writes
 * throw negative HRESULTs through throwIfFailed, while the count and usable-flag reads turn any
 * answer other than S_OK into 0 or -1.
 */
#include "ui/cable_provider/device_connectors.h"

#include "ui/cable_provider/connector_text.h"
#include "ui/cable_provider/qvsys_framework.h"

namespace nQVKOVAUIU100 {

namespace {

// Writes a text property (a failed write or allocation is thrown).
void writeText(IyxSysPropertyBag* bag, uint32_t tag, const wchar_t* text) {
  BSTR value = allocBStr(text != nullptr ? text : L"");
  // A null BSTR for an empty text is taken as the empty string; only a non-empty text that got no
  // BSTR counts as out of memory.
  if (value == nullptr && text != nullptr && text[0] != L'\0') throw static_cast<HRESULT>(E_OUTOFMEMORY);
  HRESULT hr = bag->SetString(tag, value);
  // The BSTR is freed before a failed write is thrown, so it is not leaked.
  freeBStr(value);
  throwIfFailed(hr);
}

}  // namespace

void throwIfFailed(HRESULT hr) {
  if (hr < 0) throw hr;
}

std::wstring readText(IyxSysPropertyBag* bag, uint32_t tag) {
  BSTR text = nullptr;
  HRESULT hr = bag->GetString(tag, &text);
  // The string is copied and freed before the result is checked, so a failed read that still
  // handed back a BSTR does not leak it.
  std::wstring value = text != nullptr ? text : L"";
  freeBStr(text);
  throwIfFailed(hr);
  return value;
}

int connectorCount(IyxSysPropertyBag* bag) {
  int32_t count = 0;
  if (bag == nullptr || bag->GetInt(qvsys::kTagConnectorCount, &count) != S_OK) return 0;
  return count;
}

int firstUsableConnector(IyxSysPropertyBag* bag) {
  int32_t count = 0;
  if (bag == nullptr || bag->GetInt(qvsys::kTagConnectorCount, &count) != S_OK || count < 1) return -1;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t usable = 0;
    if (bag->GetUnsigned(qvsys::kTagConnectorUsable + static_cast<uint32_t>(i), &usable) != S_OK) return -1;
    if (usable == 1) return i;
  }
  return -1;
}

bool isSimulated(IyxSysPropertyBag* bag) {
  if (bag == nullptr) return false;
  int32_t simulated = 0;
  throwIfFailed(bag->GetBool(qvsys::kTagSimulated, &simulated));
  return simulated != 0;
}

std::wstring connectorText(IyxSysPropertyBag* bag, int index) {
  return readText(bag, qvsys::kTagConnectorCable + static_cast<uint32_t>(index));
}

bool isAddableDevice(bool filter, bool simulated, IyxSysPropertyBag* bag) {
  if (bag == nullptr) return false;
  const int first = firstUsableConnector(bag);
  if (first < 0) return false;
  // The simulated flag is read only after a usable connector was found, so a device without one
  // never has it read.
  if (filter && isSimulated(bag) != simulated) return false;
  return connectorText(bag, first).empty();
}

std::vector<int> connectorsNamingCable(IyxSysPropertyBag* bag, int count, const GUID& cable) {
  std::vector<int> naming;
  for (int i = 0; bag != nullptr && i < count; ++i) {
    BSTR text = nullptr;
    if (bag->GetString(qvsys::kTagConnectorCable + static_cast<uint32_t>(i), &text) == S_OK &&
        connectorNamesCable(text, cable)) {
      naming.push_back(i);
    }
    freeBStr(text);
  }
  return naming;
}

std::wstring deviceLabel(IyxSysPropertyBag* bag) {
  std::wstring label = readText(bag, qvsys::kTagProductName);
  label += L": \"";
  label += readText(bag, qvsys::kTagUserAlias);
  label += L"\"";
  return label;
}

void setConnectorCable(IyxSysPropertyBag* bag, const wchar_t* text) {
  if (bag == nullptr) throw kItemDoesNotExist;
  const int connector = firstUsableConnector(bag);
  // The device changed since the menu offered it: there is no connector to write.
  if (connector < 0) throw kNoFreeConnector;
  writeText(bag, qvsys::kTagConnectorCable + static_cast<uint32_t>(connector), text);
}

int clearCableConnectors(IyxSysPropertyBag* bag, const GUID& cable) {
  if (bag == nullptr) throw kItemDoesNotExist;
  std::vector<int> naming = connectorsNamingCable(bag, connectorCount(bag), cable);
  for (int connector : naming) writeText(bag, qvsys::kTagConnectorCable + static_cast<uint32_t>(connector), L"");
  return static_cast<int>(naming.size());
}

}  // namespace nQVKOVAUIU100
