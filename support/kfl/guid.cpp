/*
 * Parses and prints the braced GUID text. The constructor checks the length first, then walks
 * fixed positions: expect() tests each brace and dash, and readHex() assembles each group from its
 * most significant digit first. Any mismatch throws BadGuidString, which guidFromWideString()
 * turns into a return code.
 */
#include "support/kfl/guid.h"

#include "support/kfl/exceptions.h"

namespace qv::kfl {
namespace {

// Value of a hexadecimal digit, or -1.
int hexValue(wchar_t c) noexcept {
  if (c >= L'0' && c <= L'9') {
    return c - L'0';
  }
  if (c >= L'a' && c <= L'f') {
    return c - L'a' + 10;
  }
  if (c >= L'A' && c <= L'F') {
    return c - L'A' + 10;
  }
  return -1;
}

// Reads `digits` hexadecimal digits at text[pos]; throws on a non-digit.
std::uint64_t readHex(const wchar_t* text, std::size_t pos, std::size_t digits) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    int v = hexValue(text[pos + i]);
    if (v < 0) {
      throw exception::BadGuidString(kGuidCharacterLine, kGuidFile);
    }
    // Each digit enters as the low nibble, so "1A" gives 0x1 and then 0x1A.
    value = (value << 4) | static_cast<std::uint64_t>(v);
  }
  return value;
}

void expect(const wchar_t* text, std::size_t pos, wchar_t c) {
  if (text[pos] != c) {
    throw exception::BadGuidString(kGuidCharacterLine, kGuidFile);
  }
}

}  // namespace

Guid::Guid(const wchar_t* text) : GUID(GUID_NULL) {
  // Count at most one character past the form, so a long text is not scanned whole.
  std::size_t length = 0;
  if (text != nullptr) {
    // A 40-character text stops at 39 and is rejected, and a NULL text keeps length 0.
    while (length <= kGuidTextLength && text[length] != L'\0') {
      ++length;
    }
  }
  if (length != kGuidTextLength) {
    throw exception::BadGuidString(kGuidLengthLine, kGuidFile);
  }
  GUID value{};
  expect(text, 0, L'{');
  // The groups follow the form: 8 digits at 1..8, a dash at 9, 4 digits at 10..13, a dash at 14, 4
  // digits at 15..18 and a dash at 19.
  value.Data1 = static_cast<std::uint32_t>(readHex(text, 1, 8));
  expect(text, 9, L'-');
  value.Data2 = static_cast<std::uint16_t>(readHex(text, 10, 4));
  expect(text, 14, L'-');
  value.Data3 = static_cast<std::uint16_t>(readHex(text, 15, 4));
  expect(text, 19, L'-');
  value.Data4[0] = static_cast<std::uint8_t>(readHex(text, 20, 2));
  value.Data4[1] = static_cast<std::uint8_t>(readHex(text, 22, 2));
  expect(text, 24, L'-');
  // The last group starts at 25 and takes 12 digits, two per byte, ending at 36 before the closing
  // brace at 37.
  for (std::size_t i = 0; i < 6; ++i) {
    value.Data4[2 + i] = static_cast<std::uint8_t>(readHex(text, 25 + 2 * i, 2));
  }
  expect(text, 37, L'}');
  // The GUID base is assigned only after every check has passed, copying all fields at once.
  static_cast<GUID&>(*this) = value;
}

void Guid::toString(WideString& out) const {
  WideString text;
  text.append(L"{");
  // Data1 goes out from its high byte down (shifts 24, 16, 8, 0), so 0x12345678 prints as
  // 12345678.
  for (int shift = 24; shift >= 0; shift -= 8) {
    text.appendHex(static_cast<std::uint8_t>(Data1 >> shift));
  }
  text.append(L"-");
  text.appendHex(static_cast<std::uint8_t>(Data2 >> 8));
  text.appendHex(static_cast<std::uint8_t>(Data2));
  text.append(L"-");
  text.appendHex(static_cast<std::uint8_t>(Data3 >> 8));
  text.appendHex(static_cast<std::uint8_t>(Data3));
  text.append(L"-");
  text.appendHex(Data4[0]);
  text.appendHex(Data4[1]);
  text.append(L"-");
  for (std::size_t i = 2; i < 8; ++i) {
    text.appendHex(Data4[i]);
  }
  text.append(L"}");
  // The text is built locally and appended in one call, so what out already holds stays in front
  // of it.
  out.append(text.data(), text.length());
}

int guidFromWideString(const wchar_t* text, GUID& out) {
  try {
    out = Guid(text);
    return 0;
  } catch (const exception::BadGuidString&) {
    // A failed constructor never assigns out, so it is set here in place of any earlier value.
    out = GUID_NULL;
    return 1;
  }
}

}  // namespace qv::kfl
