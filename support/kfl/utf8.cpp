/*
 * Decodes UTF-8 one sequence at a time with decodeOne, which both the length count and the wide
 * conversion call, so the two accept and reject the same input. Encoding goes through
 * encodedLength, which both the byte count and WideToUtf8 call. Decoding checks the lead byte's
 * row, the input that remains, the second byte's lower bound and every continuation byte, and
 * throws at the first fault. The length functions let a caller size an output buffer before
 * converting into it.
 */
#include "support/kfl/utf8.h"

#include "support/kfl/exceptions.h"

namespace qv::kfl {
namespace {

bool isContinuation(unsigned char b) noexcept { return b >= 0x80 && b <= 0xBF; }

// Decodes the sequence at `p` (p < end) into `value`; returns its length in bytes.
std::size_t decodeOne(const unsigned char* p, const unsigned char* end, std::uint32_t& value) {
  unsigned char lead = p[0];
  std::size_t length = 0;
  std::int32_t errorLine = 0;
  // Lower bound for the second byte; 0xE0 and 0xF0 raise it, so E0 80 80, which would decode to 0
  // (a value one byte already holds), throws.
  unsigned char minSecond = 0x80;
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  // Leads 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only give values below
  // 0x80, so all of them throw with the two-byte row's line.
  if (lead < 0xC2) {
    throw exception::InvalidSequence(kUtf8TwoByteLine, kUtf8ReaderFile);
  }
  if (lead <= 0xDF) {
    length = 2;
    errorLine = kUtf8TwoByteLine;
    value = lead & 0x1Fu;
  } else if (lead <= 0xEF) {
    length = 3;
    errorLine = kUtf8ThreeByteLine;
    value = lead & 0x0Fu;
    if (lead == 0xE0) {
      minSecond = 0xA0;
    }
  } else if (lead <= 0xF7) {
    length = 4;
    errorLine = kUtf8FourByteLine;
    value = lead & 0x07u;
    if (lead == 0xF0) {
      minSecond = 0x90;
    }
  } else if (lead <= 0xFD) {
    // Leads 0xF8-0xFB also begin six-byte sequences; only the lead's lowest bit
    // is payload.
    length = 6;
    errorLine = kUtf8SixByteLine;
    value = lead & 0x01u;
    if (lead != 0xFD) {
      minSecond = 0x84;
    }
  } else {
    throw exception::InvalidSequence(kUtf8BadLeadLine, kUtf8ReaderFile);
  }
  // The length is checked before the second byte is read, so a sequence cut short by `end` is
  // never read past it.
  if (static_cast<std::size_t>(end - p) < length) {
    throw exception::InvalidSequence(kUtf8TruncatedLine, kUtf8ReaderFile);
  }
  if (p[1] < minSecond) {
    throw exception::InvalidSequence(errorLine, kUtf8ReaderFile);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(p[i])) {
      throw exception::InvalidSequence(errorLine, kUtf8ReaderFile);
    }
    // Each continuation byte adds six bits, e.g. C3 A9: 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (p[i] & 0x3Fu);
  }
  return length;
}

// Bytes needed for `c`, 0 when it cannot be encoded.
std::size_t encodedLength(std::uint32_t c) noexcept {
  // Each limit is the first value too large for the payload bits of that many bytes: 7, 11, 16,
  // 21, 26 and 31 bits.
  if (c < 0x80) {
    return 1;
  }
  if (c < 0x800) {
    return 2;
  }
  if (c < 0x10000) {
    return 3;
  }
  if (c < 0x200000) {
    return 4;
  }
  if (c < 0x4000000) {
    return 5;
  }
  if (c <= 0x7FFFFFFF) {
    return 6;
  }
  return 0;
}

}  // namespace

std::size_t Utf8ToWideLength(const char* begin, const char* end) {
  if (begin == nullptr || end == nullptr || end <= begin) {
    return 0;
  }
  auto p = reinterpret_cast<const unsigned char*>(begin);
  auto e = reinterpret_cast<const unsigned char*>(end);
  std::size_t count = 0;
  while (p < e) {
    std::uint32_t value = 0;
    // The value is discarded, but decodeOne still checks every sequence, so bad input throws here
    // just as in Utf8ToWide.
    p += decodeOne(p, e, value);
    ++count;
  }
  return count;
}

wchar_t* Utf8ToWide(const char* begin, const char* end, wchar_t* outBegin, wchar_t* outEnd) {
  // The output range is checked even when the input is empty.
  if (outBegin == nullptr || outEnd == nullptr || outEnd < outBegin) {
    throw exception::InvalidArgument(kUtf8ToWideArgumentLine, kUtf8ReaderFile);
  }
  wchar_t* out = outBegin;
  if (begin == nullptr || end == nullptr || end <= begin) {
    return out;
  }
  auto p = reinterpret_cast<const unsigned char*>(begin);
  auto e = reinterpret_cast<const unsigned char*>(end);
  while (p < e) {
    // One wide character per sequence, so a full output with input left means no room for the next
    // one.
    if (out == outEnd) {
      throw exception::BufferOverflow(kUtf8ToWideOverflowLine, kUtf8ReaderFile);
    }
    std::uint32_t value = 0;
    p += decodeOne(p, e, value);
    *out++ = static_cast<wchar_t>(value);
  }
  return out;
}

std::size_t WideToUtf8Length(const wchar_t* text) {
  if (text == nullptr) {
    return 0;
  }
  std::size_t bytes = 0;
  for (; *text != L'\0'; ++text) {
    std::size_t n = encodedLength(static_cast<std::uint32_t>(*text));
    bytes += n == 0 ? 1 : n;
  }
  return bytes;
}

char* WideToUtf8(const wchar_t* begin, const wchar_t* end, char* outBegin, char* outEnd) {
  if (outBegin == nullptr || outEnd == nullptr || outEnd < outBegin) {
    throw exception::InvalidArgument(kWideToUtf8ArgumentLine, kUtf8WriterFile);
  }
  char* out = outBegin;
  if (begin == nullptr || end == nullptr || end <= begin) {
    return out;
  }
  // Lead marks indexed by sequence length; slot 0 is never used, since n is 0 only on the '?'
  // path.
  static constexpr unsigned char kLeadMarks[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (const wchar_t* p = begin; p < end; ++p) {
    auto c = static_cast<std::uint32_t>(*p);
    std::size_t n = encodedLength(c);
    std::size_t room = static_cast<std::size_t>(outEnd - out);
    // Room is checked before anything is written, so on overflow the output holds only whole
    // sequences.
    if (room < (n == 0 ? 1 : n)) {
      throw exception::BufferOverflow(kWideToUtf8OverflowLine, kUtf8WriterFile);
    }
    if (n == 0) {
      *out++ = '?';
      continue;
    }
    // Fills from the last byte back, six bits at a time, leaving in c the bits for the lead; e.g.
    // 0xE9: out[1] = 0x80 | 0x29 = 0xA9, c = 3, out[0] = 0xC0 | 3 = 0xC3.
    for (std::size_t i = n - 1; i > 0; --i) {
      out[i] = static_cast<char>(0x80u | (c & 0x3Fu));
      c >>= 6;
    }
    out[0] = static_cast<char>(kLeadMarks[n] | c);
    out += n;
  }
  return out;
}

}  // namespace qv::kfl
