// The JSON text of the KZM json: reader faults with line and column, the writer's
// layout, escaping and float digits, and byte-for-byte round trips.
#include "scaffin/src/jsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace scaffin {
namespace {

// Tests the JSON text reader and writer used for the KZM file: exact syntax error messages with
// position, NaN and Infinity literals, repeated names, integers past 64 bits, lone surrogates,
// float digits, and the writer's layout. FaultCase pairs an input with the exact message
// JsonSyntaxError must carry. Other tests check the separate JsonEncodingError and JsonDepthError
// cases. In the messages, the line and column are 1-based and the char is a 0-based offset in
// characters. Successful reads are checked by writing them back with dumpJsonText, either in the
// three-space layout or on one line with -1. The final test requires a file in that layout to
// survive a read and write unchanged.
struct FaultCase {
  const char* text;
  const char* message;
};

class JsonFaults : public ::testing::TestWithParam<FaultCase> {};

// Only JsonSyntaxError is caught, so an exception of another type also fails the case.
TEST_P(JsonFaults, NamesTheFaultWithLineAndColumn) {
  try {
    parseJsonText(GetParam().text);
    FAIL() << "parsed: " << GetParam().text;
  } catch (const JsonSyntaxError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, JsonFaults,
    ::testing::Values(
        FaultCase{"", "Expecting value: line 1 column 1 (char 0)"},
        FaultCase{"{", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
        FaultCase{"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
        FaultCase{"{\"a\": 1 \"b\": 2}", "Expecting ',' delimiter: line 1 column 9 (char 8)"},
        FaultCase{"{\"a\": 1,}", "Expecting property name enclosed in double quotes: line 1 column 9 (char 8)"},
        FaultCase{"[1,]", "Expecting value: line 1 column 4 (char 3)"},
        FaultCase{"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
        FaultCase{"{\"a\":1} x", "Extra data: line 1 column 9 (char 8)"},
        FaultCase{"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
        FaultCase{"\"a\x01\"", "Invalid control character at: line 1 column 3 (char 2)"},
        FaultCase{"\"\\q\"", "Invalid \\escape: line 1 column 2 (char 1)"},
        FaultCase{"\"\\u12\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
        FaultCase{"\"\\u12zz\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
        FaultCase{"\"\\u1234", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
        FaultCase{"\"\\ud800\\uzzzz\"", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"},
        FaultCase{"[", "Expecting value: line 1 column 2 (char 1)"},
        FaultCase{"{\"a\": }", "Expecting value: line 1 column 7 (char 6)"},
        FaultCase{"-", "Expecting value: line 1 column 1 (char 0)"},
        FaultCase{"01", "Extra data: line 1 column 2 (char 1)"},
        FaultCase{"1.", "Extra data: line 1 column 2 (char 1)"},
        FaultCase{"nul", "Expecting value: line 1 column 1 (char 0)"},
        FaultCase{"tru", "Expecting value: line 1 column 1 (char 0)"},
        FaultCase{"-Inf", "Expecting value: line 1 column 1 (char 0)"},
        FaultCase{"\n\n  {\"a\" 1}", "Expecting ':' delimiter: line 3 column 8 (char 9)"},
        FaultCase{"{\"\xc3\xa9\": x}", "Expecting value: line 1 column 7 (char 6)"},
        FaultCase{"[1,\n 2,\n x]", "Expecting value: line 3 column 2 (char 9)"},
        FaultCase{"\xef\xbb\xbf{}", "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"},
        FaultCase{"  \n", "Expecting value: line 2 column 1 (char 3)"},
        FaultCase{"[1e5, -", "Expecting value: line 1 column 7 (char 6)"},
        FaultCase{"{\"a\": [1, 2}", "Expecting ',' delimiter: line 1 column 12 (char 11)"},
        // A high surrogate whose pair would end the text is read alone; the next
        // escape then lacks its closing quote.
        FaultCase{"\"\\ud800\\udc00", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"}));

// A repeated name takes the last value (3) but keeps the place of its first appearance, since
// begin() is still "a". NaN and ±Infinity are read as doubles and written back as the same
// literals.
TEST(JsonReader, AcceptsNaNAndInfinityAndKeepsTheLastOfRepeatedMembers) {
  const Json v = parseJsonText("{\"a\": 1, \"b\": NaN, \"a\": 3, \"c\": [Infinity, -Infinity]}");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.begin().key(), "a");
  EXPECT_EQ(v["a"], 3);
  EXPECT_TRUE(std::isnan(v["b"].get<double>()));
  EXPECT_EQ(v["c"][0].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(v["c"][1].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(dumpJsonText(v), "{\n   \"a\": 3,\n   \"b\": NaN,\n   \"c\": [\n      Infinity,\n      -Infinity\n   ]\n}");
}

// For each size, names k0…k(n−1) appear ascending, then again descending with negated values, then
// every even one a third time as "last". The expected result keeps first-appearance order: for
// size 2, k0 is "last" and k1 is −1.
TEST(JsonReader, KeepsOrderAndTheRepeatRuleInObjectsOfEverySize) {
  // Sizes below and above the point where the reader indexes the names; every
  // name given twice more, the repeats in reverse order.
  for (const int size : {1, 2, 15, 16, 17, 40, 3000}) {
    SCOPED_TRACE(size);
    // Built by appending (GCC 12 misreads "literal" + string at -O3).
    std::string text = "{";
    const auto member = [&text](int i, const std::string& value) {
      if (text.size() > 1) text += ", ";
      text += "\"k";
      text += std::to_string(i);
      text += "\": ";
      text += value;
    };
    for (int i = 0; i < size; ++i) member(i, std::to_string(i));
    for (int i = size - 1; i >= 0; --i) member(i, std::to_string(-i));
    for (int i = 0; i < size; i += 2) member(i, "\"last\"");
    // Text is an object of size names, each repeated, so the parsed object must shrink back to
    // size members.
    const Json v = parseJsonText(text + "}");
    ASSERT_EQ(v.size(), static_cast<std::size_t>(size));
    int i = 0;
    for (auto it = v.begin(); it != v.end(); ++it, ++i) {
      EXPECT_EQ(it.key(), std::string("k").append(std::to_string(i)));
      if (i % 2 == 0) {
        EXPECT_EQ(*it, "last");
      } else {
        EXPECT_EQ(*it, -i);
      }
    }
  }
}

TEST(JsonReader, RejectsTextThatIsNoUtf8AsAnEncodingFault) {
  // Bytes that are not valid UTF-8 raise JsonEncodingError, not JsonSyntaxError, even inside an
  // otherwise well-formed string.
  EXPECT_THROW(parseJsonText("{\"a\": \"\xff\"}"), JsonEncodingError);
  EXPECT_THROW(parseJsonText("\"\xed\xa0\x80\""), JsonEncodingError);  // an encoded surrogate
  EXPECT_THROW(parseJsonText("\"\xc0\xaf\""), JsonEncodingError);      // an overlong form
}

TEST(JsonReader, StopsAtAnUnreasonableDepth) {
  // Nesting 5000 levels deep is refused with JsonDepthError while 500 levels parse, so the limit
  // lies between the two.
  EXPECT_THROW(parseJsonText(std::string(5000, '[')), JsonDepthError);
  EXPECT_NO_THROW(parseJsonText(std::string(500, '[') + std::string(500, ']')));
}

TEST(JsonReader, ReadsNumbersOfEveryRange) {
  // 1E400 overflows to Infinity; "1.0" keeps its ".0" as a double; "2.50" shortens to 2.5; integer
  // -0 becomes 0. 12345678901234567890 fits under the unsigned 64-bit maximum, and
  // -9223372036854775808 is the signed 64-bit minimum.
  const Json v = parseJsonText("[1E400, -1e400, 1.0, 12345678901234567890, -9223372036854775808, 2.50, -0]");
  EXPECT_EQ(dumpJsonText(v, -1), "[Infinity, -Infinity, 1.0, 12345678901234567890, -9223372036854775808, 2.5, 0]");
}

// Integers beyond 64 bits keep every digit, from reading to writing.
TEST(JsonReader, KeepsEveryDigitOfIntegersBeyond64Bits) {
  const char* text =
      "[18446744073709551615, 18446744073709551616, -9223372036854775809, "
      "123456789012345678901234567890, -99999999999999999999999999999999999999999]";
  // 18446744073709551615 is the largest unsigned 64-bit value and stays an ordinary unsigned
  // number. The others lie one past that maximum, one below the signed minimum, or further out, so
  // they are big integers written back digit for digit.
  const Json v = parseJsonText(text);
  EXPECT_EQ(dumpJsonText(v, -1), text);
  EXPECT_TRUE(v[0].is_number_unsigned());
  for (std::size_t i = 1; i < v.size(); ++i) {
    EXPECT_TRUE(isBigInteger(v[i])) << i;
    EXPECT_TRUE(isAnyInteger(v[i])) << i;
  }
  EXPECT_EQ(bigIntegerText(v[3]), "123456789012345678901234567890");
  // Equal integers are equal values; others are not.
  EXPECT_EQ(v[1], parseJsonText("18446744073709551616"));
  EXPECT_NE(v[1], parseJsonText("18446744073709551617"));
  EXPECT_NE(v[1], parseJsonText("\"18446744073709551616\""));
  // Numbers with a fraction or an exponent stay doubles, however long.
  EXPECT_EQ(dumpJsonText(parseJsonText("[123456789012345678901234567890.0, 1e30]"), -1), "[1.2345678901234568e+29, 1e+30]");
}

TEST(JsonReader, KeepsLoneSurrogatesThroughARoundTrip) {
  // An unpaired high surrogate, an unpaired low one followed by a letter, and a proper pair all
  // come back as the same escapes.
  const Json v = parseJsonText("[\"\\ud800\", \"\\udc80x\", \"\\ud83d\\ude00\"]");
  EXPECT_EQ(dumpJsonText(v, -1), "[\"\\ud800\", \"\\udc80x\", \"\\ud83d\\ude00\"]");
}

struct FloatCase {
  double value;
  const char* text;
};

class FloatFormat : public ::testing::TestWithParam<FloatCase> {};

// Each case checks the exact text and that reading it back gives the identical double. NaN is
// skipped there, since NaN never compares equal to itself.
TEST_P(FloatFormat, WritesTheShortestDigitsInTheFileLayout) {
  EXPECT_EQ(formatFloat(GetParam().value), GetParam().text);
  if (!std::isnan(GetParam().value)) {
    EXPECT_EQ(parseJsonText(GetParam().text).get<double>(), GetParam().value);
  }
}

// Whole values below 1e16 are written positionally with ".0", while 1e16 and up use an exponent.
// Small values switch to an exponent below 0.0001, and the exponent has at least two digits, as in
// "1e-05".
INSTANTIATE_TEST_SUITE_P(
    Writer, FloatFormat,
    ::testing::Values(FloatCase{1e15, "1000000000000000.0"}, FloatCase{1e16, "1e+16"},
                      FloatCase{1234567890123456.0, "1234567890123456.0"}, FloatCase{1e-5, "1e-05"},
                      FloatCase{0.0001, "0.0001"}, FloatCase{-0.0, "-0.0"}, FloatCase{5e-324, "5e-324"},
                      FloatCase{1e23, "1e+23"}, FloatCase{0.1, "0.1"}, FloatCase{100.0, "100.0"},
                      FloatCase{1.5e300, "1.5e+300"}, FloatCase{123456789.123, "123456789.123"},
                      FloatCase{1e22, "1e+22"}, FloatCase{8.41e21, "8.41e+21"}, FloatCase{2.5e-7, "2.5e-07"},
                      FloatCase{0.30000000000000004, "0.30000000000000004"},
                      FloatCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                      FloatCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                      FloatCase{std::numeric_limits<double>::infinity(), "Infinity"},
                      FloatCase{-std::numeric_limits<double>::infinity(), "-Infinity"}));

TEST(JsonWriter, LaysOutWithIndentThreeAndEscapesToAscii) {
  Json v = Json::object();
  v["a"] = Json::array({1, Json{{"b", Json::array()}}, Json::object()});
  v["\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\x01\"\\/\n\t\b\f\r"] = "x";
  EXPECT_EQ(dumpJsonText(v),
            "{\n"
            "   \"a\": [\n"
            "      1,\n"
            "      {\n"
            "         \"b\": []\n"
            "      },\n"
            "      {}\n"
            "   ],\n"
            "   \"\\u00e9\\u20ac\\ud83d\\ude00\\u007f\\u0001\\\"\\\\/\\n\\t\\b\\f\\r\": \"x\"\n"
            "}");
}

TEST(JsonWriter, WritesBytesThatAreNoUtf8AsEscapedLowSurrogates) {
  EXPECT_EQ(dumpJsonText(Json("a\xff")), "\"a\\udcff\"");
}

TEST(JsonRoundTrip, AFileInTheWritersLayoutReadsAndWritesBackByteForByte) {
  // The text mixes every value kind the KZM file may hold: strings with escapes, NaN, 1e+16,
  // integers past 64 bits, booleans and null. Its members are in no sorted order, so matching byte
  // for byte also shows that member order is kept.
  const std::string text =
      "{\n"
      "   \"timeReferences\": {\n"
      "      \"IEEE 802.1AS-2011_1\": {\n"
      "         \"defaults\": \"/usr/local/hasket/share/Chronel/TimeReferences/tr_gptp.json\",\n"
      "         \"priority\": \"unknown\",\n"
      "         \"protocolConfig\": {\n"
      "            \"interface\": \"eth0\",\n"
      "            \"neighborPropDelayThreshold\": \"800\",\n"
      "            \"logSyncInterval\": -3,\n"
      "            \"ratio\": 0.5,\n"
      "            \"big\": 1e+16,\n"
      "            \"bigger\": 1234567890123456789012345678901234567890,\n"
      "            \"negative\": -18446744073709551617,\n"
      "            \"nan\": NaN,\n"
      "            \"name\": \"caf\\u00e9 \\ud83d\\ude00\",\n"
      "            \"list\": [\n"
      "               true,\n"
      "               false,\n"
      "               null\n"
      "            ]\n"
      "         }\n"
      "      }\n"
      "   },\n"
      "   \"timeKeeper\": {},\n"
      "   \"servo\": {\n"
      "      \"library\": \"/x/libservo.so\"\n"
      "   },\n"
      "   \"disabled\": {}\n"
      "}";
  EXPECT_EQ(dumpJsonText(parseJsonText(text)), text);
}

}  // namespace
}  // namespace scaffin
