// Tests of libqvtrgptp_api.so through its exports, over the manager's RPC client
// library stand-in fed by a state file the test writes.
#include <malloc.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gptp/query/qvtrgptp_api.h"
#include "gptp/query/tests/state_file.h"
#include "support/core/status.h"

namespace qvtrgptp::testing {
namespace {

// Repeated here because this test reaches the library only through its exports. It must equal the
// library's own value.
constexpr int32_t kAttributeError = static_cast<int32_t>(0xBFFA8502u);

// json() gives a null value when there are no details and a discarded value when they do not
// parse. Either one compares unequal to any expected record.
struct OwnedStatus {
  qverr::Status s = qverr::Status::empty();
  ~OwnedStatus() { qverr::Status::clear(&s); }
  nlohmann::json json() const {
    return s._json ? nlohmann::json::parse(s._json, nullptr, false) : nlohmann::json();
  }
  // Gives "" unless the details hold the library's own debug object, so errors passed through from
  // the client library have no message here.
  std::string message() const {
    auto j = json();
    if (!j.is_object() || !j.contains("qvtrgptp_api_debug")) return "";
    return j["qvtrgptp_api_debug"].value("message", "");
  }
};

TEST(QueryApi, VersionIsOne) { EXPECT_EQ(qvtrgptp_getApiVersion(), 1); }

// The metadata holds a 23-character identity and a 17-character MAC, so 24- and 18-byte buffers
// fit exactly. The three calls share one status, and it stays 0.
TEST(QueryApi, ReadsIdentityAndMacFromTheDaemonsMetadata) {
  StateFile file(stateWith(lockedMetadata()));
  OwnedStatus st;
  char id[24];
  char mac[18];
  qvtrgptp_getGmId(kTrId, id, sizeof id, &st.s);
  qvtrgptp_getGmMacAddress(kTrId, mac, sizeof mac, &st.s);
  EXPECT_EQ(st.s._code, 0);
  EXPECT_STREQ(id, "00:1b:21:ff:fe:12:34:56");
  EXPECT_STREQ(mac, "00:1b:21:12:34:56");
  EXPECT_EQ(qvtrgptp_getPortState(kTrId, &st.s), 9);
  EXPECT_EQ(st.s._code, 0);
}

// For each getter, the required size succeeds with a text of required − 1 characters. One byte
// less gives -52019 with the too-small record, and the message names the required size.
TEST(QueryApi, BufferExactlyLargeEnoughAndOneByteShort) {
  StateFile file(stateWith(lockedMetadata()));
  using Fn = void (*)(const char*, char*, size_t, qverr::Status*);
  const struct {
    Fn fn;
    size_t required;
  } cases[] = {{&qvtrgptp_getGmId, 24}, {&qvtrgptp_getGmMacAddress, 18}};
  for (const auto& c : cases) {
    std::vector<char> buf(c.required, '#');
    OwnedStatus ok;
    c.fn(kTrId, buf.data(), c.required, &ok.s);
    EXPECT_EQ(ok.s._code, 0);
    EXPECT_EQ(std::string(buf.data()).size(), c.required - 1);

    std::vector<char> shortBuf(c.required, '#');
    OwnedStatus tooSmall;
    c.fn(kTrId, shortBuf.data(), c.required - 1, &tooSmall.s);
    EXPECT_EQ(tooSmall.s._code, -52019);
    EXPECT_EQ(tooSmall.json()["line"], 345);
    EXPECT_EQ(tooSmall.message(), "Provided buffer was too small. " +
                                      std::to_string(c.required) + " bytes required");
    // Index required − 1 is the first byte past the given length, so it must still hold '#'.
    EXPECT_EQ(shortBuf[c.required - 1], '#');
  }
}

// The value is JSON so that non-string port states such as a number can be injected as well as
// texts.
struct PortStateCase {
  const char* name;
  nlohmann::json value;  // the portState value the daemon reported
  int32_t state;
  int32_t code;
  int line;
  std::string message;
};

class PortStateTest : public ::testing::TestWithParam<PortStateCase> {};

// Only portState differs from the locked metadata, so each row isolates how the text is mapped.
TEST_P(PortStateTest, MapsTheReportedText) {
  const PortStateCase& c = GetParam();
  nlohmann::json metadata = lockedMetadata();
  metadata["portState"] = c.value;
  StateFile file(stateWith(metadata));
  OwnedStatus st;
  EXPECT_EQ(qvtrgptp_getPortState(kTrId, &st.s), c.state);
  EXPECT_EQ(st.s._code, c.code);
  if (c.code != 0) {
    EXPECT_EQ(st.json()["line"], c.line);
    EXPECT_EQ(st.json()["component"], "qvtrgptp_api");
    EXPECT_EQ(st.message(), c.message);
  }
}

// An invalid text gives 3 with a message quoting it; needs_escape checks that the quotes survive
// the record's escaping. PTP_UNCALIBRATED, 16 characters, is the longest valid name and fits the
// 17-byte local buffer; one more character needs 18 bytes and gives -52019 instead of an
// invalid-state error.
INSTANTIATE_TEST_SUITE_P(
    Table, PortStateTest,
    ::testing::Values(
        PortStateCase{"initializing", "PTP_INITIALIZING", 1, 0, 0, ""},
        PortStateCase{"faulty", "PTP_FAULTY", 2, 0, 0, ""},
        PortStateCase{"disabled", "PTP_DISABLED", 3, 0, 0, ""},
        PortStateCase{"listening", "PTP_LISTENING", 4, 0, 0, ""},
        PortStateCase{"pre_master", "PTP_PRE_MASTER", 5, 0, 0, ""},
        PortStateCase{"master", "PTP_MASTER", 6, 0, 0, ""},
        PortStateCase{"passive", "PTP_PASSIVE", 7, 0, 0, ""},
        PortStateCase{"uncalibrated", "PTP_UNCALIBRATED", 8, 0, 0, ""},
        PortStateCase{"slave", "PTP_SLAVE", 9, 0, 0, ""},
        PortStateCase{"lower_case", "ptp_slave", 3, kAttributeError, 160,
                      "Received invalid port state, ptp_slave"},
        PortStateCase{"unknown", "SLAVE", 3, kAttributeError, 160,
                      "Received invalid port state, SLAVE"},
        PortStateCase{"needs_escape", "PTP_\"X\"", 3, kAttributeError, 160,
                      "Received invalid port state, PTP_\"X\""},
        PortStateCase{"seventeen_chars", "PTP_UNCALIBRATEDX", 3, -52019, 345,
                      "Provided buffer was too small. 18 bytes required"},
        PortStateCase{"number", 9, 3, kAttributeError, 331,
                      "Value was of type, 3, instead of string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueryApi, PortStateTextIsDecodedAndItsRawLengthCounts) {
  const struct {
    const char* text;
    int32_t state;
    int32_t code;
    const char* message;
  } cases[] = {
      {R"({"portState":"PTP_\u0053LAVE"})", 9, 0, ""},
      // 16 characters once decoded, but 21 as written: the local buffer holds 17.
      {R"({"portState":"PTP_UNCALIBRATE\u0044"})", 3, -52019,
       "Provided buffer was too small. 22 bytes required"},
      {R"({"portState":"PTP_SLAVE\u0000"})", 9, 0, ""},
      {R"({"portState":"PTP_SLAVE\u0000X"})", 3, kAttributeError, "Unable to decode string"},
  };
  for (const auto& c : cases) {
    // The manager answers with this text verbatim for portState, so escapes reach the library
    // undecoded.
    StateFile file(withRawAttr(stateWith(lockedMetadata()), "portState", c.text));
    OwnedStatus st;
    EXPECT_EQ(qvtrgptp_getPortState(kTrId, &st.s), c.state) << c.text;
    EXPECT_EQ(st.s._code, c.code) << c.text;
    EXPECT_EQ(st.message(), c.message) << c.text;
  }
}

// The state has no MAC member: the not-found record is compared as parsed JSON, and the buffer is
// left as it was.
TEST(QueryApi, MissingAttributeIsNotFound) {
  StateFile file(stateWith({{"gmClockId", "00:1b:21:ff:fe:12:34:56"}}));
  OwnedStatus st;
  char mac[32] = "untouched";
  qvtrgptp_getGmMacAddress(kTrId, mac, sizeof mac, &st.s);
  EXPECT_EQ(st.s._code, kAttributeError);
  EXPECT_EQ(st.json(), nlohmann::json::parse(
                           R"({"file":"gptp/query/qvtrgptp_api.cpp","line":319,)"
                           R"("component":"qvtrgptp_api","qvtrgptp_api_debug":)"
                           R"({"message":"Failed to find a value for the specified key"}})"));
  EXPECT_STREQ(mac, "untouched");
}

// The same extraction rules hold through the export: the first duplicate wins, an escaped key
// matches, a nested key is not found, a lone surrogate fails to decode, and cut-off or non-JSON
// answers count as not found.
TEST(QueryApi, VerbatimAnswersOfTheManager) {
  const struct {
    const char* text;
    int32_t code;
    int line;
    const char* value;
  } cases[] = {
      {R"({"gmClockId":"a","gmClockId":"b"})", 0, 0, "a"},
      {R"({"\u0067mClockId":"escaped key"})", 0, 0, "escaped key"},
      {R"({"x":{"gmClockId":"nested"}})", kAttributeError, 319, ""},
      {R"({"gmClockId":"\ud83d\ude00"})", 0, 0, "\xf0\x9f\x98\x80"},
      {R"({"gmClockId":"\ud83d"})", kAttributeError, 354, ""},
      {R"({"gmClockId":)", kAttributeError, 319, ""},
      {"not json at all", kAttributeError, 319, ""},
      {"", kAttributeError, 319, ""},
  };
  for (const auto& c : cases) {
    StateFile file(withRawAttr(stateWith(lockedMetadata()), "gmClockId", c.text));
    OwnedStatus st;
    char buf[64] = {};
    qvtrgptp_getGmId(kTrId, buf, sizeof buf, &st.s);
    EXPECT_EQ(st.s._code, c.code) << c.text;
    if (c.code == 0) {
      EXPECT_STREQ(buf, c.value) << c.text;
    } else {
      EXPECT_EQ(st.json()["line"], c.line) << c.text;
    }
  }
}

// The client library's code and details pass through unchanged, not wrapped in this library's
// record, and nothing is written to the buffer. The port state then returns 3 with the same code.
TEST(QueryApi, FailingClientLibraryPassesItsErrorOn) {
  const std::string details = R"({"file":"rpc.cpp","line":12,"component":"qvkzm_rpc"})";
  StateFile file(
      withFailure(stateWith(lockedMetadata()), "qvkzmrpcc_getTrAttrJson", -52024, details));
  OwnedStatus st;
  char buf[32] = "untouched";
  qvtrgptp_getGmId(kTrId, buf, sizeof buf, &st.s);
  EXPECT_EQ(st.s._code, -52024);
  EXPECT_EQ(st.json(), nlohmann::json::parse(details));
  EXPECT_STREQ(buf, "untouched");

  OwnedStatus port;
  EXPECT_EQ(qvtrgptp_getPortState(kTrId, &port.s), 3);
  EXPECT_EQ(port.s._code, -52024);
}

// Bytes the C library's allocator has handed out and not got back (0 where a
// sanitizer replaces the allocator; its leak checker watches there instead).
long long bytesInUse() { return static_cast<long long>(mallinfo2().uordblks); }

// The failing client library still hands back a 24-byte text: {"gmClockId":"partial"} is 23
// characters plus NUL. 200 rounds of two calls would leak 9,600 bytes if it were kept, so a growth
// of under 2048 bytes leaves room only for allocator noise.
TEST(QueryApi, TextTheFailingLibraryMadeIsFreed) {
  StateFile file(withFailure(stateWith(lockedMetadata()), "qvkzmrpcc_getTrAttrJson", -52003, "",
                             R"({"gmClockId":"partial"})"));
  const auto askBoth = [] {
    OwnedStatus st;
    char buf[32] = "untouched";
    qvtrgptp_getGmId(kTrId, buf, sizeof buf, &st.s);
    EXPECT_EQ(st.s._code, -52003);
    EXPECT_STREQ(buf, "untouched");
    OwnedStatus port;
    EXPECT_EQ(qvtrgptp_getPortState(kTrId, &port.s), 3);
    EXPECT_EQ(port.s._code, -52003);
  };
  // The warm-up call comes before the baseline, so allocations the libraries keep for good are not
  // counted as leaks.
  askBoth();  // first use: whatever the libraries keep for good
  const long long before = bytesInUse();
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) askBoth();
  // Two texts of 24 bytes a round would leave more than 9,000 bytes behind.
  EXPECT_LT(bytesInUse() - before, 2048);
}

// The positive code 42 is a warning: the value is still read, and the code survives both calls.
TEST(QueryApi, WarningOfTheClientLibraryIsKept) {
  StateFile file(withFailure(stateWith(lockedMetadata()), "qvkzmrpcc_getTrAttrJson", 42));
  OwnedStatus st;
  char buf[32];
  qvtrgptp_getGmId(kTrId, buf, sizeof buf, &st.s);
  EXPECT_EQ(st.s._code, 42);
  EXPECT_STREQ(buf, "00:1b:21:ff:fe:12:34:56");
  EXPECT_EQ(qvtrgptp_getPortState(kTrId, &st.s), 9);
  EXPECT_EQ(st.s._code, 42);
}

// A caller's error makes all three calls return at once: the port state is 3, the code and details
// text are unchanged, the buffer is untouched, and the call log stays empty.
TEST(QueryApi, StatusHoldingAnErrorReturnsAtOnce) {
  StateFile file(stateWith(lockedMetadata()));
  CallLog log;
  OwnedStatus st;
  qverr::setError(&st.s, -7, "caller.cpp", 3, "caller");
  const std::string before = st.s._json;
  char buf[32] = "untouched";
  EXPECT_EQ(qvtrgptp_getPortState(kTrId, &st.s), 3);
  qvtrgptp_getGmId(kTrId, buf, sizeof buf, &st.s);
  qvtrgptp_getGmMacAddress(kTrId, buf, sizeof buf, &st.s);
  EXPECT_EQ(st.s._code, -7);
  EXPECT_EQ(std::string(st.s._json), before);
  EXPECT_STREQ(buf, "untouched");
  // The manager was not asked at all.
  EXPECT_EQ(log.calls(), std::vector<std::string>{});
}

// Each getter makes exactly one request, for its own attribute, in call order.
TEST(QueryApi, AsksTheManagerOnceForTheAttribute) {
  StateFile file(stateWith(lockedMetadata()));
  CallLog log;
  OwnedStatus st;
  char buf[32];
  qvtrgptp_getGmId(kTrId, buf, sizeof buf, &st.s);
  qvtrgptp_getGmMacAddress(kTrId, buf, sizeof buf, &st.s);
  EXPECT_EQ(qvtrgptp_getPortState(kTrId, &st.s), 9);
  EXPECT_EQ(st.s._code, 0);
  // Each call asks for its own attribute, with a text pointer that is NULL.
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"qvkzmrpcc_getTrAttrJson gmClockId",
                                                   "qvkzmrpcc_getTrAttrJson gmMacAddress",
                                                   "qvkzmrpcc_getTrAttrJson portState"}));
}

// Without a status, nothing is asked or written, and the port state comes back as 3.
TEST(QueryApi, MissingStatusDoesNothing) {
  StateFile file(stateWith(lockedMetadata()));
  CallLog log;
  char buf[32] = "untouched";
  qvtrgptp_getGmId(kTrId, buf, sizeof buf, nullptr);
  qvtrgptp_getGmMacAddress(kTrId, buf, sizeof buf, nullptr);
  EXPECT_EQ(qvtrgptp_getPortState(kTrId, nullptr), 3);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(log.calls(), std::vector<std::string>{});
}

// The client library's codes pass through: -52006 for an unknown time reference, and -52024 once
// the state file is unreadable.
TEST(QueryApi, UnknownTimeReferenceAndUnreachableManager) {
  {
    StateFile file(stateWith(lockedMetadata()));
    OwnedStatus st;
    EXPECT_EQ(qvtrgptp_getPortState("IEEE 802.1AS-2011_9", &st.s), 3);
    EXPECT_EQ(st.s._code, -52006);
  }
  {
    StateFile file(stateWith(lockedMetadata()));
    // Overwrites the state file with text that does not parse as JSON, after the fixture has
    // written it.
    file.writeText("{ not json");
    OwnedStatus st;
    EXPECT_EQ(qvtrgptp_getPortState(kTrId, &st.s), 3);
    EXPECT_EQ(st.s._code, -52024);
  }
}

}  // namespace
}  // namespace qvtrgptp::testing
