// Unit tests of the status query library's insides: attribute extraction, its
// error records, the allocator handed to the manager and the port-state table.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gptp/query/qvtrgptp_api_internal.h"
#include "support/core/status.h"

namespace qvtrgptp {
namespace {

// Owns a status for one test: it starts empty and is cleared on destruction, so a details text is
// released even when an assertion ends the test early. json() turns a status without details into
// "", which the parsing helpers below treat as a missing record.
struct OwnedStatus {
  qverr::Status s = qverr::Status::empty();
  ~OwnedStatus() { qverr::Status::clear(&s); }
  std::string json() const { return s._json ? s._json : ""; }
};

// The message of an error record of this library, or "" when there is none.
std::string messageOf(const OwnedStatus& st) {
  // Parsing without exceptions turns an empty or broken details text into a discarded value, so a
  // lost record yields "" here instead of throwing out of the test.
  auto j = nlohmann::json::parse(st.json(), nullptr, false);
  if (j.is_discarded() || !j.contains("qvtrgptp_api_debug")) return "";
  return j["qvtrgptp_api_debug"].value("message", "");
}
// Returns -1 when the details do not parse or carry no line, a value no case expects, so a missing
// record fails the line comparison instead of matching by chance.
int lineOf(const OwnedStatus& st) {
  auto j = nlohmann::json::parse(st.json(), nullptr, false);
  return j.is_discarded() ? -1 : j.value("line", -1);
}

// One row of the table-driven extraction test. The name also becomes the generated test name, so
// it must be unique and use only letters, digits and underscores.
struct ExtractCase {
  const char* name;
  std::string text;
  size_t length;         // buffer length given
  int32_t code;          // expected status code
  int line;              // expected line (0: success)
  std::string expected;  // decoded text on success, message on failure
};

// 23 characters, so the value needs exactly 24 bytes with its terminator; the exact_size and
// one_byte_short rows depend on that count.
std::string gm23 = "00:1b:21:ff:fe:12:34:56";

// The buffer length counts the raw characters as written, not the decoded ones. For example,
// short_escapes has 8 two-character escapes, so 16 raw characters need 17 bytes, although only 8
// bytes decode. bmp_escapes and surrogate_pair each have 12 raw characters, so they get 13 bytes,
// though they decode to 5 and 4 bytes. The rows also cover these cases: a parse failure anywhere
// counts as not found; a key is matched only at the top level and after decoding; the first
// duplicate wins.
std::vector<ExtractCase> extractCases() {
  return {
      {"exact_size", R"({"gmClockId":")" + gm23 + R"("})", 24, 0, 0, gm23},
      {"one_byte_short", R"({"gmClockId":")" + gm23 + R"("})", 23, kBufferTooSmall, 345,
       "Provided buffer was too small. 24 bytes required"},
      {"zero_length", R"({"gmClockId":""})", 0, kBufferTooSmall, 345,
       "Provided buffer was too small. 1 bytes required"},
      {"empty_string", R"({"gmClockId":""})", 1, 0, 0, ""},
      {"white_space", " \t{ \n\"gmClockId\" :\r \"a\" } ", 2, 0, 0, "a"},
      {"number", R"({"gmClockId":5})", 64, kAttributeError, 331,
       "Value was of type, 3, instead of string"},
      {"null", R"({"gmClockId":null})", 64, kAttributeError, 331,
       "Value was of type, 1, instead of string"},
      {"bool", R"({"gmClockId":true})", 64, kAttributeError, 331,
       "Value was of type, 2, instead of string"},
      {"array", R"({"gmClockId":["a"]})", 64, kAttributeError, 331,
       "Value was of type, 5, instead of string"},
      {"object", R"({"gmClockId":{"a":"b"}})", 64, kAttributeError, 331,
       "Value was of type, 6, instead of string"},
      {"missing", R"({"gmMacAddress":"x"})", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"empty_object", "{}", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"nested_only", R"({"outer":{"gmClockId":"x"}})", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"after_nested", R"({"outer":{"gmClockId":"x"},"gmClockId":"y"})", 64, 0, 0, "y"},
      {"duplicate_first_wins", R"({"gmClockId":"first","gmClockId":"second"})", 64, 0, 0,
       "first"},
      {"escaped_key", R"({"\u0067mClockId":"x"})", 64, 0, 0, "x"},
      {"key_prefix_only", R"({"gmClock":"x"})", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"key_longer", R"({"gmClockIdX":"x"})", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"not_an_object", R"(["gmClockId","x"])", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"not_json", "hello", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"empty_text", "", 64, kAttributeError, 319, "Failed to find a value for the specified key"},
      {"cut_off_value", R"({"gmClockId":"abc)", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"cut_off_before_value", R"({"gmClockId":)", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"broken_member_before", R"({"a" 1,"gmClockId":"x"})", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"del_in_value", "{\"gmClockId\":\"a\x7f\"}", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"control_in_value", "{\"gmClockId\":\"a\x01\"}", 64, kAttributeError, 319,
       "Failed to find a value for the specified key"},
      {"short_escapes", R"({"gmClockId":"\"\\\/\b\f\n\r\t"})", 17, 0, 0, "\"\\/\b\f\n\r\t"},
      {"bmp_escapes", R"({"gmClockId":"\u00e9\u20AC"})", 13, 0, 0, "\xc3\xa9\xe2\x82\xac"},
      {"surrogate_pair", R"({"gmClockId":"\ud83d\ude00"})", 13, 0, 0, "\xf0\x9f\x98\x80"},
      {"lone_high_surrogate", R"({"gmClockId":"\ud83d"})", 64, kAttributeError, 354,
       "Unable to decode string"},
      {"lone_low_surrogate", R"({"gmClockId":"\ude00"})", 64, kAttributeError, 354,
       "Unable to decode string"},
      {"high_surrogate_then_text", R"({"gmClockId":"\ud83dabcdef"})", 64, kAttributeError, 354,
       "Unable to decode string"},
      {"nul_escape_at_end", R"({"gmClockId":"ab\u0000"})", 64, 0, 0, "ab"},
      {"nul_escape_inside", R"({"gmClockId":"ab\u0000c"})", 64, kAttributeError, 354,
       "Unable to decode string"},
      {"raw_utf8_kept", "{\"gmClockId\":\"\xc3\xa9\"}", 3, 0, 0, "\xc3\xa9"},
  };
}

class ExtractTest : public ::testing::TestWithParam<ExtractCase> {};

// Each row runs against a fresh status and a buffer padded with eight '#' bytes past the given
// length.
TEST_P(ExtractTest, GivesValueOrError) {
  const ExtractCase& c = GetParam();
  // A canary after the given length shows that nothing is written beyond it.
  std::vector<char> buffer(c.length + 8, '#');
  OwnedStatus st;
  extractStringAttribute("gmClockId", c.text.c_str(), buffer.data(), c.length, &st.s);
  EXPECT_EQ(st.s._code, c.code);
  // Checks every byte from the given length to the end, on success and on failure alike. ASSERT
  // stops at the first overwritten byte and names it.
  for (size_t i = c.length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
  if (c.code == 0) {
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    // A successful extraction leaves a fresh status without any details text.
    EXPECT_EQ(st.s._json, nullptr);
  } else {
    // The record is printed with a failing comparison, so a wrong line or message shows the whole
    // details object.
    EXPECT_EQ(lineOf(st), c.line) << st.json();
    EXPECT_EQ(messageOf(st), c.expected) << st.json();
  }
}

// The name generator gives each instance its row's name, so a failure names the case rather than
// an index.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractTest, ::testing::ValuesIn(extractCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A NULL text is handled like a text without the member: the not-found code and line, not a crash
// or a separate error.
TEST(ExtractStringAttribute, NullTextIsNotFound) {
  char buf[8];
  OwnedStatus st;
  extractStringAttribute("gmClockId", nullptr, buf, sizeof buf, &st.s);
  EXPECT_EQ(st.s._code, kAttributeError);
  EXPECT_EQ(lineOf(st), 319);
}

// A NULL buffer counts as too small whatever length is passed. The message still names the bytes
// the value needs: "abc" needs 3 + 1 = 4.
TEST(ExtractStringAttribute, NullBufferIsTooSmall) {
  OwnedStatus st;
  extractStringAttribute("gmClockId", R"({"gmClockId":"abc"})", nullptr, 100, &st.s);
  EXPECT_EQ(st.s._code, kBufferTooSmall);
  EXPECT_EQ(messageOf(st), "Provided buffer was too small. 4 bytes required");
}

// An error code of -1, set without details, makes the call return before anything else: the code
// stays and the buffer keeps "keep".
TEST(ExtractStringAttribute, StatusHoldingAnErrorIsLeftAlone) {
  char buf[8] = "keep";
  OwnedStatus st;
  qverr::Status::setCode(&st.s, -1);
  extractStringAttribute("gmClockId", R"({"gmClockId":"x"})", buf, sizeof buf, &st.s);
  EXPECT_EQ(st.s._code, -1);
  EXPECT_STREQ(buf, "keep");
}

// The positive code 7 is a warning. A successful extraction keeps it. A later failure replaces
// both the code and the warning's details, so "other" no longer appears anywhere in the text.
TEST(ExtractStringAttribute, WarningIsKeptOnSuccessAndReplacedByAnError) {
  char buf[8];
  OwnedStatus st;
  qverr::setError(&st.s, 7, "other.cpp", 1, "other");
  extractStringAttribute("gmClockId", R"({"gmClockId":"x"})", buf, sizeof buf, &st.s);
  EXPECT_EQ(st.s._code, 7);
  EXPECT_STREQ(buf, "x");
  extractStringAttribute("gmClockId", R"({"gmClockId":5})", buf, sizeof buf, &st.s);
  EXPECT_EQ(st.s._code, kAttributeError);
  EXPECT_EQ(lineOf(st), 331);
  EXPECT_EQ(st.json().find("other"), std::string::npos) << st.json();
}

// Compares the exact text, so the member order (file, line, component, then the debug object) and
// the absence of spaces are part of the contract.
TEST(RecordError, WritesTheMembersInOrder) {
  OwnedStatus st;
  recordError(&st.s, kAttributeError, 319, "Failed to find a value for the specified key");
  EXPECT_EQ(st.json(),
            R"({"file":"gptp/query/qvtrgptp_api.cpp","line":319,"component":"qvtrgptp_api",)"
            R"("qvtrgptp_api_debug":{"message":"Failed to find a value for the specified key"}})");
}

// The second record is dropped entirely: neither its code nor its message replaces the first
// error.
TEST(RecordError, FirstErrorWins) {
  OwnedStatus st;
  recordError(&st.s, kAttributeError, 319, "first");
  recordError(&st.s, kBufferTooSmall, 345, "second");
  EXPECT_EQ(st.s._code, kAttributeError);
  EXPECT_EQ(messageOf(st), "first");
}

// A callback that gives exactly the capacity asked for, so that a reservation
// that is one byte short shows as a missing record.
bool exactRealloc(qverr::Status* status, uint32_t capacity) {
  // Capacity 0 frees the text and resets the status to having none, and reports success.
  if (capacity == 0) {
    std::free(status->_json);
    status->_json = nullptr;
    status->_capacity = 0;
    return true;
  }
  // A request that fits the current block keeps it unchanged.
  if (capacity <= status->_capacity) return true;
  char* block = static_cast<char*>(std::malloc(capacity));
  // Returning false tells the status that it cannot grow, the path that leaves a code without
  // details.
  if (block == nullptr) return false;
  std::memset(block, 0, capacity);
  // The new block starts as a copy of the existing text, or "{}" when there is none. This assumes
  // the requested capacity exceeds that text's length.
  std::strcpy(block, status->_json != nullptr ? status->_json : "{}");
  // The last byte is made non-NUL, so a writer that does not end its text before it leaves an
  // unterminated record; the assertions below then fail.
  block[capacity - 1] = 'J';
  std::free(status->_json);
  status->_json = block;
  status->_capacity = capacity;
  return true;
}

TEST(RecordError, ReservesTheEscapedLength) {
  // Every character of this message needs an escape: counted raw, the record
  // would not fit the reservation and its details would be lost.
  const std::string message = "\"quoted\" \\path\\ \t\x01";
  // A status that starts with no text and grows only through exactRealloc, so every reservation
  // the library makes is allocated to the byte.
  qverr::Status s{0, 0, &exactRealloc, nullptr};
  recordError(&s, kAttributeError, 160, message.c_str());
  ASSERT_NE(s._json, nullptr);
  auto j = nlohmann::json::parse(s._json, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << s._json;
  EXPECT_EQ(j["qvtrgptp_api_debug"]["message"], message);
  EXPECT_EQ(j["line"], 160);
  // The reservation was exact: text + NUL + sentinel.
  EXPECT_EQ(std::strlen(s._json) + 2, s._capacity);
  qverr::Status::clear(&s);
}

TEST(RecordError, CodeStaysWhenTheStatusCannotHoldDetails) {
  // The callback succeeds only for capacity 0, so every attempt to grow the status fails.
  qverr::Status s{0, 0, [](qverr::Status*, uint32_t c) { return c == 0; }, nullptr};
  recordError(&s, kAttributeError, 319, "x");
  EXPECT_EQ(s._code, kAttributeError);
  EXPECT_EQ(s._json, nullptr);
}

// Growing keeps the contents, size 0 frees and returns NULL, and a NULL block with size 0 is
// accepted.
TEST(ReallocOrFree, ReallocatesAndFrees) {
  void* p = reallocOrFree(nullptr, 16);
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "0123456789abcde", 16);
  p = reallocOrFree(p, 4096);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(static_cast<char*>(p), "0123456789abcde");
  EXPECT_EQ(reallocOrFree(p, 0), nullptr);  // freed: the leak checker would tell
  EXPECT_EQ(reallocOrFree(nullptr, 0), nullptr);
}

// All nine names map to their IEEE 1588 numbers. Case differences, a trailing space, a bare
// suffix, a bare prefix, the empty text and NULL all give 0.
TEST(PortStateTable, HoldsTheNineStates) {
  const std::pair<const char*, int32_t> table[] = {
      {"PTP_INITIALIZING", 1}, {"PTP_FAULTY", 2},       {"PTP_DISABLED", 3},
      {"PTP_LISTENING", 4},    {"PTP_PRE_MASTER", 5},   {"PTP_MASTER", 6},
      {"PTP_PASSIVE", 7},      {"PTP_UNCALIBRATED", 8}, {"PTP_SLAVE", 9},
  };
  for (const auto& [text, state] : table) EXPECT_EQ(portStateFromText(text), state) << text;
  for (const char* other : {"ptp_slave", "PTP_Slave", "PTP_SLAVE ", "SLAVE", "", "PTP_"}) {
    EXPECT_EQ(portStateFromText(other), 0) << other;
  }
  EXPECT_EQ(portStateFromText(nullptr), 0);
}

}  // namespace
}  // namespace qvtrgptp
