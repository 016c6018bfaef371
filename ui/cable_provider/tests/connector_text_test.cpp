// Connector texts: which texts name a cable. Empty and malformed texts name none and
// never match, and the all-zero GUID names no cable.
#include <gtest/gtest.h>

#include "ui/cable_provider/connector_text.h"

namespace {

using nQVKOVAUIU100::connectorNamesCable;
using nQVKOVAUIU100::parseConnectorCable;

// In the last case, only the final byte (00 instead of 09) differs from this GUID, so that text
// parses but names another cable.
constexpr GUID kCable = {0x1A2B3C4D, 0x5E6F, 0x7081, {0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09}};

// parses is what parseConnectorCable returns for the text; namesCable is what connectorNamesCable
// returns for the text and kCable.
struct TextCase {
  const wchar_t* text;
  bool parses;
  bool namesCable;
};

TEST(ConnectorText, ParsesOnlyBracedNonZeroGuidTexts) {
  const TextCase cases[] = {
      {nullptr, false, false},
      {L"", false, false},
      {L"garbage", false, false},
      {L"{00000000-0000-0000-0000-000000000000}", false, false},
      {L"{1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809}", true, true},
      {L"{1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809}", true, true},
      {L"{1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809} ", false, false},
      {L"1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809", false, false},
      {L"{1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F80}", false, false},
      {L"{1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F800}", true, false},
  };
  for (const TextCase& c : cases) {
    // parsed starts as kCable, so a rejected text leaving GUID_NULL shows that the parser cleared
    // its output instead of leaving it unchanged.
    GUID parsed = kCable;
    EXPECT_EQ(parseConnectorCable(c.text, parsed), c.parses) << (c.text ? c.text : L"(null)");
    if (!c.parses) {
      EXPECT_TRUE(parsed == GUID_NULL);
    }
    EXPECT_EQ(connectorNamesCable(c.text, kCable), c.namesCable) << (c.text ? c.text : L"(null)");
  }
}

TEST(ConnectorText, NoTextNamesTheAllZeroGuid) {
  // Empty, malformed and all-zero texts are each checked against GUID_NULL; none of them may name
  // it.
  for (const wchar_t* text : {L"", L"bad", L"{00000000-0000-0000-0000-000000000000}"}) {
    EXPECT_FALSE(connectorNamesCable(text, GUID_NULL)) << text;
  }
}

}  // namespace
