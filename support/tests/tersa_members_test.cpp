// Tests of tersa member lookup, string decoding and the object-member writer.
#include "support/core/tersa_members.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Decodes a raw string; returns whether decoding reached its end.
bool decode(const std::string& raw, std::string* out) {
  std::vector<char> buffer(raw.size() + 1, '?');
  char* end = tersa_decodeString(raw.data(), raw.size(), buffer.data());
  *out = buffer.data();
  if (end != nullptr) {
    EXPECT_EQ(end, buffer.data() + out->size());
  }
  return end != nullptr;
}

}  // namespace

TEST(TersaDecode, Table) {
  struct Case {
    const char* raw;
    bool ok;
    const char* decoded;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {R"(\"\/\\\b\f\n\r\t)", true, "\"/\\\b\f\n\r\t"},
      {R"(\u0041\u00e9\u20AC)", true, "A\xc3\xa9\xe2\x82\xac"},
      {R"(\ud83d\ude00)", true, "\xf0\x9f\x98\x80"},
      {R"(\ud83d)", false, ""},              // high surrogate alone
      {R"(\ud83dx)", false, ""},             // not followed by an escape
      {R"(ab\udfff\u0041)", false, "ab"},     // pair beyond 0x1FFFFF: see below
      {R"(\x)", false, ""},
      {R"(a\)", false, "a"},                 // backslash at the end
      {R"(\u12)", false, ""},                // too short
      {R"(\u12g4)", false, ""},
      {"\xc3\xa9", true, "\xc3\xa9"},        // raw bytes above 127 pass
      {R"(\u0000)", true, ""},               // NUL as the last escape ends the text
      {R"(\u0000x)", false, ""},             // ... but not before other text
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(decode(c.raw, &out), c.ok) << c.raw;
    if (c.decoded != nullptr) {
      EXPECT_EQ(out, c.decoded) << c.raw;
    }
  }
}

TEST(TersaDecode, SurrogatePairArithmeticWithoutFurtherChecks) {
  // The second escape is not checked to be a low surrogate: \ude00 followed by
  // \u0041 gives 0x10000 + 0x600 * 1024 + ((0x41 - 0xDC00) mod 65536) = 0x192441,
  // which is within the limit and encoded in four bytes; \udfff\u0041 gives
  // 0x20FC41, above 0x1FFFFF, and fails.
  std::string out;
  EXPECT_TRUE(decode(R"(\ude00\u0041)", &out));
  EXPECT_EQ(out, "\xf6\x92\x91\x81");
  EXPECT_FALSE(decode(R"(\udfff\u0041)", &out));
}

TEST(TersaDecode, IteratorLeavesTheFailingRawTextUnconsumed) {
  const char raw[] = R"(ab\q)";
  tersa_Decoder d;
  tersa_initDecoder(&d, raw, strlen(raw));
  EXPECT_EQ(tersa_decodeNext(&d), 'a');
  EXPECT_EQ(tersa_decodeNext(&d), 'b');
  EXPECT_EQ(tersa_decodeNext(&d), 0);
  EXPECT_EQ(d.remaining, 2u);
  EXPECT_EQ(d.position, raw + 2);
}

TEST(TersaDecode, MultiByteCharactersComeOutOneByteAtATime) {
  const char raw[] = R"(\u20ac)";
  tersa_Decoder d;
  tersa_initDecoder(&d, raw, strlen(raw));
  EXPECT_EQ(tersa_decodeNext(&d), 0xE2);
  EXPECT_EQ(d.remaining, 0u);
  EXPECT_EQ(tersa_decodeNext(&d), 0x82);
  EXPECT_EQ(tersa_decodeNext(&d), 0xAC);
  EXPECT_EQ(tersa_decodeNext(&d), 0);
}

TEST(TersaDecode, NeverWritesBeyondLengthPlusOne) {
  // Every raw form is at least as long as what it decodes to.
  for (const char* raw : {R"(\u00e9)", R"(\ud83d\ude00)", R"(\n\n\n)", "abc", R"(\u20ac\u20ac)"}) {
    size_t n = strlen(raw);
    std::vector<char> buffer(n + 1 + 8, 'G');
    ASSERT_NE(tersa_decodeString(raw, n, buffer.data()), nullptr) << raw;
    for (size_t i = n + 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 'G') << raw;
  }
}

TEST(TersaKeyEquals, ComparesDecodedKeys) {
  struct Case {
    const char* name;
    const char* raw;
    bool equal;
  };
  for (Case c : {Case{"gmClockId", "gmClockId", true}, Case{"gmClockId", R"(\u0067mClockId)", true},
                 Case{"gmClockId", "gmClockI", false}, Case{"gmClockId", "gmClockIdX", false},
                 Case{"gmClockId", "GMCLOCKID", false}, Case{"", "", true},
                 Case{"ab", R"(ab\q)", false}, Case{"ab", R"(ab\u0000)", true}, Case{"ab", R"(ab\u0000x)", false},
                 Case{"a\"b", R"(a\"b)", true}}) {
    EXPECT_EQ(tersa_keyEquals(c.name, c.raw, strlen(c.raw)), c.equal) << c.name << " / " << c.raw;
  }
  EXPECT_FALSE(tersa_keyEquals(nullptr, "a", 1));
}

TEST(TersaParseValueAt, SkipsWhiteSpaceAndReportsNoText) {
  tersa_Value v{};
  const char* text = " \t\r\n\"x\"";
  ASSERT_NE(tersa_parseValueAt(text, &v), nullptr);
  EXPECT_EQ(v.kind, tersa_kindString);
  EXPECT_EQ(tersa_parseValueAt(nullptr, &v), nullptr);
  EXPECT_EQ(v.kind, tersa_kindError);
  EXPECT_EQ(v.errorCode, tersa_errorNoText);
}

TEST(TersaParseAfterMember, Table) {
  struct Case {
    const char* text;  // starts at a member's value
    const char* next;  // expected rest at the next key, or NULL
    int32_t kind;      // result kind when NULL is returned
    int32_t error;
  };
  const Case cases[] = {
      {R"(1, "b":2})", R"("b":2})", 0, 0},
      {R"([1,2]  ,  "c":3})", R"("c":3})", 0, 0},
      {"1 }", nullptr, tersa_kindObject, 0},
      {"1", nullptr, tersa_kindError, tersa_errorObjectExpected},
      {"1 x", nullptr, tersa_kindError, tersa_errorCommaExpected},
      {"1 , }", nullptr, tersa_kindError, tersa_errorTrailingComma},
      {R"("a\x",)", nullptr, tersa_kindError, tersa_errorInvalidEscape},
  };
  for (const Case& c : cases) {
    tersa_Value v{};
    const char* next = tersa_parseAfterMember(c.text, &v);
    if (c.next != nullptr) {
      ASSERT_NE(next, nullptr) << c.text;
      EXPECT_STREQ(next, c.next);
    } else {
      EXPECT_EQ(next, nullptr) << c.text;
      EXPECT_EQ(v.kind, c.kind) << c.text;
      if (c.kind == tersa_kindError) {
        EXPECT_EQ(v.errorCode, c.error) << c.text;
      }
    }
  }
}

TEST(TersaFindMember, Table) {
  struct Case {
    const char* text;
    const char* name;
    const char* rest;  // the text at the value found, or NULL
  };
  const Case cases[] = {
      {R"({"gmClockId":"abc"})", "gmClockId", R"("abc"})"},
      {R"(  { "a" : 1 , "gmClockId" : "x" })", "gmClockId", R"("x" })"},
      {R"({"gmClockId":"first","gmClockId":"second"})", "gmClockId", R"("first","gmClockId":"second"})"},
      {R"({"\u0067mClockId":"e"})", "gmClockId", R"("e"})"},
      {R"({"o":{"gmClockId":"nested"}})", "gmClockId", nullptr},
      {R"({"a":[{"gmClockId":1}],"gmClockId":2})", "gmClockId", "2}"},
      {R"({})", "a", nullptr},
      {R"([{"a":1}])", "a", nullptr},
      {R"({"a":1 "b":2})", "b", nullptr},
      {R"({"a":1,"b")", "b", nullptr},     // found before the text breaks
      {R"({"a":1,"b":)", "b", ""},
      {R"({"a":1,,"b":2})", "b", nullptr},
      {"", "a", nullptr},
  };
  for (const Case& c : cases) {
    const char* at = tersa_findMember(c.text, c.name);
    if (c.rest == nullptr) {
      EXPECT_EQ(at, nullptr) << c.text;
    } else {
      ASSERT_NE(at, nullptr) << c.text;
      EXPECT_STREQ(at, c.rest) << c.text;
    }
  }
  EXPECT_EQ(tersa_findMember(nullptr, "a"), nullptr);
  EXPECT_EQ(tersa_findMember("{\"a\":1}", nullptr), nullptr);
}

TEST(TersaWriteObjectMember, OpensAnInnerObject) {
  std::vector<char> b(128);
  ASSERT_NE(tersa_initBuffer(b.data(), b.size(), R"({"file":"f"})"), nullptr);
  char* p = tersa_findRootEnd(b.data());
  p = tersa_writeObjectMember(p, "qvtrgptp_api_debug");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[-1], '}');
  EXPECT_EQ(*p, '}');
  ASSERT_NE(tersa_writeStringMember(p - 1, "message", "m"), nullptr);
  EXPECT_STREQ(b.data(), R"({"file":"f","qvtrgptp_api_debug":{"message":"m"}})");
  EXPECT_NE(tersa_findRootEnd(b.data()), nullptr);
}

TEST(TersaWriteObjectMember, FailsWithoutRoom) {
  std::vector<char> b(10);  // {} and "a":{} (6 bytes) exactly
  ASSERT_NE(tersa_initBuffer(b.data(), b.size(), "{}"), nullptr);
  EXPECT_EQ(tersa_writeObjectMember(b.data() + 1, "ab"), nullptr);
  EXPECT_STREQ(b.data(), "{}");
  EXPECT_NE(tersa_writeObjectMember(b.data() + 1, "a"), nullptr);
  EXPECT_STREQ(b.data(), R"({"a":{}})");
}

TEST(TersaRoundTrip, EveryByteSurvivesWritingReadingAndDecoding) {
  // Each byte from 1 to 255 as key and value: the writer's escapes must be ones the
  // reader accepts and the decoder turns back into the same byte.
  for (int byte = 1; byte < 256; ++byte) {
    const char text[] = {'<', static_cast<char>(byte), '>', '\0'};
    std::vector<char> b(64);
    ASSERT_NE(tersa_initBuffer(b.data(), b.size(), "{}"), nullptr);
    ASSERT_NE(tersa_writeStringMember(tersa_findRootEnd(b.data()), text, text), nullptr) << byte;
    ASSERT_NE(tersa_findRootEnd(b.data()), nullptr) << byte << ": " << b.data();
    const char* at = tersa_findMember(b.data(), text);
    ASSERT_NE(at, nullptr) << byte;
    tersa_Value v{};
    ASSERT_NE(tersa_parseValue(at, &v), nullptr) << byte;
    ASSERT_EQ(v.kind, tersa_kindString) << byte;
    char out[16];
    ASSERT_NE(tersa_decodeString(v.position, v.length, out), nullptr) << byte;
    EXPECT_STREQ(out, text) << byte;
  }
}
