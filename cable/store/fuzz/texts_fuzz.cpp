// The cable texts on any input: the store's name rules, trimming, comparison
// ignoring case and unique names, and the GUID texts (resource names of the expert
// framework, connector texts of the UI provider), each checked against a plain
// form written here.
//
// Input: bytes below 0xE0 are code units of their own value. A byte from 0xE0 to
// 0xEF and the next byte give the unit at distance ((byte & 7) << 8 | next) from
// the lowest (0xE0 to 0xE7) or the highest (0xE8 to 0xEF) value of the signed
// 32-bit wchar_t, where arithmetic on a unit overflows first. A byte from 0xF0 on
// and the next four give the unit those four hold (little endian), so that every
// unit can be reached. The units form lines: the first is a base name, the others
// stored names. Each text ends at its first NUL, as the texts the store reads and
// writes do.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cable/expert_framework/property_bag_handle.h"
#include "cable/store/cable_names.h"
#include "cable/store/kova_store.h"
#include "cable/store/store_errors.h"
#include "support/kfl/exceptions.h"
#include "support/kfl/guid.h"
#include "ui/cable_provider/connector_text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// ---- plain forms ----

// The characters no cable name may hold: U+0008 to U+001F, the space, DEL and
// every ASCII punctuation character except '-' and '_'.
bool plainForbidden(wchar_t c) {
  static const std::wstring punctuation = L"!\"#$%&'()*+,./:;<=>?@[\\]^`{|}~";
  if (c >= 0x08 && c <= 0x20) return true;
  if (c == 0x7F) return true;
  return punctuation.find(c) != std::wstring::npos;
}

bool plainBreaksRules(const std::wstring& name) {
  if (name.empty() || name[0] == L'_') return true;
  for (wchar_t c : name) {
    if (plainForbidden(c)) return true;
  }
  return false;
}

bool plainSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v';
}

std::wstring plainTrim(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && plainSpace(text[begin])) ++begin;
  while (end > begin && plainSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Case is folded for A to Z only: the C locale's, which the libraries never change.
wchar_t plainFold(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool plainEqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (plainFold(a[i]) != plainFold(b[i])) return false;
  }
  return true;
}

// The first of base0, base1, ... base65534 that no name equals ignoring case.
std::optional<std::wstring> plainUniqueName(const std::wstring& base, const std::vector<std::wstring>& names) {
  for (int n = 0; n < 65535; ++n) {
    const std::wstring candidate = base + std::to_wstring(n);
    bool taken = false;
    for (const std::wstring& name : names) taken = taken || plainEqualNoCase(candidate, name);
    if (!taken) return candidate;
  }
  return std::nullopt;
}

int plainHex(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 32 hexadecimal digits in either case.
// The value, or the line of the failure (228 length, 251 character).
struct PlainGuid {
  std::optional<GUID> value;
  int line = 0;
};

PlainGuid plainParse(const std::wstring& text) {
  if (text.size() != 38) return {std::nullopt, 228};
  std::vector<uint8_t> digits;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const wchar_t wanted = i == 0 ? L'{' : i == 37 ? L'}' : dash ? L'-' : 0;
    if (wanted != 0) {
      if (text[i] != wanted) return {std::nullopt, 251};
    } else {
      const int v = plainHex(text[i]);
      if (v < 0) return {std::nullopt, 251};
      digits.push_back(static_cast<uint8_t>(v));
    }
  }
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
  GUID g{};
  g.Data1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  return {g, 0};
}

std::wstring plainFormat(const GUID& g) {
  const wchar_t* hex = L"0123456789ABCDEF";
  uint8_t bytes[16] = {static_cast<uint8_t>(g.Data1 >> 24), static_cast<uint8_t>(g.Data1 >> 16),
                       static_cast<uint8_t>(g.Data1 >> 8),  static_cast<uint8_t>(g.Data1),
                       static_cast<uint8_t>(g.Data2 >> 8),  static_cast<uint8_t>(g.Data2),
                       static_cast<uint8_t>(g.Data3 >> 8),  static_cast<uint8_t>(g.Data3)};
  std::memcpy(bytes + 8, g.Data4, 8);
  std::wstring text = L"{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += L'-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 15];
  }
  return text + L"}";
}

std::wstring plainLower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// ---- the checks ----

std::vector<std::wstring> decode(const uint8_t* data, size_t size) {
  std::vector<std::wstring> lines(1);
  for (size_t i = 0; i < size; ++i) {
    uint32_t unit = data[i];
    if (unit >= 0xF0 && size - i > 4) {
      unit = uint32_t{data[i + 1]} | uint32_t{data[i + 2]} << 8 | uint32_t{data[i + 3]} << 16 |
             uint32_t{data[i + 4]} << 24;
      i += 4;
    } else if (unit >= 0xE0 && unit < 0xF0 && size - i > 1) {
      const uint32_t distance = (unit & 7) << 8 | data[i + 1];
      unit = unit < 0xE8 ? 0x80000000u + distance : 0x7FFFFFFFu - distance;
      i += 1;
    }
    const wchar_t c = static_cast<wchar_t>(unit);
    if (c == L'\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  for (std::wstring& line : lines) line.resize(std::wcslen(line.c_str()));
  return lines;
}

void checkName(const std::wstring& name) {
  for (wchar_t c : name) check(nQVCKOVA100::isForbiddenNameCharacter(c) == plainForbidden(c));

  bool refused = false;
  try {
    nQVCKOVA100::checkNameRules(name);
  } catch (const nQVCKOVA100::tStatusException& e) {
    check(e.status.code == nQVCKOVA100::kKOVAErrorInvalidName);
    refused = true;
  }
  check(refused == plainBreaksRules(name));

  std::wstring trimmed = name;
  nQVOSTRAS100::tStatus status;
  nQVCKOVA100::trimName(trimmed, status);
  check(status.code == 0);
  check(trimmed == plainTrim(name));
  // A status that already holds an error leaves the text alone.
  std::wstring untouched = name;
  nQVOSTRAS100::tStatus failed;
  failed.setCode(-1, "fuzz", "", 0);
  nQVCKOVA100::trimName(untouched, failed);
  check(untouched == name);
}

void checkGuidText(const std::wstring& text) {
  const PlainGuid plain = plainParse(text);
  const bool namesCable = plain.value && !sameGuid(*plain.value, GUID_NULL);

  try {
    const qv::kfl::Guid parsed(text.c_str());
    check(plain.value.has_value() && sameGuid(parsed, *plain.value));
  } catch (const qv::kfl::exception::BadGuidString& e) {
    check(!plain.value && e.line() == plain.line);
  }

  check(sameGuid(halvex::parseGuid(text), plain.value ? *plain.value : GUID_NULL));
  check(halvex::canonicalResourceName(text) == (namesCable ? plainFormat(*plain.value) : text));

  GUID cable{};
  check(nQVKOVAUIU100::parseConnectorCable(text.c_str(), cable) == namesCable);
  check(sameGuid(cable, namesCable ? *plain.value : GUID_NULL));
  check(!nQVKOVAUIU100::connectorNamesCable(text.c_str(), GUID_NULL));
  if (namesCable) {
    check(nQVKOVAUIU100::connectorNamesCable(text.c_str(), *plain.value));
    GUID other = *plain.value;
    other.Data4[7] ^= 1;
    check(!nQVKOVAUIU100::connectorNamesCable(text.c_str(), other));
  }
}

// A GUID of the input's bytes written, read back in both cases, and named.
void checkGuidValue(const uint8_t* data, size_t size) {
  GUID g{};
  std::memcpy(&g, data, size < sizeof g ? size : sizeof g);
  const std::wstring text = halvex::formatGuid(g);
  check(text == plainFormat(g));
  check(sameGuid(halvex::parseGuid(text), g));
  check(sameGuid(halvex::parseGuid(plainLower(text)), g));
  const bool isNull = sameGuid(g, GUID_NULL);
  check(halvex::canonicalResourceName(plainLower(text)) == (isNull ? plainLower(text) : text));
  GUID cable{};
  check(nQVKOVAUIU100::parseConnectorCable(plainLower(text).c_str(), cable) == !isNull);
  check(nQVKOVAUIU100::connectorNamesCable(text.c_str(), g) == !isNull);
}

void checkUniqueName(const std::wstring& base, const std::vector<std::wstring>& names) {
  const std::optional<std::wstring> plain = plainUniqueName(base, names);
  try {
    check(plain.has_value() && nQVCKOVA100::makeUniqueName(base, names) == *plain);
  } catch (const nQVCKOVA100::tInternalStatusException& e) {
    check(!plain && e.status.code == nQVCKOVA100::kErrorUnexpected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::wstring> lines = decode(data, size);
  // The plain unique name compares every candidate with every name.
  if (lines.size() > 200) lines.resize(200);

  for (const std::wstring& line : lines) {
    checkName(line);
    checkGuidText(line);
  }
  checkGuidText(L"");
  GUID none{};
  check(!nQVKOVAUIU100::parseConnectorCable(nullptr, none) && sameGuid(none, GUID_NULL));
  checkGuidValue(data, size);

  for (size_t i = 0; i < lines.size() && i < 32; ++i) {
    for (size_t j = i; j < lines.size() && j < 32; ++j) {
      const bool equal = nQVCKOVA100::namesEqualNoCase(lines[i], lines[j]);
      check(equal == plainEqualNoCase(lines[i], lines[j]));
      check(equal == nQVCKOVA100::namesEqualNoCase(lines[j], lines[i]));
    }
  }

  const std::vector<std::wstring> names(lines.begin() + 1, lines.end());
  checkUniqueName(lines[0], names);
  // The bases the store itself uses: a new cable's, and a name moved aside.
  checkUniqueName(L"KOVACable", names);
  checkUniqueName(lines[0] + L"_", names);
  return 0;
}
