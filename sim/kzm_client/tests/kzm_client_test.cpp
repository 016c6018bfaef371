// Tests of the manager client-library stand-ins: their answers from the state
// file, their test controls, and that they allocate only through the caller's
// allocator.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gptp/query/qvkzm_client.h"
#include "gptp/query/tests/state_file.h"
#include "support/core/status.h"

namespace {

using namespace qvtrgptp::testing;

// Tests the attribute query and the two client API calls against state files written by StateFile.
// They check the returned texts, status codes, injected failures and the call log, and that every
// returned text comes from the caller's allocator. OwnedStatus clears its status when it goes out
// of scope, so an error description never outlives a test. countingAlloc behaves like realloc,
// frees on size 0 and tracks the blocks it has live. ask() wraps one query and frees the text
// through that same allocator.
struct OwnedStatus {
  qverr::Status s = qverr::Status::empty();
  ~OwnedStatus() { qverr::Status::clear(&s); }
};

// An allocator that remembers the blocks it handed out.
std::set<void*> gBlocks;
// Reset by ask() before each query. gAllocCallsOfLastAsk keeps the count of the query alone,
// because ask's own freeing call would otherwise add one.
int gAllocCalls = 0;
int gAllocCallsOfLastAsk = 0;
void* countingAlloc(void* old, size_t size) {
  ++gAllocCalls;
  // The old pointer is erased first, so gBlocks stays exact when realloc moves or frees the block.
  gBlocks.erase(old);
  if (size == 0) {
    std::free(old);
    return nullptr;
  }
  void* p = std::realloc(old, size);
  if (p != nullptr) gBlocks.insert(p);
  return p;
}

// Asks for one attribute; returns the text (freed here) and the status code.
std::pair<std::string, int32_t> ask(const char* attribute, const char* trId = kTrId) {
  gAllocCalls = 0;
  OwnedStatus st;
  char* text = nullptr;
  qvkzmrpcc_getTrAttrJson(trId, attribute, &countingAlloc, &text, &st.s);
  gAllocCallsOfLastAsk = gAllocCalls;
  std::string out;
  if (text != nullptr) {
    // A text from malloc or new would be missing from gBlocks and fail here.
    EXPECT_EQ(gBlocks.count(text), 1u) << "text not made by the caller's allocator";
    out = text;
    countingAlloc(text, 0);
  }
  return {out, st.s._code};
}

TEST(RpcStandIn, AnswersTheAttributeFromTheMetadata) {
  StateFile file(stateWith(lockedMetadata()));
  auto [text, code] = ask("gmClockId");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json({{"gmClockId", "00:1b:21:ff:fe:12:34:56"}}));
  // A single allocation shows the answer is handed out once, with no growing or reallocating.
  EXPECT_EQ(gAllocCallsOfLastAsk, 1);
}

TEST(RpcStandIn, AbsentAttributeGivesAnEmptyObject) {
  StateFile file(stateWith({{"portState", "PTP_SLAVE"}}));
  auto [text, code] = ask("gmClockId");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, "{}");
}

TEST(RpcStandIn, VerbatimAnswer) {
  // Duplicate keys and an unclosed brace. The text must come back byte for byte, which holds only
  // because the raw answer is never parsed.
  const std::string raw = R"({"gmClockId":"a", "gmClockId":"b"  )";
  StateFile file(withRawAttr(stateWith(lockedMetadata()), "gmClockId", raw));
  EXPECT_EQ(ask("gmClockId"), std::make_pair(raw, 0));
  // Other attributes still come from the metadata.
  EXPECT_EQ(ask("portState").first, R"({"portState":"PTP_SLAVE"})");
}

TEST(RpcStandIn, InjectedFailureMayHandOutAText) {
  StateFile file(withFailure(stateWith(lockedMetadata()), "qvkzmrpcc_getTrAttrJson", -52003, "",
                             "left over"));
  // -52003 is negative, so the call returns after handing out the failure text, and no metadata
  // answer replaces it.
  EXPECT_EQ(ask("gmClockId"), std::make_pair(std::string("left over"), -52003));
}

TEST(RpcStandIn, UnknownIdAndUnreachableManager) {
  {
    StateFile file(stateWith(lockedMetadata()));
    EXPECT_EQ(ask("gmClockId", "other").second, -52006);
  }
  {
    StateFile file(stateWith(lockedMetadata()));
    ::setenv(kzmclient::kStateEnv, "/nonexistent/kzm_state.json", 1);
    EXPECT_EQ(ask("gmClockId").second, -52024);
  }
}

TEST(RpcStandIn, StatusHoldingAnErrorIsLeftAlone) {
  StateFile file(stateWith(lockedMetadata()));
  OwnedStatus st;
  qverr::Status::setCode(&st.s, -9);
  char* text = nullptr;
  gAllocCalls = 0;
  qvkzmrpcc_getTrAttrJson(kTrId, "gmClockId", &countingAlloc, &text, &st.s);
  EXPECT_EQ(text, nullptr);
  // Zero allocator calls show that the early return comes before any allocation.
  EXPECT_EQ(gAllocCalls, 0);
  EXPECT_EQ(st.s._code, -9);
}

TEST(StandIns, CallLogNamesEveryCallOnEntry) {
  StateFile file(stateWith(lockedMetadata(), kTrId, 3));
  CallLog log;
  OwnedStatus st;
  char* text = nullptr;
  qvkzmrpcc_getTrAttrJson(kTrId, "portState", &countingAlloc, &text, &st.s);
  ASSERT_NE(text, nullptr);
  // A second call with the text still set is marked.
  qvkzmrpcc_getTrAttrJson(kTrId, "gmClockId", &countingAlloc, &text, &st.s);
  countingAlloc(text, 0);
  char buf[100];
  qvkzmclientapi_getSelectedTrId(buf, sizeof buf, &st.s);
  int64_t offset = 0;
  // Logged also when the status already holds an error (and nothing else happens).
  OwnedStatus failed;
  qverr::Status::setCode(&failed.s, -1);
  qvkzmclientapi_getSelectedTrOffsetNanos(&offset, &failed.s);
  EXPECT_EQ(offset, 0);
  // The getSelectedTrId entry records the buffer size (100). The offset call is logged even though
  // its status held -1, and it leaves offset untouched.
  EXPECT_EQ(log.calls(), (std::vector<std::string>{
                             "qvkzmrpcc_getTrAttrJson portState",
                             "qvkzmrpcc_getTrAttrJson gmClockId text-on-entry",
                             "qvkzmclientapi_getSelectedTrId 100",
                             "qvkzmclientapi_getSelectedTrOffsetNanos"}));
  log.reset();
  EXPECT_EQ(log.calls(), std::vector<std::string>{});
}

TEST(ClientApiStandIn, SelectedIdAndOffset) {
  StateFile file(stateWith(lockedMetadata(), kTrId, -42));
  OwnedStatus st;
  char buf[256];
  EXPECT_TRUE(qvkzmclientapi_getSelectedTrId(buf, sizeof buf, &st.s));
  EXPECT_STREQ(buf, kTrId);
  char small[5];
  // A 5-byte buffer keeps four characters and a NUL, so the id is cut to "IEEE" and the call still
  // reports true.
  EXPECT_TRUE(qvkzmclientapi_getSelectedTrId(small, sizeof small, &st.s));
  EXPECT_STREQ(small, "IEEE");
  int64_t offset = 0;
  qvkzmclientapi_getSelectedTrOffsetNanos(&offset, &st.s);
  EXPECT_EQ(offset, -42);
  EXPECT_EQ(st.s._code, 0);
}

TEST(ClientApiStandIn, NothingSelected) {
  StateFile file(stateWith(lockedMetadata(), ""));
  OwnedStatus st;
  char buf[256] = "x";
  EXPECT_FALSE(qvkzmclientapi_getSelectedTrId(buf, sizeof buf, &st.s));
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(st.s._code, 0);
}

TEST(ClientApiStandIn, UnterminatedIdFillsTheBuffer) {
  nlohmann::json state = stateWith(lockedMetadata(), "abc");
  state["test"]["unterminatedSelectedTrId"] = true;
  StateFile file(state);
  OwnedStatus st;
  char buf[8];
  EXPECT_TRUE(qvkzmclientapi_getSelectedTrId(buf, sizeof buf, &st.s));
  // With unterminatedSelectedTrId set, the id repeats to fill all 8 bytes with no NUL. The buffer
  // is therefore read by its size, not as a C string.
  EXPECT_EQ(std::string(buf, sizeof buf), "abcabcab");
}

TEST(ClientApiStandIn, InjectedFailures) {
  StateFile file(withFailure(withFailure(stateWith(lockedMetadata(), kTrId, 1),
                                         "qvkzmclientapi_getSelectedTrId", -52024),
                             "qvkzmclientapi_getSelectedTrOffsetNanos", -52003,
                             R"({"component":"x"})"));
  OwnedStatus st;
  char buf[256];
  EXPECT_FALSE(qvkzmclientapi_getSelectedTrId(buf, sizeof buf, &st.s));
  EXPECT_EQ(st.s._code, -52024);
  ASSERT_NE(st.s._json, nullptr);
  // A failure without its own text gets a description naming qvkzm_clientapi. One with text,
  // below, keeps that text verbatim in _json and leaves offset at 5.
  EXPECT_EQ(nlohmann::json::parse(st.s._json)["component"], "qvkzm_clientapi");

  OwnedStatus st2;
  int64_t offset = 5;
  qvkzmclientapi_getSelectedTrOffsetNanos(&offset, &st2.s);
  EXPECT_EQ(st2.s._code, -52003);
  EXPECT_EQ(offset, 5);
  EXPECT_STREQ(st2.s._json, R"({"component":"x"})");
}

}  // namespace
