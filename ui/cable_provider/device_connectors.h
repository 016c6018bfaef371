// A device's KOVA connectors as its property bag shows them: which connector can take
// a cable, which cable each one names, and writing a connector. Failures of the bag
// are thrown as their (negative) HRESULT.
#pragma once

#include <string>
#include <vector>

#include "cable/expert_framework/yxsys_interfaces.h"

namespace nQVKOVAUIU100 {

// Thrown when a device named by a command no longer exists (null bag).
inline constexpr HRESULT kItemDoesNotExist = static_cast<HRESULT>(0x80040375u);
// Thrown when a device has no usable connector left to write, or its first usable
// connector already names a cable when one is to be added.
inline constexpr HRESULT kNoFreeConnector = static_cast<HRESULT>(0x80004005u);

// Throws `hr` when it is negative.
void throwIfFailed(HRESULT hr);

// Index of the first connector whose usable flag (0x1042000 + i) is 1; -1 when there is
// none, when the count (0x1041000) is below 1, or when any of these reads does not
// answer S_OK.
int firstUsableConnector(IyxSysPropertyBag* bag);

// The number of connectors (0x1041000); 0 when it cannot be read.
int connectorCount(IyxSysPropertyBag* bag);

// 0x1009000 of the device; false for a null bag.
bool isSimulated(IyxSysPropertyBag* bag);

// The text of connector `index` (0x1043000 + index); a failed read is thrown.
std::wstring connectorText(IyxSysPropertyBag* bag, int index);

// Whether a device can join a cable: it has a usable connector whose first one names
// no cable, and, with `filter` set, it is simulated exactly when `simulated` says.
bool isAddableDevice(bool filter, bool simulated, IyxSysPropertyBag* bag);

// The connectors among the first `count` whose text names `cable` (texts that cannot
// be read or parsed are skipped).
std::vector<int> connectorsNamingCable(IyxSysPropertyBag* bag, int count, const GUID& cable);

// Product name (0x1006000), ": \"", user alias (0x101F000), "\"".
std::wstring deviceLabel(IyxSysPropertyBag* bag);

// Writes `text` into the first usable connector. A null bag throws kItemDoesNotExist;
// a device without a usable connector throws kNoFreeConnector and nothing is written.
void setConnectorCable(IyxSysPropertyBag* bag, const wchar_t* text);

// Writes the empty text into every connector that names `cable`; returns how many.
// A null bag throws kItemDoesNotExist.
int clearCableConnectors(IyxSysPropertyBag* bag, const GUID& cable);

// Reads a text property into a string (a failed read is thrown).
std::wstring readText(IyxSysPropertyBag* bag, uint32_t tag);

}  // namespace nQVKOVAUIU100
