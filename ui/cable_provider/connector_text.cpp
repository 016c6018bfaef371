/*
 * Turns connector texts into cable GUIDs: parseConnectorCable does the parsing, and
 * connectorNamesCable compares the parsed GUID with a given cable.
 */
#include "ui/cable_provider/connector_text.h"

#include "support/kfl/guid.h"

namespace nQVKOVAUIU100 {

bool parseConnectorCable(const wchar_t* text, GUID& cable) noexcept {
  cable = GUID_NULL;
  if (text == nullptr || text[0] == L'\0') return false;
  try {
    if (qv::kfl::guidFromWideString(text, cable) != 0) return false;
  } catch (...) {
    // Resets the output, which the parser may have partly filled before throwing.
    cable = GUID_NULL;
    return false;
  }
  return !(cable == GUID_NULL);
}

bool connectorNamesCable(const wchar_t* text, const GUID& cable) noexcept {
  GUID named;
  return !(cable == GUID_NULL) && parseConnectorCable(text, named) && named == cable;
}

}  // namespace nQVKOVAUIU100
