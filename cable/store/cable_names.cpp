#include "cable/store/cable_names.h"

#include <cwchar>

#include "cable/store/kova_store.h"
#include "cable/store/store_errors.h"
#include "support/kfl/wide_text.h"

namespace nQVCKOVA100 {
namespace {
constexpr unsigned kUniqueNameCandidates = 65535;  // numbers 0 to 65534
}  // namespace

bool isForbiddenNameCharacter(wchar_t c) {
  if (c >= 0x08 && c <= 0x20) return true;   // backspace on, the control characters and the space
  if (c >= 0x21 && c <= 0x2C) return true;   // ! " # $ % & ' ( ) * + ,
  if (c == 0x2E || c == 0x2F) return true;   // . /
  if (c >= 0x3A && c <= 0x40) return true;   // : ; < = > ? @
  if (c >= 0x5B && c <= 0x5E) return true;   // [ \ ] ^
  if (c == 0x60) return true;                // `
  return c >= 0x7B && c <= 0x7F;             // { | } ~ DEL
}

void checkNameRules(const std::wstring& name) {
  if (name.empty()) KOVA_RAISE(kKOVAErrorInvalidName);
  for (wchar_t c : name) {
    if (isForbiddenNameCharacter(c)) KOVA_RAISE(kKOVAErrorInvalidName);
  }
  if (name.front() == L'_') KOVA_RAISE(kKOVAErrorInvalidName);
}

bool namesEqualNoCase(const std::wstring& a, const std::wstring& b) {
  return qv::kfl::compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) == 0;
}

void trimName(std::wstring& name, nQVOSTRAS100::tStatus& status) { qv::kfl::trimWhitespace(name, status); }

std::wstring makeUniqueName(const std::wstring& base, const std::vector<std::wstring>& names) {
  for (unsigned n = 0; n < kUniqueNameCandidates; ++n) {
    wchar_t number[8];
    std::swprintf(number, sizeof(number) / sizeof(number[0]), L"%u", n);
    std::wstring candidate = base + number;
    bool taken = false;
    for (const std::wstring& existing : names) {
      if (namesEqualNoCase(candidate, existing)) {
        taken = true;
        break;
      }
    }
    if (!taken) return candidate;
  }
  KOVA_RAISE_INTERNAL(kErrorUnexpected);
}

}  // namespace nQVCKOVA100
