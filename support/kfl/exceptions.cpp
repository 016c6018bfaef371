/*
 * Gives each exception class its fixed text and code; only OutOfRange returns a text supplied by
 * the thrower, when one was given.
 */
#include "support/kfl/exceptions.h"

namespace qv::kfl::exception {

// One row per class: the texts and codes are part of what callers see.
const char* Exception::what() const noexcept { return "unspecified exception"; }
std::int32_t Exception::code() const noexcept { return -1; }

// A null _text, left by the two-argument constructor, selects the stock text.
const char* OutOfRange::what() const noexcept { return _text != nullptr ? _text : "Out of range"; }
// The unsigned literal is converted to int32_t, so codes with the high bit set come out as
// negative values with the same bit pattern.
std::int32_t OutOfRange::code() const noexcept { return static_cast<std::int32_t>(0x8ABC7007u); }

const char* InvalidArgument::what() const noexcept { return "Invalid argument(s)"; }
std::int32_t InvalidArgument::code() const noexcept {
  return static_cast<std::int32_t>(0x8ABC700Fu);
}

const char* BufferOverflow::what() const noexcept { return "Buffer overflowed"; }
std::int32_t BufferOverflow::code() const noexcept {
  return static_cast<std::int32_t>(0x8ABC7017u);
}

const char* InvalidSequence::what() const noexcept { return "Invalid UTF8 encoding sequence"; }
std::int32_t InvalidSequence::code() const noexcept {
  return static_cast<std::int32_t>(0x8ABC7030u);
}

const char* BadGuidString::what() const noexcept { return "Badly formatted Guid string."; }
std::int32_t BadGuidString::code() const noexcept { return static_cast<std::int32_t>(0x8ABC7032u); }

}  // namespace qv::kfl::exception
