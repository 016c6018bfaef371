// GUID text, UTF-8 conversion, and the wide-string operations for cable names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/core/status.h"
#include "support/kfl/exceptions.h"
#include "support/kfl/guid.h"
#include "support/kfl/utf8.h"
#include "support/kfl/wide_text.h"

namespace ex = qv::kfl::exception;
using qv::kfl::Guid;
using qv::kfl::WideString;

namespace {

// A fixed class identifier that serves as the expected value throughout the GUID tests. Each text
// form below has to match it field for field.
const GUID kCableClass = {
    0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};

// Renders the Guid into a fresh WideString and copies exactly length() characters, so the result
// does not depend on a terminator being present.
std::wstring toText(const Guid& g) {
  WideString out;
  g.toString(out);
  return std::wstring(out.data(), out.length());
}

// Output is braced upper-case hex in 8-4-4-4-12 groups, while parsing accepts either case. Every
// field is zero-padded to its width: Data2 0x0001 prints as 0001, and Data4 bytes 0 and 0xFF form
// the group 00FF.
TEST(KflGuidTest, WritesBracedUpperCaseAndReadsEitherCase) {
  EXPECT_EQ(toText(Guid(kCableClass)), L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}");
  Guid lower(L"{534f42d1-d94c-394b-2203-be3a94d12cc9}");
  EXPECT_TRUE(IsEqualGUID(lower, kCableClass));
  Guid upper(L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}");
  EXPECT_TRUE(IsEqualGUID(upper, kCableClass));
  EXPECT_EQ(toText(Guid()), L"{00000000-0000-0000-0000-000000000000}");
  const GUID edges = {0xFFFFFFFF, 0x0001, 0xA000, {0, 0xFF, 1, 2, 3, 4, 5, 0x10}};
  EXPECT_EQ(toText(Guid(edges)), L"{FFFFFFFF-0001-A000-00FF-010203040510}");
  // Parsing the printed text of the edge GUID gives back the same GUID, so printing and parsing
  // undo each other for these extreme field values.
  EXPECT_TRUE(IsEqualGUID(Guid(toText(Guid(edges)).c_str()), edges));
}

// toString appends to whatever the buffer already holds instead of replacing it.
TEST(KflGuidTest, ToStringAppends) {
  WideString out(L"id=");
  Guid(kCableClass).toString(out);
  EXPECT_EQ(std::wstring(out.data()), L"id={534F42D1-D94C-394B-2203-BE3A94D12CC9}");
}

// Each row pairs a malformed text with the line number its BadGuidString must report. The length
// cases (37 or 39 characters, empty, null) share one value and every content case shares another,
// so a wrong length is caught before any character is examined.
TEST(KflGuidTest, MalformedTextsThrowWithTheirLine) {
  struct Row {
    const wchar_t* text;
    std::int32_t line;
  } rows[] = {
      {L"{534F42D1-D94C-394B-2203-BE3A94D12CC}", 228},    // 37 characters
      {L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}}", 228},  // 39 characters
      {L"", 228},
      {nullptr, 228},
      {L"{534F42D1-D94C-394B-2203-BE3A94D12CCg}", 251},  // a letter g
      {L"[534F42D1-D94C-394B-2203-BE3A94D12CC9}", 251},  // wrong opening brace
      {L"{534F42D1-D94C-394B-2203-BE3A94D12CC9]", 251},  // wrong closing brace
      {L"{534F42D1+D94C-394B-2203-BE3A94D12CC9}", 251},  // wrong separator
      {L"{534F42D1-D94C-394B-22030BE3A94D12CC9}", 251},  // digit in place of '-'
      {L"{ 34F42D1-D94C-394B-2203-BE3A94D12CC9}", 251},  // space in a group
  };
  for (const Row& row : rows) {
    // The trace narrows each wide character to a char, which is enough for these ASCII rows. A
    // null row is traced as NULL because wcslen cannot take a null pointer.
    SCOPED_TRACE(row.text == nullptr ? "NULL" : std::string(row.text, row.text + wcslen(row.text)));
    try {
      Guid g(row.text);
      ADD_FAILURE() << "no exception";
    } catch (const ex::BadGuidString& e) {
      EXPECT_EQ(e.line(), row.line);
    }
    // out starts as a non-null GUID, so the check two lines down proves that a failed parse
    // overwrites it.
    GUID out = kCableClass;
    // The non-throwing form reports failure as 1 and leaves GUID_NULL in out.
    EXPECT_EQ(qv::kfl::guidFromWideString(row.text, out), 1);
    EXPECT_TRUE(IsEqualGUID(out, GUID_NULL));
  }
}

TEST(KflGuidTest, GuidFromWideStringAcceptsTheForm) {
  GUID out = GUID_NULL;
  // Mixed case within one text is accepted, and success returns 0.
  EXPECT_EQ(qv::kfl::guidFromWideString(L"{534f42d1-D94C-394b-2203-be3a94d12CC9}", out), 0);
  EXPECT_TRUE(IsEqualGUID(out, kCableClass));
}

// --- UTF-8 ---

std::vector<wchar_t> decode(const std::string& bytes) {
  // One output slot per input byte is always enough, because every decoded character consumes at
  // least one byte. The extra slot is spare.
  std::vector<wchar_t> out(bytes.size() + 1);
  wchar_t* end = qv::kfl::Utf8ToWide(bytes.data(), bytes.data() + bytes.size(), out.data(),
                                     out.data() + out.size());
  // Utf8ToWide returns one past the last character it wrote, so trimming to that pointer drops the
  // unused slots.
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

std::string encode(const std::vector<wchar_t>& text) {
  // Six bytes per character covers the longest form the encoder writes, with one byte to spare.
  std::string out(6 * text.size() + 1, '\0');
  char* end = qv::kfl::WideToUtf8(text.data(), text.data() + text.size(), out.data(),
                                  out.data() + out.size());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// Each row is one complete sequence that must decode to exactly one character. Decoding is lax:
// surrogates and values above 0x10FFFF pass, and leads 0xF8 to 0xFD all start six-byte sequences.
// Take FB 84 80 80 80 81: the lead's low bit becomes bit 30, payload 0x04 of the second byte
// becomes bit 26, and the final 0x01 becomes bit 0, which gives 0x44000001.
TEST(KflUtf8Test, DecodesEachSequenceForm) {
  struct Row {
    std::string bytes;
    std::uint32_t value;
  } rows[] = {
      {"\x41", 0x41},
      {"\x7F", 0x7F},
      {"\xC3\xA9", 0xE9},
      {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\xA0\x80", 0xD800},  // surrogates are accepted
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x90\x80\x80", 0x110000},  // above the Unicode range, accepted
      {"\xF7\xBF\xBF\xBF", 0x1FFFFF},
      {"\xFC\x84\x80\x80\x80\x80", 0x4000000},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF},
      {"\xFD\x80\x80\x80\x80\x80", 0x40000000},
      {"\xF8\x84\x80\x80\x80\x80", 0x4000000},   // 0xF8 leads a six-byte sequence
      {"\xFB\x84\x80\x80\x80\x81", 0x44000001},  // lowest lead bit as bit 30
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    // The length count must agree with the conversion and find exactly one character in the same
    // bytes.
    EXPECT_EQ(qv::kfl::Utf8ToWideLength(row.bytes.data(), row.bytes.data() + row.bytes.size()), 1u);
    std::vector<wchar_t> out = decode(row.bytes);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(out[0]), row.value);
  }
}

// Both the length count and the conversion must throw InvalidSequence with the same line, so they
// reject the same inputs at the same check. Every truncated input reports 171, whatever its lead
// byte.
TEST(KflUtf8Test, MalformedSequencesThrowWithTheirRowLine) {
  struct Row {
    std::string bytes;
    std::int32_t line;
  } rows[] = {
      {"\x80", 61},      // a lone continuation byte
      {"\xC0\x80", 61},  // overlong NUL
      {"\xC1\xBF", 61},
      {"\xC3\x41", 61},      // wrong continuation
      {"\xE0\x80\x80", 75},  // overlong three-byte form
      {"\xE1\x80\x41", 75},
      {"\xF0\x80\x80\x80", 94},  // overlong four-byte form
      {"\xF1\x80\xC0\x80", 94},
      {"\xF8\x80\x80\x80\x80\x80", 136},  // six-byte lead below 0xFD needs 0x84
      {"\xFC\x83\xBF\xBF\xBF\xBF", 136},
      {"\xFD\x80\x80\x80\x80\x41", 136},
      {"\xFE", 150},
      {"\xFF\x80", 150},
      {"\xC3", 171},  // runs past the end
      {"\xE2\x82", 171},
      {"\xFD\x80\x80\x80\x80", 171},
      {"ab\xF0\x90\x80", 171},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    try {
      qv::kfl::Utf8ToWideLength(row.bytes.data(), row.bytes.data() + row.bytes.size());
      ADD_FAILURE() << "Utf8ToWideLength: no exception";
    } catch (const ex::InvalidSequence& e) {
      EXPECT_EQ(e.line(), row.line);
    }
    try {
      decode(row.bytes);
      ADD_FAILURE() << "Utf8ToWide: no exception";
    } catch (const ex::InvalidSequence& e) {
      EXPECT_EQ(e.line(), row.line);
    }
  }
}

// A null range and an empty range both count zero. The mixed string holds 1+2+3+4+1 bytes, which
// is five characters.
TEST(KflUtf8Test, LengthOfEmptyAndNullRanges) {
  const char* text = "abc";
  EXPECT_EQ(qv::kfl::Utf8ToWideLength(nullptr, nullptr), 0u);
  EXPECT_EQ(qv::kfl::Utf8ToWideLength(text, text), 0u);
  EXPECT_EQ(qv::kfl::Utf8ToWideLength(text, text + 3), 3u);
  const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  EXPECT_EQ(qv::kfl::Utf8ToWideLength(mixed.data(), mixed.data() + mixed.size()), 5u);
}

TEST(KflUtf8Test, Utf8ToWideArgumentsAndOverflow) {
  const std::string five = "abcde";
  wchar_t out[4];
  try {
    // Four of the five characters fit. BufferOverflow comes at the fifth, after the first four
    // have already been written.
    qv::kfl::Utf8ToWide(five.data(), five.data() + 5, out, out + 4);
    ADD_FAILURE() << "no exception";
  } catch (const ex::BufferOverflow& e) {
    EXPECT_EQ(e.line(), 298);
  }
  EXPECT_EQ(out[3], L'd');  // what fitted was written
  try {
    // A null output range is rejected as InvalidArgument, at a line distinct from the overflow
    // line.
    qv::kfl::Utf8ToWide(five.data(), five.data() + 5, nullptr, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const ex::InvalidArgument& e) {
    EXPECT_EQ(e.line(), 272);
  }
  // An output range whose end lies before its start is also rejected as InvalidArgument.
  EXPECT_THROW(qv::kfl::Utf8ToWide(five.data(), five.data() + 5, out + 2, out),
               ex::InvalidArgument);
  // An empty input into an empty output is fine; no terminator is written.
  out[0] = L'#';
  // The returned end equals the start because nothing was written.
  EXPECT_EQ(qv::kfl::Utf8ToWide(five.data(), five.data(), out, out), out);
  EXPECT_EQ(out[0], L'#');
}

// The encoder writes five-byte forms for 0x200000 to 0x3FFFFFF. For 0x200000, bit 21 lands in the
// first continuation as 0x88 after lead 0xF8. Values of 0x80000000 and above fit no form and
// become a single '?'.
TEST(KflUtf8Test, EncodesEachLength) {
  struct Row {
    std::uint32_t value;
    std::string bytes;
  } rows[] = {
      {0x0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
      {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {0x80000000, "?"},
      {0xFFFFFFFF, "?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    std::vector<wchar_t> in{static_cast<wchar_t>(row.value)};
    EXPECT_EQ(encode(in), row.bytes);
    // Zero is skipped because WideToUtf8Length reads a terminated string, and a lone NUL would
    // count as nothing.
    if (row.value != 0) {
      wchar_t text[2] = {static_cast<wchar_t>(row.value), L'\0'};
      EXPECT_EQ(qv::kfl::WideToUtf8Length(text), row.bytes.size());
    }
  }
}

TEST(KflUtf8Test, RoundTripOfEncodableValues) {
  std::vector<wchar_t> values;
  // The sequence 1, 4, 13, 40, 121, … grows about threefold per step, so one-, two-, three-, four-
  // and six-byte values are all sampled.
  for (std::uint32_t v = 1; v < 0x7FFFFFFF; v = v * 3 + 1) {
    // Five-byte forms (0x200000 to 0x3FFFFFF) are written but read back as six-byte
    // leads, so they do not round-trip.
    if (v < 0x200000 || v >= 0x4000000) values.push_back(static_cast<wchar_t>(v));
  }
  // The largest value is added so that the longest six-byte form is covered.
  values.push_back(0x7FFFFFFF);
  // Everything is encoded into one buffer and decoded back, which also checks that consecutive
  // sequences are split at the right boundaries.
  EXPECT_EQ(decode(encode(values)), values);
}

TEST(KflUtf8Test, WideToUtf8ArgumentsAndOverflow) {
  const wchar_t text[] = L"a\x20AC";  // 1 + 3 bytes
  char out[8] = {};
  try {
    // Three bytes hold 'a' plus two bytes of the three-byte euro sign, so the overflow happens
    // mid-sequence. The check below shows 'a' was kept.
    qv::kfl::WideToUtf8(text, text + 2, out, out + 3);  // the euro sign does not fit
    ADD_FAILURE() << "no exception";
  } catch (const ex::BufferOverflow& e) {
    // The same line is reported whether the output is partly filled or empty from the start.
    EXPECT_EQ(e.line(), 262);
  }
  EXPECT_EQ(out[0], 'a');
  try {
    qv::kfl::WideToUtf8(text, text + 2, out, out);  // empty output, input remains
    ADD_FAILURE() << "no exception";
  } catch (const ex::BufferOverflow& e) {
    EXPECT_EQ(e.line(), 262);
  }
  try {
    qv::kfl::WideToUtf8(text, text + 2, nullptr, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const ex::InvalidArgument& e) {
    EXPECT_EQ(e.line(), 230);
  }
  EXPECT_THROW(qv::kfl::WideToUtf8(text, text + 2, out + 4, out), ex::InvalidArgument);
  // A null string counts zero, just as an empty one does.
  EXPECT_EQ(qv::kfl::WideToUtf8Length(nullptr), 0u);
  EXPECT_EQ(qv::kfl::WideToUtf8Length(text), 4u);
  // Output that exactly fits is accepted, and no terminator is written after the last byte.
  char* end = qv::kfl::WideToUtf8(text, text + 2, out, out + 4);  // exactly fits
  EXPECT_EQ(end, out + 4);
}

// --- wide-string operations ---

TEST(KflWideTextTest, TrimWhitespace) {
  // Trimming strips space, tab, CR, LF, FF and VT from both ends only. Interior runs stay,
  // no-break space U+00A0 is not treated as whitespace, and an all-whitespace input becomes empty.
  struct Row {
    std::wstring in, out;
  } rows[] = {
      {L"  cable 1 \t", L"cable 1"},
      {L"\r\n\f\vx\v\f\n\r", L"x"},
      {L" \t\r\n\f\v", L""},
      {L"", L""},
      {L"a  b", L"a  b"},
      {L"\x00A0x", L"\x00A0x"},
  };
  for (const Row& row : rows) {
    nQVOSTRAS100::tStatus status;
    std::wstring text = row.in;
    qv::kfl::trimWhitespace(text, status);
    EXPECT_EQ(text, row.out);
    // A fresh status holds code 0, and a successful trim leaves it unchanged.
    EXPECT_EQ(status.code, 0);
  }
}

// A negative code stops the trim. A positive code such as 5 still lets it run, so only negative
// codes count as errors here.
TEST(KflWideTextTest, TrimDoesNothingWhenTheStatusHoldsAnError) {
  nQVOSTRAS100::tStatus status;
  status.setCode(-1, "x", "f", 1);
  std::wstring text = L"  padded  ";
  qv::kfl::trimWhitespace(text, status);
  EXPECT_EQ(text, L"  padded  ");
  nQVOSTRAS100::tStatus warning;
  warning.setCode(5, "x", "f", 1);
  qv::kfl::trimWhitespace(text, warning);
  EXPECT_EQ(text, L"padded");
}

// When one string is a case-insensitive prefix of the other, the result is the length difference:
// "abcd" against "AB" gives 4 − 2 = 2. When characters differ, only the sign is checked.
TEST(KflWideTextTest, CompareNoCase) {
  struct Row {
    std::wstring a, b;
    int sign;
    long exact;  // checked when sign is 0 or the lengths decide
    bool checkExact;
  } rows[] = {
      {L"ab", L"AB", 0, 0, true}, {L"ab", L"abc", -1, -1, true},    {L"abcd", L"AB", 1, 2, true},
      {L"", L"", 0, 0, true},     {L"Cable", L"cablE", 0, 0, true}, {L"a", L"b", -1, 0, false},
      {L"b", L"A", 1, 0, false},  {L"abc", L"abd", -1, 0, false},
  };
  for (const Row& row : rows) {
    long r = qv::kfl::compareNoCase(row.a, row.b);
    EXPECT_EQ((r > 0) - (r < 0), row.sign);
    if (row.checkExact) {
      EXPECT_EQ(r, row.exact);
    }
  }
  const wchar_t* t = L"abc";
  // In the range overload, two null ranges compare as empty and equal. "ab" against "abc" gives 2
  // − 3 = −1.
  EXPECT_EQ(qv::kfl::compareNoCase(nullptr, nullptr, t, t), 0);
  EXPECT_EQ(qv::kfl::compareNoCase(t, t + 2, t, t + 3), -1);
}

}  // namespace
