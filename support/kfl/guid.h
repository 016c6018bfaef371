// GUID text: the one braced form that the libraries write and accept,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters). The first three groups
// are the three numeric fields, most significant digit first; the fourth group is
// Data4[0..1] and the fifth Data4[2..7]. Written in upper case, read in either case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/com/guid_type.h"
#include "support/kfl/string_base.h"

namespace qv::kfl {

// Length of the braced GUID text.
inline constexpr std::size_t kGuidTextLength = 38;

// The file text and lines that a rejected GUID text reports.
inline constexpr const char* kGuidFile = "kfl/guid.cpp";
inline constexpr std::int32_t kGuidLengthLine = 228;
inline constexpr std::int32_t kGuidCharacterLine = 251;

// A GUID value with its text form. Copied by value.
class Guid : public GUID {
 public:
  // The all-zero GUID.
  Guid() noexcept : GUID(GUID_NULL) {}
  Guid(const GUID& value) noexcept : GUID(value) {}

  // Parses a braced GUID text (NUL-terminated; NULL counts as empty). Throws
  // exception::BadGuidString with line 228 when the text is not exactly 38
  // characters long, with line 251 when a character is not what the form needs.
  explicit Guid(const wchar_t* text);

  // Appends the braced upper-case text to `out`.
  void toString(WideString& out) const;
};

// Parses `text` into `out`: returns 0 with the GUID, or 1 with GUID_NULL when the
// text is not a braced GUID. Only the format error is caught; std::bad_alloc still
// propagates.
int guidFromWideString(const wchar_t* text, GUID& out);

}  // namespace qv::kfl
