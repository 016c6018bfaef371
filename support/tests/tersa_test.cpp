// Tests of the tersa writer and reader.
#include "support/core/tersa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A tersa buffer of a given size holding a text.
struct Buffer {
  // The whole buffer, including the text, its zero fill and the sentinel in the last byte.
  std::vector<char> bytes;
  // Filling with '?' makes any byte that tersa_initBuffer fails to overwrite show up in
  // wellFormed. A failed init is recorded as a non-fatal failure because a constructor cannot use
  // gtest's fatal ASSERT macros.
  Buffer(size_t size, const char* text) : bytes(size, '?') {
    if (tersa_initBuffer(bytes.data(), size, text) == nullptr) ADD_FAILURE() << "init " << text;
  }
  char* data() { return bytes.data(); }
  // Stops at the first NUL, so it shows only the text and not the zero fill or the sentinel.
  std::string text() const { return bytes.data(); }
  // The insertion point of the root object.
  char* end() { return tersa_findRootEnd(bytes.data()); }
  // Holds when the text ends before the last byte, every byte from its NUL up to the last byte is
  // zero, and the last byte is the 'J' sentinel. For example, an 11-byte buffer holding {"a":"b"}
  // has len 9: bytes 9 and 10 are NUL and 'J'.
  bool wellFormed() const {
    size_t len = strnlen(bytes.data(), bytes.size());
    // If no NUL comes before the last byte, or the NUL is the last byte, there is no slot left for
    // the sentinel.
    if (len + 1 >= bytes.size()) return false;
    for (size_t i = len; i + 1 < bytes.size(); ++i)
      if (bytes[i] != '\0') return false;
    return bytes.back() == 'J';
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// tersa_initBuffer

TEST(TersaInit, FitsWhenTheTextAndTwoBytesFit) {
  // Four bytes hold the two-character text, its NUL and the sentinel, and the returned pointer is
  // the root's closing bracket at index 1. Three bytes leave no room for the sentinel, so
  // initialisation fails.
  char four[4] = {'x', 'x', 'x', 'x'};
  char* end = tersa_initBuffer(four, 4, "{}");
  ASSERT_EQ(end, four + 1);
  EXPECT_EQ(std::string(four, 4), std::string("{}\0J", 4));
  char three[3];
  EXPECT_EQ(tersa_initBuffer(three, 3, "{}"), nullptr);
}

// Every byte between the text and the last one is zeroed, whatever it held before.
TEST(TersaInit, ZeroFillsAndSetsTheSentinel) {
  std::vector<char> b(16, 'x');
  ASSERT_NE(tersa_initBuffer(b.data(), b.size(), "[1]"), nullptr);
  EXPECT_EQ(std::string(b.data(), 3), "[1]");
  for (size_t i = 3; i < 15; ++i) EXPECT_EQ(b[i], '\0');
  EXPECT_EQ(b[15], 'J');
}

// With a null text, the buffer's current text is kept, and the result is still the root's closing
// bracket.
TEST(TersaInit, NullTextKeepsTheBufferText) {
  std::vector<char> b(8, 'x');
  memcpy(b.data(), "{}", 3);
  char* end = tersa_initBuffer(b.data(), b.size(), nullptr);
  ASSERT_EQ(end, b.data() + 1);
  EXPECT_EQ(b[7], 'J');
  EXPECT_EQ(b[3], '\0');
}

TEST(TersaInit, NullTextScansOnlyWithinTheBuffer) {
  // No NUL inside the buffer: the length is measured within its size and fails.
  // Under AddressSanitizer an unbounded scan would read past the allocation.
  std::vector<char>* b = new std::vector<char>(8, 'x');
  EXPECT_EQ(tersa_initBuffer(b->data(), b->size(), nullptr), nullptr);
  // A text that fills all but the last byte still does not leave room for the
  // sentinel.
  memcpy(b->data(), "{\"a\":1}", 8);
  // The 7-character text plus its NUL fills all 8 bytes, so the NUL sits where the sentinel must
  // go.
  EXPECT_EQ(tersa_initBuffer(b->data(), b->size(), nullptr), nullptr);
  // Heap-allocated so that an over-read would run past a separate allocation.
  delete b;
}

// An empty text fails, also when it is read from a zeroed buffer through a null text pointer, and
// so do a zero size and a null buffer.
TEST(TersaInit, EmptyTextOrBufferFails) {
  char b[8] = {};
  EXPECT_EQ(tersa_initBuffer(b, sizeof b, ""), nullptr);
  EXPECT_EQ(tersa_initBuffer(b, sizeof b, nullptr), nullptr);  // holds ""
  EXPECT_EQ(tersa_initBuffer(b, 0, "{}"), nullptr);
  EXPECT_EQ(tersa_initBuffer(nullptr, 8, "{}"), nullptr);
}

// ---------------------------------------------------------------------------
// Lengths and escapes

TEST(TersaEscape, LengthsAndTexts) {
  struct Case {
    const char* in;
    size_t length;
    const char* out;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"\"\\\t\x01", 2 + 2 + 2 + 6, "\\\"\\\\\\t\\u0001"},
      {"\b\f\n\r", 8, "\\b\\f\\n\\r"},
      {"\x7f", 6, "\\u007f"},
      {"\x1f", 6, "\\u001f"},
      {"/", 1, "/"},
      {"\xc3\xa9", 2, "\xc3\xa9"},  // bytes above 127 pass unchanged
  };
  // Both the predicted length and the number of bytes actually written are checked against the
  // same figure, so the two functions must agree on every input.
  for (const Case& c : cases) {
    EXPECT_EQ(tersa_escapedLength(c.in), c.length) << c.out;
    // Zero-filled so that STREQ finds a terminator right after the written bytes, whether or not
    // tersa_writeEscaped writes one.
    char out[64] = {};
    char* end = tersa_writeEscaped(out, c.in);
    EXPECT_EQ(static_cast<size_t>(end - out), c.length);
    EXPECT_STREQ(out, c.out);
  }
}

// A key costs its escaped length plus two quotes and a colon: "a" gives 1 + 3 = 4 and a tab gives
// 2 + 3 = 5. A null key costs nothing.
TEST(TersaEscape, KeyLength) {
  EXPECT_EQ(tersa_keyLength(nullptr), 0u);
  EXPECT_EQ(tersa_keyLength("a"), 4u);
  EXPECT_EQ(tersa_keyLength("\t"), 5u);
}

// A null key writes nothing and returns the same pointer, which is what makes keyless array
// elements possible.
TEST(TersaEscape, WriteKeyWithNullWritesNothing) {
  char out[8] = "zzzz";
  EXPECT_EQ(tersa_writeKey(out, nullptr), out);
  EXPECT_STREQ(out, "zzzz");
  char* end = tersa_writeKey(out, "k");
  EXPECT_EQ(end, out + 4);
  EXPECT_EQ(std::string(out, 4), "\"k\":");
}

// ---------------------------------------------------------------------------
// Writers

TEST(TersaWrite, MembersChainAtTheClosingBracket) {
  // Each writer returns the container's closing bracket after the new member, so calls chain
  // without searching again.
  Buffer b(64, "{}");
  char* p = tersa_writeStringMember(b.end(), "a", "b");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.text(), R"({"a":"b"})");
  EXPECT_EQ(*p, '}');
  p = tersa_writeIntMember(p, "c", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.text(), R"({"a":"b","c":1})");
  p = tersa_writeUnsignedMember(p, "d", 4294967295u);
  ASSERT_NE(p, nullptr);
  // -2147483647 - 1 spells INT32_MIN, because the literal 2147483648 does not fit in int.
  p = tersa_writeIntMember(p, "e", -2147483647 - 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.text(), R"({"a":"b","c":1,"d":4294967295,"e":-2147483648})");
  EXPECT_EQ(*p, '}');
  EXPECT_TRUE(b.wellFormed());
}

// A container holding only white space counts as empty: no comma is written and the white space
// stays in front of the member.
TEST(TersaWrite, ObjectOfWhiteSpaceTakesNoComma) {
  Buffer b(64, "{ \t\r\n}");
  char* p = tersa_writeIntMember(b.end(), "x", 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.text(), "{ \t\r\n\"x\":5}");
}

// At the opening bracket the member goes first. A comma follows it when a member is already there,
// and the returned pointer is that comma.
TEST(TersaWrite, AtTheOpeningBracketInsertsFirst) {
  Buffer b(64, R"({"b":2})");
  char* p = tersa_writeIntMember(b.data(), "a", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.text(), R"({"a":1,"b":2})");
  EXPECT_EQ(*p, ',');
  Buffer empty(64, "{ }");
  p = tersa_writeIntMember(empty.data(), "a", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(empty.text(), R"({"a":1 })");
}

// Where the member goes and whether a comma comes with it, by the character at the
// insertion point and what the container holds.
TEST(TersaWrite, CommaRules) {
  struct Case {
    const char* text;
    size_t at;  // offset of the insertion point
    const char* key;
    const char* expected;
  };
  // A container counts as empty only when white space leads to its own matching closing bracket.
  // That is why "[ }" and "{ ]" still get a comma, and why inserting at the text's NUL appends a
  // bare value.
  const Case cases[] = {
      {"{}", 1, "a", R"({"a":1})"},                   // closing bracket, empty
      {"{ \n }", 4, "a", "{ \n \"a\":1}"},            // closing bracket, only white space
      {R"({"b":2})", 6, "a", R"({"b":2,"a":1})"},     // closing bracket, a member before
      {"[]", 1, nullptr, "[1]"},
      {"[ 2 ]", 4, nullptr, "[ 2 ,1]"},
      {"{}", 0, "a", R"({"a":1})"},                   // opening bracket: first, empty
      {"{ }", 0, "a", R"({"a":1 })"},
      {R"({"b":2})", 0, "a", R"({"a":1,"b":2})"},     // first, comma after the member
      {"[ 2]", 0, nullptr, "[1, 2]"},
      {"[ }", 0, nullptr, "[1, }"},                   // only its own closing bracket is empty
      {"{ ]", 0, "a", R"({"a":1, ])"},
      {"{}", 2, nullptr, "{}1"},                      // the text's NUL
  };
  // Each case starts from a fresh buffer and checks that the zero fill and the sentinel survive
  // the insertion.
  for (const Case& c : cases) {
    Buffer b(64, c.text);
    char* end = tersa_writeIntMember(b.data() + c.at, c.key, 1);
    ASSERT_NE(end, nullptr) << c.text;
    EXPECT_EQ(b.text(), c.expected) << c.text << " at " << c.at;
    EXPECT_TRUE(b.wellFormed()) << c.text;
  }
}

TEST(TersaWrite, AtTheTextEndTakesNoComma) {
  Buffer b(32, "{}");
  char* nul = b.data() + 2;
  char* p = tersa_writeIntMember(nul, nullptr, 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.text(), "{}7");
}

TEST(TersaWrite, ArrayElementsWithNullKey) {
  Buffer b(32, "[]");
  char* p = tersa_writeIntMember(b.end(), nullptr, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.text(), "[1]");
  p = tersa_writeIntMember(p, nullptr, 2);
  ASSERT_NE(p, nullptr);
  p = tersa_writeStringMember(p, nullptr, "s");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.text(), R"([1,2,"s"])");
  EXPECT_EQ(*p, ']');
}

// The 9 characters, their NUL and the sentinel need exactly 11 bytes.
TEST(TersaWrite, ExactRoomFitsAndOneByteShortFails) {
  // {"a":"b"} is 9 characters: 11 bytes hold it exactly.
  Buffer exact(11, "{}");
  EXPECT_NE(tersa_writeStringMember(exact.end(), "a", "b"), nullptr);
  EXPECT_EQ(exact.text(), R"({"a":"b"})");
  EXPECT_TRUE(exact.wellFormed());
  Buffer shortByOne(10, "{}");
  std::vector<char> before = shortByOne.bytes;
  EXPECT_EQ(tersa_writeStringMember(shortByOne.end(), "a", "b"), nullptr);
  // A write that fails changes no byte at all, not even the zero fill.
  EXPECT_EQ(shortByOne.bytes, before);
  // The comma counts too.
  Buffer withComma(14, R"({"a":1})");
  before = withComma.bytes;
  EXPECT_EQ(tersa_writeIntMember(withComma.end(), "b", 2), nullptr);
  EXPECT_EQ(withComma.bytes, before);
  Buffer withCommaFits(15, R"({"a":1})");
  EXPECT_NE(tersa_writeIntMember(withCommaFits.end(), "b", 2), nullptr);
  EXPECT_EQ(withCommaFits.text(), R"({"a":1,"b":2})");
}

TEST(TersaWrite, EscapesKeysAndTexts) {
  Buffer b(128, "{}");
  // 0x7f is escaped in the value just as 0x01 is. Bytes above 127 are not.
  ASSERT_NE(tersa_writeStringMember(b.end(), "k\"\\\t\x01", "v\"\\\t\x01\x7f"), nullptr);
  EXPECT_EQ(b.text(), "{\"k\\\"\\\\\\t\\u0001\":\"v\\\"\\\\\\t\\u0001\\u007f\"}");
  // The reader accepts the escaped output and finds its closing bracket.
  EXPECT_NE(tersa_findRootEnd(b.data()), nullptr);
}

TEST(TersaWrite, NullInsertionPointFails) {
  EXPECT_EQ(tersa_makeRoom(nullptr, 1), nullptr);
  EXPECT_EQ(tersa_writeIntMember(nullptr, "a", 1), nullptr);
}

// Room is measured up to the sentinel, so a buffer whose last byte is not 'J' has none and stays
// untouched.
TEST(TersaWrite, BufferWithoutSentinelHasNoRoom) {
  std::vector<char> b(16, '\0');
  memcpy(b.data(), "{}", 2);
  b[15] = 'X';  // not the sentinel
  EXPECT_EQ(tersa_writeIntMember(b.data() + 1, "a", 1), nullptr);
  EXPECT_EQ(std::string(b.data()), "{}");
}

TEST(TersaWrite, NestedInsertionPoint) {
  Buffer b(64, R"({"o":{},"z":0})");
  // Offsets 0 to 5 are {"o":{, so offset 6 is the inner object's closing bracket. Writing there
  // fills the inner object without touching the outer one.
  char* inner = b.data() + 6;  // the inner '}'
  ASSERT_EQ(*inner, '}');
  ASSERT_NE(tersa_writeIntMember(inner, "i", 1), nullptr);
  EXPECT_EQ(b.text(), R"({"o":{"i":1},"z":0})");
}

// ---------------------------------------------------------------------------
// Reader: single values

struct ReadCase {
  const char* text;
  // The table uses raw numbers, so the numbering of the kind values is itself under test here.
  int32_t kind;      // expected kind (0 = error)
  size_t consumed;   // characters consumed on success
  int32_t error;     // error code when kind is 0 and the error is reported
  // The error offset is measured from the start of the text, for example 4 for an unterminated
  // "abc" and 7 for the '}' after a trailing comma.
  size_t errorAt;    // error position when reported
};

class TersaReadValue : public ::testing::TestWithParam<ReadCase> {};

// On failure the result's kind is 0 and its position points into the text where parsing stopped,
// so the offset can be compared directly.
TEST_P(TersaReadValue, ParsesOrReportsTheFurthestError) {
  const ReadCase c = GetParam();
  tersa_Value v{};
  const char* end = tersa_parseValue(c.text, &v);
  if (c.kind != 0) {
    ASSERT_NE(end, nullptr) << c.text;
    EXPECT_EQ(v.kind, c.kind) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
  } else {
    EXPECT_EQ(end, nullptr) << c.text;
    EXPECT_EQ(v.kind, 0) << c.text;
    EXPECT_EQ(v.errorCode, c.error) << c.text;
    EXPECT_EQ(static_cast<size_t>(v.position - c.text), c.errorAt) << c.text;
  }
  // Without a result record the outcome is the same.
  EXPECT_EQ(tersa_parseValue(c.text, nullptr) != nullptr, c.kind != 0) << c.text;
}

// The number and literal rows capture the lenient reader as it stands. "-", "1." and "1e+" are
// accepted, "1x" and "nullx" stop before the trailing letter, and "1e" and ".5" fail.
INSTANTIATE_TEST_SUITE_P(
    Table, TersaReadValue,
    ::testing::Values(
        // Numbers: the reader is lenient.
        ReadCase{"-", 3, 1, 0, 0}, ReadCase{"007", 3, 3, 0, 0}, ReadCase{"1.", 3, 2, 0, 0},
        ReadCase{"1e+", 3, 3, 0, 0}, ReadCase{"-12.5E-3,", 3, 8, 0, 0}, ReadCase{"1x", 3, 1, 0, 0},
        ReadCase{"1e", 0, 0, 2, 0}, ReadCase{".5", 0, 0, 2, 0},
        // Literals: letters only.
        ReadCase{"true", 2, 4, 0, 0}, ReadCase{"false", 2, 5, 0, 0}, ReadCase{"nullx", 1, 4, 0, 0},
        ReadCase{"nul", 0, 0, 2, 0}, ReadCase{"x", 0, 0, 2, 0}, ReadCase{"", 0, 0, 2, 0},
        // Strings.
        ReadCase{R"("a\"b")", 4, 6, 0, 0}, ReadCase{R"("\u00e9\/")", 4, 10, 0, 0},
        ReadCase{"\"abc", 0, 0, 2, 4}, ReadCase{"\"a\x01\"", 0, 0, 2, 2},
        ReadCase{R"("a\x")", 0, 0, 7, 2}, ReadCase{R"("\u12G4")", 0, 0, 7, 1},
        ReadCase{"\"\xc3\xa9\"", 4, 4, 0, 0},
        // Objects.
        ReadCase{"{}", 6, 2, 0, 0}, ReadCase{"{ \"a\" : 1 , \"b\" : [ ] }", 6, 23, 0, 0},
        ReadCase{R"({"a":1,})", 0, 0, 8, 7}, ReadCase{R"({"a",1})", 0, 0, 5, 4},
        ReadCase{R"({"a":1 "b":2})", 0, 0, 6, 7}, ReadCase{R"({"a":1)", 0, 0, 3, 6},
        ReadCase{"{", 0, 0, 3, 1}, ReadCase{"{ ", 0, 0, 3, 2}, ReadCase{"{1:2}", 0, 0, 2, 1},
        ReadCase{R"({"a":})", 0, 0, 2, 5}, ReadCase{R"({"a":"\q"})", 0, 0, 7, 6},
        // Arrays.
        ReadCase{"[]", 5, 2, 0, 0}, ReadCase{"[1, [true], {\"k\":null}]", 5, 23, 0, 0},
        ReadCase{"[1,]", 0, 0, 8, 3}, ReadCase{"[1 2]", 0, 0, 6, 3}, ReadCase{"[1", 0, 0, 4, 2},
        ReadCase{"[", 0, 0, 4, 1}, ReadCase{"[1,{\"a\":1,}]", 0, 0, 8, 10}));

// The string value is left undecoded: its position is just past the opening quote, and its length
// of 6 counts the raw escape \n as two characters.
TEST(TersaRead, StringResultIsTheRawInside) {
  tersa_Value v{};
  const char* text = R"("ab\ncd" rest)";
  const char* end = tersa_parseString(text, &v);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(v.kind, tersa_kindString);
  EXPECT_EQ(v.position, text + 1);
  EXPECT_EQ(v.length, 6u);
  EXPECT_EQ(*end, ' ');
}

// The flag is 1 when the number has a fraction or an exponent, as in -1.5 and 3e9, and 0 for 12 or
// a lone minus sign.
TEST(TersaRead, NumberResultAndFlag) {
  struct Case {
    const char* text;
    size_t length;
    unsigned char flag;
  };
  for (Case c : {Case{"12", 2, 0}, Case{"-1.5", 4, 1}, Case{"3e9", 3, 1}, Case{"-", 1, 0}}) {
    tersa_Value v{};
    ASSERT_NE(tersa_parseNumber(c.text, &v), nullptr) << c.text;
    EXPECT_EQ(v.kind, tersa_kindNumber);
    EXPECT_EQ(v.position, c.text);
    EXPECT_EQ(v.length, c.length);
    EXPECT_EQ(v.flag, c.flag);
  }
}

TEST(TersaRead, BoolResultHoldsTheValue) {
  tersa_Value v{};
  ASSERT_NE(tersa_parseBool("true", &v), nullptr);
  EXPECT_EQ(v.kind, tersa_kindBool);
  EXPECT_EQ(v.boolValue, 1);
  ASSERT_NE(tersa_parseBool("false", &v), nullptr);
  EXPECT_EQ(v.boolValue, 0);
  EXPECT_EQ(tersa_parseBool("tru", &v), nullptr);
}

// A container's position is its opening bracket. Here the array starts at offset 5, after {"a":.
TEST(TersaRead, ContainerResultIsItsOpeningBracket) {
  tersa_Value v{};
  const char* text = R"({"a":[1,2]})";
  ASSERT_NE(tersa_parseObject(text, &v), nullptr);
  EXPECT_EQ(v.kind, tersa_kindObject);
  EXPECT_EQ(v.position, text);
  const char* array = text + 5;
  ASSERT_NE(tersa_parseArray(array, &v), nullptr);
  EXPECT_EQ(v.kind, tersa_kindArray);
  EXPECT_EQ(v.position, array);
}

// Each specific parser refuses other kinds and sets an error code of its own.
TEST(TersaRead, ParsersOnTheirOwnRefuseOtherKinds) {
  tersa_Value v{};
  EXPECT_EQ(tersa_parseObject("[]", &v), nullptr);
  EXPECT_EQ(v.errorCode, tersa_errorObjectExpected);
  EXPECT_EQ(tersa_parseArray("{}", &v), nullptr);
  EXPECT_EQ(v.errorCode, tersa_errorArrayExpected);
  EXPECT_EQ(tersa_parseString("1", &v), nullptr);
  EXPECT_EQ(v.errorCode, tersa_errorValueExpected);
  EXPECT_EQ(tersa_parseNull("nil", &v), nullptr);
  EXPECT_EQ(v.kind, tersa_kindError);
  EXPECT_EQ(tersa_parseValue(nullptr, &v), nullptr);
  EXPECT_EQ(v.errorCode, tersa_errorNoText);
}

// 200000 unmatched brackets fail with an error kind instead of exhausting the stack, while 100
// levels of nesting still parse.
TEST(TersaRead, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string deep(200000, '[');
  tersa_Value v{};
  EXPECT_EQ(tersa_parseValue(deep.c_str(), &v), nullptr);
  EXPECT_EQ(v.kind, tersa_kindError);
  std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_NE(tersa_parseValue(ok.c_str(), nullptr), nullptr);
}

// tersa_parseKey skips the colon and the white space around it and returns the start of the value.
// Its length is the raw key length.
TEST(TersaRead, ParseKey) {
  tersa_Value v{};
  const char* text = "\"key\" :  42";
  const char* value = tersa_parseKey(text, &v);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, '4');
  EXPECT_EQ(v.length, 3u);
  EXPECT_EQ(tersa_parseKey("\"key\" 42", &v), nullptr);
  EXPECT_EQ(v.errorCode, tersa_errorColonExpected);
  EXPECT_EQ(tersa_parseKey("}", &v), nullptr);
  EXPECT_EQ(v.errorCode, tersa_errorValueExpected);
}

// Returns the root's closing bracket and ignores trailing text. Leading white space, a
// non-container root, an unterminated root, an empty text and null all give null.
TEST(TersaRead, FindRootEnd) {
  const char* object = R"({"a":1} trailing)";
  EXPECT_EQ(tersa_findRootEnd(object), object + 6);
  const char* array = "[1,2]";
  EXPECT_EQ(tersa_findRootEnd(array), array + 4);
  EXPECT_EQ(tersa_findRootEnd(" {}"), nullptr);
  EXPECT_EQ(tersa_findRootEnd("\"s\""), nullptr);
  EXPECT_EQ(tersa_findRootEnd("{"), nullptr);
  EXPECT_EQ(tersa_findRootEnd(""), nullptr);
  EXPECT_EQ(tersa_findRootEnd(static_cast<const char*>(nullptr)), nullptr);
}

// Whether DEL (0x7f) inside a string is rejected like a control byte depends on the compile-time
// QV_TERSA_DEL_IS_CONTROL setting. When it is accepted, it is counted as one raw byte.
TEST(TersaRead, DelInStringsFollowsTheLibrarySetting) {
  tersa_Value v{};
  const char* end = tersa_parseString("\"a\x7f\"", &v);
#if QV_TERSA_DEL_IS_CONTROL
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(v.errorCode, tersa_errorValueExpected);
#else
  EXPECT_NE(end, nullptr);
  EXPECT_EQ(v.length, 2u);
#endif
}
