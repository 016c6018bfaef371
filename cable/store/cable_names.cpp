/*
 * Cable name characters are tested against fixed ASCII ranges, while comparison ignoring case and
 * trimming are passed to the wide-text library.
 */
#include "cable/store/cable_names.h"

#include <cwchar>

#include "support/kfl/wide_text.h"

namespace nQVCKOVA100 {
// Range sizes 25, 12, 2, 7, 4, 1 and 5 make the 56 forbidden units; digits, letters, '-' (0x2D),
// '_' (0x5F), units below 0x08 and all above 0x7F pass.
bool isForbiddenNameCharacter(wchar_t c) {
  if (c >= 0x08 && c <= 0x20) return true;   // backspace on, the control characters and the space
  if (c >= 0x21 && c <= 0x2C) return true;   // ! " # $ % & ' ( ) * + ,
  if (c == 0x2E || c == 0x2F) return true;   // . /
  if (c >= 0x3A && c <= 0x40) return true;   // : ; < = > ? @
  if (c >= 0x5B && c <= 0x5E) return true;   // [ \ ] ^
  if (c == 0x60) return true;                // `
  return c >= 0x7B && c <= 0x7F;             // { | } ~ DEL
}

bool namesEqualNoCase(const std::wstring& a, const std::wstring& b) {
  return qv::kfl::compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) == 0;
}

void trimName(std::wstring& name, nQVOSTRAS100::tStatus& status) { qv::kfl::trimWhitespace(name, status); }

}  // namespace nQVCKOVA100
