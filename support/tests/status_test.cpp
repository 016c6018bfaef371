// Tests of the status records: precedence, tStatus details, the qverr::Status JSON
// buffer, and the exceptions that carry a status.
#include "support/core/status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "support/core/tersa.h"

using nQVOSTRAS100::tStatus;
using qverr::Status;

namespace {

// Owns a qverr::Status with the default callback for one test.
struct OwnedStatus {
  // Starts with code 0 and no buffer. The default callback allocates on the first setJson or
  // reserveJson, and the destructor's clear releases it, so a test that stops at a failed ASSERT
  // still frees its buffer.
  Status s = Status::empty();
  OwnedStatus() = default;
  // Copying is refused because a copy would hold the same _json pointer, and both destructors
  // would then clear it.
  OwnedStatus(const OwnedStatus&) = delete;
  ~OwnedStatus() { Status::clear(&s); }
  Status* operator->() { return &s; }
  Status* get() { return &s; }
  // Returns a marker text when there is no buffer, so that a comparison fails readably instead of
  // building a std::string from a null pointer.
  std::string json() const { return s._json != nullptr ? s._json : "<none>"; }
};

// Checks the tersa buffer invariant of a status buffer: text, NUL, zeros, 'J'.
void expectBufferFormat(const Status& s) {
  ASSERT_NE(s._json, nullptr);
  // strnlen is bounded by the capacity, so a buffer with no NUL is not read past its end.
  size_t len = strnlen(s._json, s._capacity);
  // Text, its NUL and the final marker byte must all fit. With capacity 512 and "{}" (len 2), the
  // zeros run from index 2 to 510 and 'J' sits at 511.
  ASSERT_LT(len + 1, s._capacity);
  for (size_t i = len; i + 1 < s._capacity; ++i) ASSERT_EQ(s._json[i], '\0') << i;
  EXPECT_EQ(s._json[s._capacity - 1], 'J');
}

}  // namespace

// ---------------------------------------------------------------------------
// Precedence: one table for both records.

struct PrecedenceCase {
  // Code the record holds before the second setCode call.
  intptr_t held;
  // Code offered to the record second.
  intptr_t next;
  // Whether setCode accepts the offered code, which is also its return value.
  bool taken;
};

// Parameterised so that one precedence table drives both tStatus and qverr::Status.
class Precedence : public ::testing::TestWithParam<PrecedenceCase> {};

// Sets held, then offers next, and checks the return value and the resulting code against the
// table.
TEST_P(Precedence, TStatusFollowsTheRule) {
  const PrecedenceCase c = GetParam();
  tStatus s;
  s.setCode(c.held, "first", "first.cpp", 1);
  EXPECT_EQ(s.setCode(c.next, "second", "second.cpp", 2), c.taken);
  EXPECT_EQ(s.code, c.taken ? c.next : c.held);
  // Holding 0 and refusing next means that neither call stored anything, so the details must still
  // be the empty ones of a new record.
  if (c.held != 0 || c.taken) {
    // The details always describe the code that is held.
    EXPECT_STREQ(s.component, c.taken ? "second" : "first");
    EXPECT_STREQ(s.file, c.taken ? "second.cpp" : "first.cpp");
    EXPECT_EQ(s.line, c.taken ? 2u : 1u);
  } else {
    // The first setCode with code 0 was refused, so its "first" details were not written either.
    EXPECT_STREQ(s.component, "");
    EXPECT_EQ(s.line, 0u);
  }
}

// qverr::Status carries no component, file or line, so only the code is compared. The table's
// codes fit int32_t, so the casts keep their values.
TEST_P(Precedence, QverrStatusFollowsTheRule) {
  const PrecedenceCase c = GetParam();
  OwnedStatus s;
  Status::setCode(s.get(), static_cast<int32_t>(c.held));
  EXPECT_EQ(Status::setCode(s.get(), static_cast<int32_t>(c.next)), c.taken);
  EXPECT_EQ(s->_code, c.taken ? c.next : c.held);
}

// Taken together, the rows say that 0 is not accepted, any code is accepted on an empty record, an
// error replaces a warning, and otherwise the first code stays.
INSTANTIATE_TEST_SUITE_P(Table, Precedence,
                         ::testing::Values(PrecedenceCase{0, 0, false},    // 0 on empty
                                           PrecedenceCase{5, 0, false},    // 0 on warning
                                           PrecedenceCase{-5, 0, false},   // 0 on error
                                           PrecedenceCase{0, 7, true},     // warning on empty
                                           PrecedenceCase{0, -7, true},    // error on empty
                                           PrecedenceCase{5, -7, true},    // error replaces warning
                                           PrecedenceCase{-5, -7, false},  // first error wins
                                           PrecedenceCase{5, 7, false},    // first warning stays
                                           PrecedenceCase{-5, 7, false}));  // warning never replaces error

// ---------------------------------------------------------------------------
// tStatus

TEST(TStatus, NewRecordIsFullSizeAndEmpty) {
  tStatus s;
  // The 64-bit Linux layout, and the 32-bit layout of the Windows build.
  EXPECT_EQ(s.structSize, sizeof(void*) == 8 ? 216u : 164u);
  EXPECT_EQ(s.code, 0);
  EXPECT_STREQ(s.component, "");
  EXPECT_STREQ(s.file, "");
  EXPECT_EQ(s.line, 0u);
  EXPECT_EQ(s.extension[0], 0u);
}

TEST(TStatus, LongComponentKeepsNineCharacters) {
  tStatus s;
  // Twelve characters offered, and nine are kept: "abcdefghijkl" becomes "abcdefghi".
  ASSERT_TRUE(s.setCode(-1, "abcdefghijkl", "f", 3));
  EXPECT_STREQ(s.component, "abcdefghi");
  // Index 9 is the terminator, so the component field holds at least ten bytes.
  EXPECT_EQ(s.component[9], '\0');
}

TEST(TStatus, FilePathRules) {
  struct Case {
    size_t length;
    std::string expected(const std::string& path) const {
      // Paths of up to 100 characters are kept whole.
      if (path.size() <= 100) return path;
      // Longer paths keep their first 49 and last 49 characters joined by "..". A 150-character
      // path gives 49 + 2 + 49 = 100 characters.
      return path.substr(0, 49) + ".." + path.substr(path.size() - 49);
    }
  };
  // Lengths on both sides of the 100-character limit, plus the empty path and one far over it.
  for (size_t length : {0u, 1u, 99u, 100u, 101u, 150u, 1000u}) {
    std::string path;
    // Cycling letters make head and tail differ, so a cut taken at the wrong place would not
    // match.
    for (size_t i = 0; i < length; ++i) path.push_back(static_cast<char>('a' + i % 26));
    tStatus s;
    ASSERT_TRUE(s.setCode(-1, "c", path.c_str(), 1));
    EXPECT_EQ(std::string(s.file), Case{length}.expected(path)) << length;
    // Index 100 is always the terminator, so the file field holds at least 101 bytes.
    EXPECT_EQ(s.file[100], '\0');
    EXPECT_LE(strlen(s.file), 100u);
  }
}

TEST(TStatus, NullTextsCountAsEmpty) {
  tStatus s;
  // Null component and file are stored as empty texts, while the line is still kept.
  ASSERT_TRUE(s.setCode(-1, nullptr, nullptr, 4));
  EXPECT_STREQ(s.component, "");
  EXPECT_STREQ(s.file, "");
  EXPECT_EQ(s.line, 4u);
}

TEST(TStatus, SetCodeClearsExtensionList) {
  tStatus s;
  // Both words are set, but only word 0 is checked: the list ends at the first zero word, so
  // zeroing word 0 empties it.
  s.extension[0] = 7;
  s.extension[1] = 8;
  ASSERT_TRUE(s.setCode(1, "c", "f", 1));
  EXPECT_EQ(s.extension[0], 0u);
}

TEST(TStatus, SmallRecordKeepsItsCodeOnly) {
  // A record as an older caller builds it: only structSize and code are its own.
  unsigned char raw[sizeof(tStatus)];
  memset(raw, 0xAB, sizeof raw);
  auto* s = reinterpret_cast<tStatus*>(raw);
  // A structSize of 16 marks a record whose own fields end at byte 16. setCode writes the code and
  // nothing beyond it.
  s->structSize = 16;
  s->code = 0;
  EXPECT_TRUE(s->setCode(-52000, "component", "file", 10));
  EXPECT_EQ(s->code, -52000);
  // Every byte after the first 16 still holds the fill pattern, so no detail was written.
  for (size_t i = 16; i < sizeof raw; ++i) ASSERT_EQ(raw[i], 0xAB) << i;
}

TEST(TStatus, MergeFromSmallRecordPassesEmptyDetails) {
  unsigned char raw[sizeof(tStatus)];
  memset(raw, 0xAB, sizeof raw);
  auto* small = reinterpret_cast<tStatus*>(raw);
  small->structSize = 16;
  small->code = -3;
  tStatus s;
  // Makes the expected zero explicit: a word copied from the 0xAB fill would show up as non-zero.
  s.extension[0] = 0;
  // From a small record only the code is read. The details count as empty, and no extension words
  // are read from the 0xAB bytes.
  EXPECT_TRUE(s.merge(*small));
  EXPECT_EQ(s.code, -3);
  EXPECT_STREQ(s.component, "");
  EXPECT_STREQ(s.file, "");
  EXPECT_EQ(s.line, 0u);
  EXPECT_EQ(s.extension[0], 0u);  // not copied from a small record
}

TEST(TStatus, MergeCopiesDetailsAndExtensionUpToTheZeroWord) {
  tStatus other;
  other.setCode(-9, "comp", "other.cpp", 77);
  other.extension[0] = 11;
  other.extension[1] = 12;
  other.extension[2] = 0;
  other.extension[3] = 13;
  tStatus s;
  s.extension[3] = 99;
  // Extension words are copied up to and including the first zero word (index 2), so word 3 keeps
  // the target's 99.
  EXPECT_TRUE(s.merge(other));
  EXPECT_EQ(s.code, -9);
  EXPECT_STREQ(s.component, "comp");
  EXPECT_STREQ(s.file, "other.cpp");
  EXPECT_EQ(s.line, 77u);
  EXPECT_EQ(s.extension[0], 11u);
  EXPECT_EQ(s.extension[1], 12u);
  EXPECT_EQ(s.extension[2], 0u);
  EXPECT_EQ(s.extension[3], 99u);  // beyond the zero word: untouched
}

TEST(TStatus, MergeCopiesAllTenWordsWhenNoneIsZero) {
  tStatus other;
  other.setCode(-9, "c", "f", 1);
  // No zero among all ten words, so merge copies all ten and stops at the end of the array.
  for (size_t i = 0; i < 10; ++i) other.extension[i] = i + 1;
  tStatus s;
  EXPECT_TRUE(s.merge(other));
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(s.extension[i], i + 1);
}

TEST(TStatus, MergeThatChangesNothingCopiesNoExtension) {
  tStatus other;
  other.setCode(-9, "c", "f", 1);
  other.extension[0] = 5;
  tStatus s;
  s.setCode(-1, "mine", "mine.cpp", 2);
  // The target already holds error -1, so the first error wins: the merge returns false and
  // neither details nor extension are copied.
  EXPECT_FALSE(s.merge(other));
  EXPECT_EQ(s.code, -1);
  EXPECT_STREQ(s.component, "mine");
  EXPECT_EQ(s.extension[0], 0u);
}

TEST(TStatus, MergeWithItselfChangesNothing) {
  tStatus s;
  s.setCode(3, "c", "f", 1);
  // Warning 3 offered on warning 3 is not taken, since the first warning stays.
  EXPECT_FALSE(s.merge(s));
  EXPECT_EQ(s.code, 3);
}

// ---------------------------------------------------------------------------
// qverr::Status buffer

TEST(QverrStatus, SetCodeNeverCreatesABuffer) {
  OwnedStatus s;
  // Taking a code does not allocate: the JSON buffer stays absent until text is set.
  EXPECT_TRUE(Status::setCode(s.get(), -1));
  EXPECT_EQ(s->_json, nullptr);
  EXPECT_EQ(s->_capacity, 0u);
}

TEST(QverrStatus, SetCodeResetsTheTextOnlyWhenTaken) {
  OwnedStatus s;
  ASSERT_NE(Status::setJson(s.get(), R"({"a":1})"), nullptr);
  // Code 0 is not taken, so the text stays as it is.
  EXPECT_FALSE(Status::setCode(s.get(), 0));
  EXPECT_EQ(s.json(), R"({"a":1})");
  // Warning 4 on an empty code is taken, and taking a code resets the text to "{}".
  EXPECT_TRUE(Status::setCode(s.get(), 4));
  EXPECT_EQ(s.json(), "{}");
  expectBufferFormat(s.s);
  ASSERT_NE(Status::setJson(s.get(), R"({"b":2})"), nullptr);
  // Warning 5 on warning 4 is not taken, so the text set after the reset stays.
  EXPECT_FALSE(Status::setCode(s.get(), 5));
  EXPECT_EQ(s.json(), R"({"b":2})");
}

TEST(QverrStatus, DefaultReallocSizes) {
  struct Case {
    uint32_t request;
    bool ok;
    uint32_t capacity;
  };
  // The capacity is a power of two of at least 512, rounded up: 513 gives 1024 and 0x20001 gives
  // 0x40000. Requests of 0x80000000 and above are refused.
  for (Case c : {Case{1, true, 512}, Case{512, true, 512}, Case{513, true, 1024}, Case{1024, true, 1024},
                 Case{1025, true, 2048}, Case{0x20001u, true, 0x40000u},
                 Case{0x80000000u, false, 0}, Case{0xFFFFFFFFu, false, 0}}) {
    Status s = Status::empty();
    // A refused request leaves the record without a buffer and with capacity 0.
    EXPECT_EQ(Status::defaultReallocJson(&s, c.request), c.ok) << c.request;
    EXPECT_EQ(s._capacity, c.capacity) << c.request;
    if (c.ok) {
      // A newly allocated buffer is initialised to the empty object "{}".
      EXPECT_EQ(std::string(s._json), "{}");
      expectBufferFormat(s);
    }
    // clear releases the buffer through the callback and zeroes both fields.
    Status::clear(&s);
    EXPECT_EQ(s._json, nullptr);
    EXPECT_EQ(s._capacity, 0u);
  }
}

TEST(QverrStatus, DefaultReallocNeverShrinksAndKeepsTheText) {
  OwnedStatus s;
  // 600 rounds up to 1024.
  ASSERT_TRUE(Status::defaultReallocJson(s.get(), 600));
  ASSERT_EQ(s->_capacity, 1024u);
  ASSERT_NE(Status::setJson(s.get(), R"({"k":"v"})"), nullptr);
  char* before = s->_json;
  // Smaller or equal requests keep the same pointer and capacity.
  EXPECT_TRUE(Status::defaultReallocJson(s.get(), 100));
  EXPECT_EQ(s->_json, before);
  EXPECT_EQ(s->_capacity, 1024u);
  EXPECT_TRUE(Status::defaultReallocJson(s.get(), 1024));
  EXPECT_EQ(s->_json, before);
  // 1500 rounds up to 2048. The text survives the move to the larger buffer.
  EXPECT_TRUE(Status::defaultReallocJson(s.get(), 1500));
  EXPECT_EQ(s->_capacity, 2048u);
  EXPECT_EQ(s.json(), R"({"k":"v"})");
  expectBufferFormat(s.s);
}

TEST(QverrStatus, SetJsonReplacesTheText) {
  OwnedStatus s;
  // setJson returns the position of the closing bracket, which is the insertion point for further
  // members.
  char* end = Status::setJson(s.get(), R"({"a":[1,2]})");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(*end, '}');
  EXPECT_EQ(end, s->_json + strlen(s->_json) - 1);
  // A short text fits in the smallest capacity, 512.
  EXPECT_EQ(s->_capacity, 512u);
  expectBufferFormat(s.s);
  end = Status::setJson(s.get(), "[]");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(s.json(), "[]");
  EXPECT_EQ(*end, ']');
}

TEST(QverrStatus, SetJsonStoresAnEmptyObjectForTextsThatAreNoObjectOrArray) {
  // NULL, the empty text and texts that are not a JSON object or array must never
  // leave a non-JSON text or return a position before the buffer.
  for (const char* text : {static_cast<const char*>(nullptr), "", " ", "x", "\"s\"", "12", "{",
                           "{\"a\":}", "[1,]", " {}"}) {
    OwnedStatus s;
    ASSERT_NE(Status::setJson(s.get(), R"({"old":1})"), nullptr);
    // The record already holds {"old":1}, so the test also shows that a refused text replaces the
    // old one.
    char* end = Status::setJson(s.get(), text);
    // text may be null, so it is printed as "NULL".
    ASSERT_NE(end, nullptr) << (text ? text : "NULL");
    // For "{}" the closing bracket is at _json + 1.
    EXPECT_EQ(end, s->_json + 1);
    EXPECT_EQ(s.json(), "{}") << (text ? text : "NULL");
    expectBufferFormat(s.s);
  }
}

TEST(QverrStatus, SetJsonKeepsOnlyTheRootValue) {
  OwnedStatus s;
  // Anything after the root value is dropped, so the stored text ends at its closing bracket.
  char* end = Status::setJson(s.get(), "{\"a\":1}  trailing");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(s.json(), R"({"a":1})");
  EXPECT_EQ(*end, '}');
}

TEST(QverrStatus, SetJsonFailureKeepsTheOldText) {
  // A callback that cannot grow.
  Status s{0, 0, [](Status* st, uint32_t n) { return n == 0 ? (free(st->_json), st->_json = nullptr, st->_capacity = 0, true) : false; }, nullptr};
  // With no buffer obtainable, setJson returns null and the record stays without a buffer.
  EXPECT_EQ(Status::setJson(&s, "{}"), nullptr);
  EXPECT_EQ(s._json, nullptr);
  OwnedStatus big;
  ASSERT_NE(Status::setJson(big.get(), R"({"a":"b"})"), nullptr);
  // Moves big's 512-byte buffer into a record whose callback cannot grow. big's fields are then
  // nulled so that its destructor does not release the same buffer.
  Status fixed{0, big->_capacity, s._reallocJson, big->_json};
  big->_json = nullptr;
  big->_capacity = 0;
  // Over 600 characters cannot fit the 512 bytes, and the callback refuses to grow.
  std::string longText = "{\"k\":\"" + std::string(600, 'x') + "\"}";
  EXPECT_EQ(Status::setJson(&fixed, longText.c_str()), nullptr);
  // A failed setJson leaves the earlier text in place.
  EXPECT_EQ(std::string(fixed._json), R"({"a":"b"})");
  // Released through the lambda's request-0 branch.
  Status::clear(&fixed);
}

TEST(QverrStatus, SetJsonCopiesFromItsOwnBuffer) {
  OwnedStatus s;
  ASSERT_NE(Status::setJson(s.get(), R"({"a":{"b":1}})"), nullptr);
  // The source lies inside the destination buffer. From offset 5 the text is {"b":1}}, whose root
  // value is {"b":1}; the trailing '}' is dropped.
  ASSERT_NE(Status::setJson(s.get(), s->_json + 5), nullptr);
  EXPECT_EQ(s.json(), R"({"b":1})");
  expectBufferFormat(s.s);
}

TEST(QverrStatus, ReserveJsonGrowsToTheTotalSizeAndReturnsTheClosingBracket) {
  OwnedStatus s;
  // The size counts the two bracket bytes. With no buffer, one of 512 is made holding "{}".
  char* p = Status::reserveJson(s.get(), 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s->_capacity, 512u);
  EXPECT_EQ(p, s->_json + 1);
  ASSERT_NE(Status::setJson(s.get(), R"({"a":1})"), nullptr);
  p = Status::reserveJson(s.get(), 510);  // 512 holds 510 + 2
  EXPECT_EQ(s->_capacity, 512u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, '}');
  // 511 + 2 = 513 no longer fits 512, so the buffer grows to 1024.
  p = Status::reserveJson(s.get(), 511);
  EXPECT_EQ(s->_capacity, 1024u);
  ASSERT_NE(p, nullptr);
  // In {"a":1} the closing bracket is at index 6, and the text is kept across the growth.
  EXPECT_EQ(p, s->_json + 6);
  EXPECT_EQ(s.json(), R"({"a":1})");
  // With its two bracket bytes this reaches 0x80000000, a size the default callback refuses. The
  // capacity is left unchanged.
  EXPECT_EQ(Status::reserveJson(s.get(), 0x7FFFFFFE), nullptr);
  EXPECT_EQ(s->_capacity, 1024u);
}

TEST(QverrStatus, GrowJsonDoublesAndMovesTheInsertionPoint) {
  OwnedStatus s;
  char* p = Status::reserveJson(s.get(), 2);
  ASSERT_NE(p, nullptr);
  // Doubles 512 to 1024 and returns the insertion point at the same offset within the new buffer.
  char* moved = qverr::growJson(p, s.get());
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(s->_capacity, 1024u);
  EXPECT_EQ(moved, s->_json + 1);
  EXPECT_EQ(*moved, '}');
}

TEST(QverrStatus, GrowJsonWithoutBufferFails) {
  OwnedStatus s;
  char dummy[] = "{}";
  // The status has no buffer, so there is nothing to grow, even with an insertion point outside
  // the record.
  EXPECT_EQ(qverr::growJson(dummy + 1, s.get()), nullptr);
  EXPECT_EQ(s->_json, nullptr);
}

TEST(QverrStatus, AppendersGrowTheBufferAsNeeded) {
  OwnedStatus s;
  ASSERT_TRUE(Status::setCode(s.get(), -1));
  // The functor pairs the grow function with the record it grows, and the appenders call it when a
  // member does not fit.
  qverr::GrowJsonFunctor grow{&qverr::growJson, s.get()};
  char* p = Status::reserveJson(s.get(), 2);
  std::string big(700, 'y');
  // A 700-character value exceeds the 512 bytes reserved, so one doubling to 1024 happens here.
  p = qverr::appendStringMember(p, "file", big.c_str(), grow);
  ASSERT_NE(p, nullptr);
  // Each appender returns the new closing bracket and places a comma before every member after the
  // first.
  p = qverr::appendIntMember(p, "line", -12, grow);
  ASSERT_NE(p, nullptr);
  p = qverr::appendUnsignedMember(p, "u", 4000000000u, grow);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, '}');
  EXPECT_EQ(s.json(), "{\"file\":\"" + big + "\",\"line\":-12,\"u\":4000000000}");
  // 1024 holds the whole text, so no further growth was needed.
  EXPECT_EQ(s->_capacity, 1024u);
  expectBufferFormat(s.s);
}

TEST(QverrStatus, AppendersWithoutGrowFunctionFailWhenFull) {
  OwnedStatus s;
  char* p = Status::reserveJson(s.get(), 2);
  // A null function means no growth is possible.
  qverr::GrowJsonFunctor none{nullptr, s.get()};
  std::string big(600, 'y');
  // The member does not fit in 512 bytes and the append fails without changing the text.
  EXPECT_EQ(qverr::appendStringMember(p, "k", big.c_str(), none), nullptr);
  EXPECT_EQ(s.json(), "{}");
  EXPECT_NE(qverr::appendStringMember(p, "k", "small", none), nullptr);
  // A null insertion point yields null, so a chain of appends passes an earlier failure through.
  EXPECT_EQ(qverr::appendIntMember(nullptr, "k", 1, none), nullptr);
}

TEST(QverrStatus, AppendStopsWhenTheCallbackCannotGrow) {
  // A callback that allocates once, 64 bytes, and never grows afterwards.
  auto once = [](Status* st, uint32_t n) -> bool {
    // A request of 0 is the release.
    if (n == 0) {
      free(st->_json);
      st->_json = nullptr;
      st->_capacity = 0;
      return true;
    }
    // Requests within the current capacity succeed without change.
    if (n <= st->_capacity) return true;
    // Only the first allocation, of up to 64 bytes, is granted.
    if (st->_json != nullptr || n > 64) return false;
    st->_json = static_cast<char*>(malloc(64));
    st->_capacity = 64;
    // Writes "{}" in the layout expectBufferFormat checks.
    return tersa_initBuffer(st->_json, 64, "{}") != nullptr;
  };
  Status s{0, 0, once, nullptr};
  qverr::GrowJsonFunctor grow{&qverr::growJson, &s};
  char* p = Status::reserveJson(&s, 2);
  ASSERT_NE(p, nullptr);
  // A 100-character value cannot fit 64 bytes and the callback refuses to grow, so the append
  // fails and the text is kept.
  EXPECT_EQ(qverr::appendStringMember(p, "k", std::string(100, 'z').c_str(), grow), nullptr);
  EXPECT_EQ(std::string(s._json), "{}");
  Status::clear(&s);
}

namespace {

// A grow function that grows once and then withdraws itself from its functor.
qverr::GrowJsonFunctor gWithdrawing{nullptr, nullptr};
// Counts calls so the test can check that growth was attempted exactly once.
int gWithdrawingCalls = 0;

char* growOnceThenWithdraw(char* insertionPoint, Status* status) {
  ++gWithdrawingCalls;
  // The functor is global so that this function can clear its own entry. The appender then finds
  // no grow function on its next attempt.
  gWithdrawing.function = nullptr;
  return qverr::growJson(insertionPoint, status);
}

}  // namespace

TEST(QverrStatus, AppendStopsWhenTheGrowFunctionIsWithdrawn) {
  OwnedStatus s;
  char* p = Status::reserveJson(s.get(), 2);
  ASSERT_NE(p, nullptr);
  gWithdrawing = qverr::GrowJsonFunctor{&growOnceThenWithdraw, s.get()};
  gWithdrawingCalls = 0;
  // 2000 bytes do not fit the 1024 bytes of one growth step.
  EXPECT_EQ(qverr::appendStringMember(p, "k", std::string(2000, 'z').c_str(), gWithdrawing), nullptr);
  // The appender did not call the withdrawn function again.
  EXPECT_EQ(gWithdrawingCalls, 1);
  // One doubling of 512.
  EXPECT_EQ(s->_capacity, 1024u);
  EXPECT_EQ(s.json(), "{}");
  expectBufferFormat(s.s);
}

TEST(QverrStatus, ReserveJsonNeedsAValidObjectOrArray) {
  for (const char* broken : {"x", "[1,", "{\"a\"}", " {}"}) {
    OwnedStatus s;
    ASSERT_NE(Status::reserveJson(s.get(), 2), nullptr);
    // The strings are short, so they fit the 512-byte buffer and overwrite "{}" with text that is
    // not valid JSON.
    strcpy(s->_json, broken);
    // reserveJson checks the current text and refuses it without growing.
    EXPECT_EQ(Status::reserveJson(s.get(), 2), nullptr) << broken;
    EXPECT_EQ(s->_capacity, 512u);
  }
}

TEST(QverrStatus, MergeWithTheSameCallbackMovesTheBuffer) {
  OwnedStatus source;
  OwnedStatus target;
  // setError on an empty record takes the code and writes the file, line and component members.
  ASSERT_TRUE(qverr::setError(source.get(), -7, "src.cpp", 12, "comp"));
  ASSERT_NE(Status::setJson(target.get(), R"({"old":1})"), nullptr);
  char* moved = source->_json;
  bool copied = false;
  // Both records use the default callback, so the source's buffer is handed over instead of
  // copied.
  EXPECT_TRUE(Status::merge(target.get(), source.get(), &copied));
  EXPECT_TRUE(copied);
  EXPECT_EQ(target->_code, -7);
  // The target now holds the source's pointer, and the source is left without a buffer.
  EXPECT_EQ(target->_json, moved);
  EXPECT_EQ(source->_json, nullptr);
  EXPECT_EQ(source->_capacity, 0u);
  EXPECT_EQ(target.json(), R"({"file":"src.cpp","line":12,"component":"comp"})");
}

TEST(QverrStatus, MergeWithAnotherCallbackCopiesTheText) {
  // The lambda behaves like the default callback but is a different function, which makes the
  // merge copy the text.
  auto otherCallback = [](Status* st, uint32_t n) { return Status::defaultReallocJson(st, n); };
  Status source{0, 0, otherCallback, nullptr};
  ASSERT_TRUE(qverr::setError(&source, 3, "w.cpp", 1, nullptr));
  OwnedStatus target;
  bool copied = false;
  EXPECT_TRUE(Status::merge(target.get(), &source, &copied));
  EXPECT_TRUE(copied);
  EXPECT_EQ(target->_code, 3);
  EXPECT_EQ(target.json(), R"({"file":"w.cpp","line":1})");
  // After a copy the source keeps its own buffer.
  ASSERT_NE(source._json, nullptr);
  EXPECT_NE(source._json, target->_json);
  EXPECT_EQ(std::string(source._json), R"({"file":"w.cpp","line":1})");
  // source is not wrapped in OwnedStatus, so it is cleared here.
  Status::clear(&source);
}

TEST(QverrStatus, MergeWhoseCopyFailsTakesTheCodeAndReportsNotCopied) {
  // The target's callback frees but never allocates.
  auto cannotGrow = [](Status* st, uint32_t n) {
    if (n != 0) return false;
    free(st->_json);
    st->_json = nullptr;
    st->_capacity = 0;
    return true;
  };
  Status target{0, 0, cannotGrow, nullptr};
  OwnedStatus source;
  ASSERT_TRUE(qverr::setError(source.get(), -7, "src.cpp", 12, nullptr));
  char* sourceJson = source->_json;
  bool copied = true;
  // The code is taken even though the text could not be copied, and copied reports the failure.
  EXPECT_TRUE(Status::merge(&target, source.get(), &copied));
  EXPECT_FALSE(copied);
  EXPECT_EQ(target._code, -7);
  EXPECT_EQ(target._json, nullptr);
  // The source keeps its details.
  EXPECT_EQ(source->_json, sourceJson);
  EXPECT_EQ(source.json(), R"({"file":"src.cpp","line":12})");
  Status::clear(&target);
}

TEST(QverrStatus, MergeThatIsNotTakenChangesNothing) {
  OwnedStatus source;
  OwnedStatus target;
  ASSERT_TRUE(qverr::setError(source.get(), -7, "a", 1, nullptr));
  ASSERT_TRUE(qverr::setError(target.get(), -1, "b", 2, nullptr));
  bool copied = false;
  // The target holds -1, so the first error wins.
  EXPECT_FALSE(Status::merge(target.get(), source.get(), &copied));
  EXPECT_TRUE(copied);  // set before the precedence decision
  EXPECT_EQ(target->_code, -1);
  EXPECT_EQ(target.json(), R"({"file":"b","line":2})");
  EXPECT_NE(source->_json, nullptr);
}

TEST(QverrStatus, MergeOfAStatusWithoutBufferFreesTheTargetBuffer) {
  OwnedStatus source;
  OwnedStatus target;
  Status::setCode(source.get(), -2);
  ASSERT_NE(Status::setJson(target.get(), "{}"), nullptr);
  // The taken code comes without text, so the target's old buffer is released rather than left
  // describing another code.
  EXPECT_TRUE(Status::merge(target.get(), source.get(), nullptr));
  EXPECT_EQ(target->_json, nullptr);
  EXPECT_EQ(target->_capacity, 0u);
}

TEST(QverrStatus, ClearResetsCodeAndFrees) {
  OwnedStatus s;
  ASSERT_TRUE(qverr::setError(s.get(), -1, "f", 1, "c"));
  Status::clear(s.get());
  EXPECT_EQ(s->_code, 0);
  EXPECT_EQ(s->_json, nullptr);
  EXPECT_EQ(s->_capacity, 0u);
}

TEST(QverrStatus, SetErrorWritesTheUsualRecordOnce) {
  OwnedStatus s;
  // The stored text lists the file, line and component members in that order.
  EXPECT_TRUE(qverr::setError(s.get(), -52005, "quarks/x", 159, "tr_gptp", 2));
  EXPECT_EQ(s.json(), R"({"file":"quarks/x","line":159,"component":"tr_gptp"})");
  // The first error wins, so neither the code nor the text changes.
  EXPECT_FALSE(qverr::setError(s.get(), -1, "other", 1, nullptr));
  EXPECT_EQ(s->_code, -52005);
  EXPECT_EQ(s.json(), R"({"file":"quarks/x","line":159,"component":"tr_gptp"})");
}

// ---------------------------------------------------------------------------
// Exceptions

TEST(QverrException, WhatIsEmptyWithoutBuffer) {
  // A default exception has no buffer, and what() gives the empty text both directly and through
  // std::exception.
  qverr::Exception e;
  EXPECT_STREQ(e.what(), "");
  const std::exception& asStd = e;
  EXPECT_STREQ(asStd.what(), "");
}

namespace {

// Records how the destructor releases an exception's status.
int gFreeCalls = 0;
// 99 is a code no call here sets, so a value not written by the callback stays visible.
int32_t gCodeAtFree = 99;

// A request of 0 is the release. It records the code held at that moment, then hands off to the
// default behaviour.
bool recordingRealloc(Status* status, uint32_t capacity) {
  if (capacity == 0) {
    ++gFreeCalls;
    gCodeAtFree = status->_code;
  }
  return Status::defaultReallocJson(status, capacity);
}

}  // namespace

TEST(QverrException, DestructorClearsTheCodeThenFreesThroughTheCallback) {
  Status local = Status::empty();
  ASSERT_TRUE(qverr::setError(&local, -3, "f.cpp", 9, nullptr));
  // The exception takes local's buffer.
  auto* e = new qverr::Exception(&local);
  ASSERT_NE(e->status()._json, nullptr);
  // Swapped in after construction so that only the destructor's release is counted.
  e->status()._reallocJson = &recordingRealloc;
  gFreeCalls = 0;
  gCodeAtFree = 99;
  delete e;
  EXPECT_EQ(gFreeCalls, 1);
  // The code was already 0 when the buffer was released, which shows the destructor clears the
  // code first.
  EXPECT_EQ(gCodeAtFree, 0);
  // local has no buffer after the take. clear only resets its code.
  Status::clear(&local);
}

TEST(QverrException, TakesTheSourceBuffer) {
  Status local = Status::empty();
  ASSERT_TRUE(qverr::setError(&local, -3, "f.cpp", 9, nullptr));
  qverr::Exception e(&local);
  // The exception owns the text now and local has none.
  EXPECT_EQ(local._json, nullptr);
  EXPECT_EQ(e.code(), -3);
  EXPECT_STREQ(e.what(), R"({"file":"f.cpp","line":9})");
  Status::clear(&local);
}

TEST(QverrException, CopiesOwnTheirBuffers) {
  Status local = Status::empty();
  ASSERT_TRUE(qverr::setError(&local, -3, "f.cpp", 9, nullptr));
  auto* original = new qverr::Exception(&local);
  qverr::Exception copy(*original);
  // The copy made its own buffer, so deleting the original must not affect it.
  EXPECT_NE(copy.status()._json, original->status()._json);
  delete original;  // the copy must stay valid and be freed once
  EXPECT_EQ(copy.code(), -3);
  EXPECT_STREQ(copy.what(), R"({"file":"f.cpp","line":9})");
  qverr::Exception moved(std::move(copy));
  EXPECT_STREQ(moved.what(), R"({"file":"f.cpp","line":9})");
  // A moved-from exception has no buffer, so what() gives the empty text.
  EXPECT_STREQ(copy.what(), "");
}

TEST(QverrException, SurvivesExceptionPtrCopies) {
  std::exception_ptr saved;
  try {
    Status local = Status::empty();
    qverr::setError(&local, -4, "g.cpp", 2, "c");
    qverr::Exception e(&local);
    // The thrown object and any copy std::exception_ptr makes each own a buffer, so the text
    // outlives local and e.
    throw e;
  } catch (...) {
    saved = std::current_exception();
  }
  try {
    std::rethrow_exception(saved);
  } catch (const qverr::Exception& caught) {
    // A copy of the caught object carries the same text as the caught object itself.
    qverr::Exception copy(caught);
    EXPECT_STREQ(copy.what(), R"({"file":"g.cpp","line":2,"component":"c"})");
    EXPECT_STREQ(caught.what(), R"({"file":"g.cpp","line":2,"component":"c"})");
  }
}

TEST(QverrException, CaughtAsBaseOrStdException) {
  Status local = Status::empty();
  qverr::setError(&local, -4, "g.cpp", 2, nullptr);
  try {
    throw qverr::Exception(&local);
  } catch (const qverr::ExceptionBase& e) {
    EXPECT_STREQ(e.what(), R"({"file":"g.cpp","line":2})");
  }
  try {
    throw qverr::Exception();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "");
  }
}

// tStatus turned into a qverr::Exception.
struct ThrowCase {
  intptr_t code;
  const char* component;
  const char* file;
  uintptr_t line;
  // Whether the record turns into an exception: only negative codes do in the table.
  bool throws;
  // Expected what(). An empty component omits "component", and an empty file omits both "file" and
  // "line".
  const char* what;
};

class ThrowIfError : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ThrowIfError, ConvertsTheRecord) {
  const ThrowCase c = GetParam();
  tStatus s;
  s.setCode(c.code, c.component, c.file, c.line);
  bool thrown = false;
  try {
    // Both conversion paths are run on the same record and must agree.
    s.throwIfError();
  } catch (const qverr::Exception& e) {
    thrown = true;
    EXPECT_EQ(e.code(), c.code);
    EXPECT_STREQ(e.what(), c.what);
  }
  EXPECT_EQ(thrown, c.throws);
  thrown = false;
  try {
    qverr::throwOnStatusError(s);
  } catch (const qverr::Exception& e) {
    thrown = true;
    EXPECT_STREQ(e.what(), c.what);
  }
  EXPECT_EQ(thrown, c.throws);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThrowIfError,
    ::testing::Values(ThrowCase{0, "c", "f", 1, false, ""}, ThrowCase{5, "c", "f", 1, false, ""},
                      ThrowCase{-52000, "", "", 0, true, ""},
                      ThrowCase{-52000, "qvckovau", "", 0, true, R"({"component":"qvckovau"})"},
                      ThrowCase{-52005, "", "quarks/library", 159, true,
                                R"({"file":"quarks/library","line":159})"},
                      ThrowCase{-52005, "qvckovau", "quarks/library", 311, true,
                                R"({"file":"quarks/library","line":311,"component":"qvckovau"})"}));

TEST(ThrowOnStatusError, ThrowsNothingWhileAnExceptionPropagates) {
  struct CheckInDestructor {
    tStatus* status;
    bool* threw;
    ~CheckInDestructor() {
      try {
        // The destructor runs while throw 42 unwinds. Throwing from it here would call
        // std::terminate, so throwOnStatusError must not throw while another exception is in
        // flight.
        qverr::throwOnStatusError(*status);
      } catch (...) {
        *threw = true;
      }
    }
  };
  tStatus s;
  s.setCode(-1, "c", "f", 1);
  bool threw = false;
  try {
    CheckInDestructor check{&s, &threw};
    throw 42;
  } catch (int) {
  }
  // Although s holds an error, nothing was thrown because an exception was already propagating.
  EXPECT_FALSE(threw);
}

TEST(ThrowIfError, SmallRecordGivesTheCodeWithoutDetails) {
  unsigned char raw[sizeof(tStatus)];
  memset(raw, 'x', sizeof raw);
  auto* small = reinterpret_cast<tStatus*>(raw);
  // A small record: only the code is read, and the 'x' bytes after it are not taken as details.
  small->structSize = 16;
  small->code = -8;
  try {
    small->throwIfError();
    FAIL() << "no exception";
  } catch (const qverr::Exception& e) {
    EXPECT_EQ(e.code(), -8);
    // No details give an exception without text.
    EXPECT_STREQ(e.what(), "");
  }
}
