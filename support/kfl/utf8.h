// Conversion between UTF-8 and wide characters (4-byte wchar_t). Code points are
// 32-bit values in the RFC 2279 forms: up to six bytes, values up to 0x7FFFFFFF,
// surrogates and values above 0x10FFFF accepted. Nothing writes a terminator.
// Every failure throws a qv::kfl exception with a fixed line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::kfl {

inline constexpr const char* kUtf8ReaderFile = "kfl/utf8_reader.cpp";
inline constexpr const char* kUtf8WriterFile = "kfl/utf8_writer.cpp";
// Decoding errors, by the lead byte's row.
inline constexpr std::int32_t kUtf8TwoByteLine = 61;     // leads 0x80-0xDF
inline constexpr std::int32_t kUtf8ThreeByteLine = 75;   // leads 0xE0-0xEF
inline constexpr std::int32_t kUtf8FourByteLine = 94;    // leads 0xF0-0xF7
inline constexpr std::int32_t kUtf8SixByteLine = 136;    // leads 0xF8-0xFD
inline constexpr std::int32_t kUtf8BadLeadLine = 150;    // leads 0xFE, 0xFF
inline constexpr std::int32_t kUtf8TruncatedLine = 171;  // a sequence runs past the input
inline constexpr std::int32_t kUtf8ToWideArgumentLine = 272;
inline constexpr std::int32_t kUtf8ToWideOverflowLine = 298;
inline constexpr std::int32_t kWideToUtf8ArgumentLine = 230;
inline constexpr std::int32_t kWideToUtf8OverflowLine = 262;

// Number of code points in the UTF-8 bytes [begin, end). NULL or an empty range
// gives 0. Throws exception::InvalidSequence for a malformed sequence (the line of
// its lead's row) or one that runs past `end` (line 171).
std::size_t Utf8ToWideLength(const char* begin, const char* end);

// Decodes [begin, end) into [outBegin, outEnd) and returns the position after the
// last character written. Throws exception::InvalidArgument (line 272) for a NULL
// output or outEnd before outBegin, exception::BufferOverflow (line 298) when the
// output fills before the input is used up, and InvalidSequence as
// Utf8ToWideLength does. NULL input counts as empty.
wchar_t* Utf8ToWide(const char* begin, const char* end, wchar_t* outBegin, wchar_t* outEnd);

// Number of UTF-8 bytes that WideToUtf8 writes for the NUL-terminated `text`
// (NULL gives 0); a code point above 0x7FFFFFFF counts 1 (its replacement "?").
std::size_t WideToUtf8Length(const wchar_t* text);

// Encodes [begin, end) into [outBegin, outEnd) and returns the position after the
// last byte written. A code point above 0x7FFFFFFF is written as "?". Throws
// exception::InvalidArgument (line 230) for a NULL output or outEnd before
// outBegin, exception::BufferOverflow (line 262) when a code point does not fit the
// remaining output while input remains. NULL input counts as empty.
char* WideToUtf8(const wchar_t* begin, const wchar_t* end, char* outBegin, char* outEnd);

}  // namespace qv::kfl
