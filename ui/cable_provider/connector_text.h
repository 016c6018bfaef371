// The cable named on a device's KOVA connector: its text is the cable's resource name,
// a braced GUID text in either case, or empty when no cable is on the connector.
#pragma once

#include "support/com/guid_type.h"

namespace nQVKOVAUIU100 {

// Parses a connector text (or a cable's resource name) into the cable's GUID. False,
// with `cable` GUID_NULL, for NULL, empty and malformed texts and for the all-zero
// GUID, which names no cable: such a text never matches a cable. Never throws.
bool parseConnectorCable(const wchar_t* text, GUID& cable) noexcept;

// True when `text` names `cable` (GUID_NULL never is named).
bool connectorNamesCable(const wchar_t* text, const GUID& cable) noexcept;

}  // namespace nQVKOVAUIU100
