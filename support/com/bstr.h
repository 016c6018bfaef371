// The emulated BSTR: a length-prefixed wide string. The block holds a 32-bit count
// of characters (not bytes), the characters (4-byte wchar_t) and a 0 character;
// the BSTR value points at the first character, 4 bytes past the start of the
// block. NULL is the empty BSTR. Blocks come from the C heap (malloc), so a host
// that receives a BSTR frees it with the matching freeBStr (or free() of the value
// minus 4 bytes).
//
// On Windows the BSTR is the system's (2-byte characters, a byte-count prefix, the
// system allocator): allocBStr, allocBStrLen, freeBStr and bstrLength are
// SysAllocString, SysAllocStringLen, SysFreeString and SysStringLen there, so a
// host frees what it receives with SysFreeString.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <objbase.h>
#include <oleauto.h>
#else
using BSTR = wchar_t*;
#endif

// A new BSTR copy of the NUL-terminated `text`; NULL for NULL. Throws
// qv::kfl::exception::OutOfRange for a text of 2^32 characters or more; NULL when
// the block cannot be allocated.
BSTR allocBStr(const wchar_t* text);

// A new BSTR of `count` characters copied from `text` (count zero characters when
// `text` is NULL), followed by the 0 character. NULL on any failure: a count of
// 0x3FFFFFFF or more, or no memory.
BSTR allocBStrLen(const wchar_t* text, std::uint32_t count) noexcept;

// Frees a BSTR; NULL is allowed.
void freeBStr(BSTR value) noexcept;

// The stored character count; 0 for NULL.
std::uint32_t bstrLength(BSTR value) noexcept;

// Owns one BSTR (or NULL).
class CqvBStr {
 public:
  CqvBStr() noexcept = default;
  // With `attach` set, or a NULL text, holds that very pointer (which must then be
  // a BSTR); else holds a copy of the NUL-terminated text.
  CqvBStr(const wchar_t* text, bool attach = false);
  CqvBStr(const CqvBStr& other);
  ~CqvBStr();

  // Frees the held string and holds a copy of the other's; self-assignment
  // leaves it unchanged.
  CqvBStr& operator=(const CqvBStr& other);

  BSTR get() const noexcept { return _value; }
  // Returns the held pointer and stops owning it.
  BSTR detach() noexcept;
  // The address of the held pointer, for out-parameters. The caller must not
  // overwrite a held string through it.
  BSTR* operator&() noexcept { return &_value; }
  std::uint32_t length() const noexcept { return bstrLength(_value); }
  // Frees the held string and clears the pointer.
  void freeString() noexcept;

 private:
  BSTR _value = nullptr;
};
