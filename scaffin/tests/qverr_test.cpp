// The status record the generator lends to plug-ins: its growth function, its text
// form and how an outcome is reported.
#include "scaffin/src/qverr.h"
#include "scaffin/tests/testSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace scaffin {
namespace {

// A new lent record has code 0, no buffer and the generator's own growth function, and its text
// form shows the missing buffer as {}.
TEST(LentStatus, StartsEmptyWithTheGeneratorsGrowthFunction) {
  LentStatus s;
  EXPECT_EQ(s.record()._code, 0);
  EXPECT_EQ(s.record()._capacity, 0u);
  EXPECT_EQ(s.record()._json, nullptr);
  EXPECT_EQ(s.record()._reallocJson, &generatorReallocJson);
  EXPECT_EQ(statusText(s.record()), "PASS(0, {})");
}

TEST(GrowthFunction, MakesBuffersWithTheTextNulsAndTheEndMarker) {
  LentStatus s;
  qverr::Status* st = s.get();
  // The buffer starts out holding "{}" even though only 1 byte was asked for.
  ASSERT_TRUE(generatorReallocJson(st, 1));
  EXPECT_EQ(st->_capacity, 4u);  // "{}", its NUL and the marker
  EXPECT_STREQ(st->_json, "{}");
  // The marker sits in the last byte, at index capacity - 1.
  EXPECT_EQ(st->_json[3], 'J');

  ASSERT_TRUE(generatorReallocJson(st, 100));
  EXPECT_EQ(st->_capacity, 100u);  // no rounding
  std::strcpy(st->_json, "{\"a\":1}");
  char* before = st->_json;
  // A request below the current capacity returns true and keeps the same buffer and size.
  EXPECT_TRUE(generatorReallocJson(st, 50));  // smaller: nothing changes
  EXPECT_EQ(st->_json, before);
  EXPECT_EQ(st->_capacity, 100u);

  ASSERT_TRUE(generatorReallocJson(st, 100));  // equal: a new buffer
  EXPECT_STREQ(st->_json, "{\"a\":1}");
  // Index 98 is NUL and index 99 is the marker, so the copied text stays terminated even at the
  // end of the buffer.
  EXPECT_EQ(st->_json[98], '\0');
  EXPECT_EQ(st->_json[99], 'J');

  // A request this large fails and leaves the buffer and capacity as they were.
  EXPECT_FALSE(generatorReallocJson(st, 0x80000000u));
  EXPECT_EQ(st->_capacity, 100u);

  // A request of 0 releases the buffer and returns the record to its empty state.
  EXPECT_TRUE(generatorReallocJson(st, 0));
  EXPECT_EQ(st->_json, nullptr);
  EXPECT_EQ(st->_capacity, 0u);
}

// When the current text plus its NUL and marker needs more room than the request, the capacity
// grows to fit: 20 text bytes + 1 + 1 = 22.
TEST(GrowthFunction, NeverCutsTheCurrentText) {
  LentStatus s;
  qverr::Status* st = s.get();
  ASSERT_TRUE(generatorReallocJson(st, 20));
  // A text that fills the whole buffer, without room for its NUL or the marker.
  std::memcpy(st->_json, "{\"abcdefghijklmn\":1}", 20);
  ASSERT_TRUE(generatorReallocJson(st, 20));
  EXPECT_EQ(st->_capacity, 22u);
  EXPECT_STREQ(st->_json, "{\"abcdefghijklmn\":1}");
  EXPECT_EQ(st->_json[21], 'J');
}

struct TextCase {
  int32_t code;
  const char* json;
  const char* text;
};

class StatusTextForm : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatusTextForm, ShowsWordCodeAndDetails) {
  LentStatus s;
  s.get()->_code = GetParam().code;
  if (GetParam().json != nullptr) {
    // The two extra bytes leave room for the NUL and the marker after the text.
    ASSERT_TRUE(generatorReallocJson(s.get(), static_cast<uint32_t>(std::strlen(GetParam().json) + 2)));
    std::strcpy(s.get()->_json, GetParam().json);
  }
  EXPECT_EQ(statusText(s.record()), GetParam().text);
}

// The word follows the sign of the code: negative gives FAIL, positive gives WARN and zero gives
// PASS; a null buffer prints as {}.
INSTANTIATE_TEST_SUITE_P(QvErr, StatusTextForm,
                         ::testing::Values(TextCase{-52000, nullptr, "FAIL(-52000, {})"},
                                           TextCase{17, "{\"w\":1}", "WARN(17, {\"w\":1})"},
                                           TextCase{0, nullptr, "PASS(0, {})"},
                                           TextCase{-1, "{\"file\":\"x\"}", "FAIL(-1, {\"file\":\"x\"})"}));

// autoRaise lends a record to the callable, then stays silent on code 0, writes a WARN line to
// stderr on a positive code and throws on a negative one.
TEST(RaiseOnError, FailsOnErrorsReportsWarningsAndIgnoresSuccess) {
  test::Capture capture;
  EXPECT_NO_THROW(FatalStatusError::autoRaise([](qverr::Status*) {}));
  EXPECT_NO_THROW(FatalStatusError::autoRaise([](qverr::Status* s) { s->_code = 5; }));
  EXPECT_EQ(capture.err(), "WARN(5, {})\n");
  try {
    FatalStatusError::autoRaise([](qverr::Status* s) {
      s->_code = -52000;
      // The callable grows the buffer through the record's own function pointer, as a plug-in
      // would.
      s->_reallocJson(s, 64);
      std::strcpy(s->_json, "{\"why\":\"no memory\"}");
    });
    FAIL();
  } catch (const FatalStatusError& e) {
    // The text form was taken before the record's buffer was released.
    EXPECT_EQ(diagnosticOf(e), "Failing status in plug-in call: FAIL(-52000, {\"why\":\"no memory\"})");
  }
  // None of the three cases writes anything to stdout.
  EXPECT_EQ(capture.out(), "");
}

}  // namespace
}  // namespace scaffin
