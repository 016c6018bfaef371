/*
 * Creates, measures and frees BSTRs. On Windows it forwards to the system's functions. Elsewhere
 * each BSTR is one malloc block: a 32-bit character count, the characters and a 0 character, with
 * the returned pointer just past the count. CqvBStr owns one such pointer and copies it through
 * allocBStrLen with the stored length, so characters after an embedded 0 are kept.
 */
#include "support/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "support/kfl/numeric_cast.h"

#ifdef _WIN32

BSTR allocBStrLen(const wchar_t* text, std::uint32_t count) noexcept {
  if (count == 0xFFFFFFFFu || count >= 0x3FFFFFFFu) {
    return nullptr;
  }
  // SysAllocStringLen copies `count` characters from a text, or leaves them
  // uninitialised without one: this function promises zero characters then.
  BSTR value = SysAllocStringLen(text, count);
  if (value != nullptr && text == nullptr) {
    std::memset(value, 0, static_cast<std::size_t>(count) * sizeof(wchar_t));
  }
  return value;
}

BSTR allocBStr(const wchar_t* text) {
  if (text == nullptr) {
    return nullptr;
  }
  // Called only for its OutOfRange throw on texts of 2^32 characters or more; the result is
  // unused.
  qv::kfl::narrowToU32(std::wcslen(text));
  return SysAllocString(text);
}

void freeBStr(BSTR value) noexcept { SysFreeString(value); }

std::uint32_t bstrLength(BSTR value) noexcept { return SysStringLen(value); }

#else

namespace {

// The count sits in the 4 bytes just before the first character, so this is also the start of the
// malloc block that free needs.
std::uint32_t* header(BSTR value) noexcept {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(value) -
                                          sizeof(std::uint32_t));
}

}  // namespace

BSTR allocBStrLen(const wchar_t* text, std::uint32_t count) noexcept {
  static_assert(sizeof(wchar_t) == 4, "the Linux BSTR holds 4-byte characters");
  if (count == 0xFFFFFFFFu || count >= 0x3FFFFFFFu) {
    return nullptr;
  }
  std::uint32_t bytes = 0;
  // Size is count times 4 plus 8: 4 for the count and 4 for the closing 0. For example, count 3
  // gives 20 bytes, and count 0x3FFFFFFE wraps past 32 bits and returns NULL.
  if (__builtin_mul_overflow(count, 4u, &bytes) || __builtin_add_overflow(bytes, 8u, &bytes)) {
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, &count, sizeof(count));
  BSTR value = reinterpret_cast<BSTR>(block + sizeof(std::uint32_t));
  if (text != nullptr) {
    std::memcpy(value, text, static_cast<std::size_t>(count) * sizeof(wchar_t));
  } else {
    std::memset(value, 0, static_cast<std::size_t>(count) * sizeof(wchar_t));
  }
  // The final 0 is written even when `text` held none at that position.
  value[count] = L'\0';
  return value;
}

BSTR allocBStr(const wchar_t* text) {
  if (text == nullptr) {
    return nullptr;
  }
  std::uint32_t count = qv::kfl::narrowToU32(std::wcslen(text));
  return allocBStrLen(text, count);
}

void freeBStr(BSTR value) noexcept {
  if (value != nullptr) {
    std::free(header(value));
  }
}

std::uint32_t bstrLength(BSTR value) noexcept {
  if (value == nullptr) {
    return 0;
  }
  std::uint32_t count = 0;
  std::memcpy(&count, header(value), sizeof(count));
  return count;
}

#endif  // _WIN32

CqvBStr::CqvBStr(const wchar_t* text, bool attach) {
  if (attach || text == nullptr) {
    _value = const_cast<BSTR>(text);
  } else {
    _value = allocBStr(text);
  }
}

CqvBStr::CqvBStr(const CqvBStr& other)
    : _value(other._value == nullptr ? nullptr
                                     : allocBStrLen(other._value, bstrLength(other._value))) {}

CqvBStr::~CqvBStr() { freeString(); }

CqvBStr& CqvBStr::operator=(const CqvBStr& other) {
  // When both hold the same pointer, nothing is freed or copied, so the block shared by both stays
  // valid.
  if (this != &other && _value != other._value) {
    BSTR copy =
        other._value == nullptr ? nullptr : allocBStrLen(other._value, bstrLength(other._value));
    freeBStr(_value);
    _value = copy;
  }
  return *this;
}

BSTR CqvBStr::detach() noexcept {
  BSTR value = _value;
  _value = nullptr;
  return value;
}

void CqvBStr::freeString() noexcept {
  freeBStr(_value);
  _value = nullptr;
}
