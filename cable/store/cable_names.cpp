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

// A candidate is the base and a number; a listed name equals it ignoring case
// exactly when the name starts with the base ignoring case and the rest is that
// number's digits (digits have no other case). So the taken numbers are collected
// once instead of comparing every candidate with every name.
std::wstring makeUniqueName(const std::wstring& base, const std::vector<std::wstring>& names) {
  std::vector<bool> taken(kUniqueNameCandidates, false);
  for (const std::wstring& name : names) {
    if (name.size() <= base.size() || name.size() > base.size() + 5) continue;
    const wchar_t* rest = name.data() + base.size();
    if (qv::kfl::compareNoCase(name.data(), rest, base.data(), base.data() + base.size()) != 0) continue;
    size_t digits = name.size() - base.size();
    if (rest[0] == L'0' && digits > 1) continue;  // numbers have no leading zeros
    unsigned number = 0;
    bool allDigits = true;
    for (size_t i = 0; i < digits; ++i) {
      allDigits = allDigits && rest[i] >= L'0' && rest[i] <= L'9';
      number = number * 10 + static_cast<unsigned>(rest[i] - L'0');
    }
    if (allDigits && number < kUniqueNameCandidates) taken[number] = true;
  }
  for (unsigned n = 0; n < kUniqueNameCandidates; ++n) {
    if (taken[n]) continue;
    wchar_t number[8];
    std::swprintf(number, sizeof(number) / sizeof(number[0]), L"%u", n);
    return base + number;
  }
  KOVA_RAISE_INTERNAL(kErrorUnexpected);
}

}  // namespace nQVCKOVA100
