// Status precedence over tStatus2 and the crossing to the cable store's tStatus
// and back.
#include "cable/device_connection/statusCrossing.h"

#include <gtest/gtest.h>

#include <cstring>


namespace nQVPKOVA100 {
namespace {

using nQVMDBG100::tStatus2;

tStatus2 holding(int32_t code) {
  tStatus2 s;
  if (code != 0) s._allocateImplementationObject(code, "held", "held.cpp", 1, nullptr);
  return s;
}

// One table row: the code already held, the code arriving, and the code expected afterwards. The
// status counts as changed exactly when `result` differs from `held`.
struct PrecedenceCase {
  int32_t held;
  int32_t incoming;
  int32_t result;
};

class PalStatusPrecedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(PalStatusPrecedence, SetStatusAndCrossBackFollowOneRule) {
  const PrecedenceCase c = GetParam();
  const bool changes = c.result != c.held;

  tStatus2 set = holding(c.held);
  EXPECT_EQ(setStatus(set, c.incoming, "new.cpp", 7), changes);
  EXPECT_EQ(set.getCode(), c.result);

  tStatus2 crossed = holding(c.held);
  nQVOSTRAS100::tStatus store;
  store.setCode(c.incoming, "qvckovau", "store.cpp", 9);
  crossBack(store, crossed);
  EXPECT_EQ(crossed.getCode(), c.result);
  if (changes) {
    EXPECT_STREQ(crossed.getDescription()->getComponent(), "qvckovau");
    EXPECT_STREQ(crossed.getDescription()->getFile(), "store.cpp");
    EXPECT_EQ(crossed.getDescription()->getLine(), 9u);
  } else if (c.held != 0) {
    EXPECT_STREQ(crossed.getDescription()->getComponent(), "held");
  }
}

// The rule as the rows show it: an error (negative) is never replaced, an error replaces a warning
// (5 then -3 gives -3), a warning replaces only success (0 then 3 gives 3), and an incoming 0
// changes nothing.
INSTANTIATE_TEST_SUITE_P(Table, PalStatusPrecedence,
                         ::testing::Values(PrecedenceCase{0, 0, 0}, PrecedenceCase{5, 0, 5},
                                           PrecedenceCase{-5, 0, -5}, PrecedenceCase{0, 3, 3},
                                           PrecedenceCase{0, -3, -3}, PrecedenceCase{5, -3, -3},
                                           PrecedenceCase{-5, -3, -5}, PrecedenceCase{5, 3, 5},
                                           PrecedenceCase{-5, 3, -5}));

// A status written straight into `_code`, with no description, still crosses with its code and an
// empty component.
TEST(PalStatusCrossing, ToTheStoreCarriesCodeAndDetails) {
  tStatus2 from = holding(-42);
  nQVOSTRAS100::tStatus to;
  crossToStore(from, to);
  EXPECT_EQ(to.code, -42);
  EXPECT_STREQ(to.component, "held");
  EXPECT_STREQ(to.file, "held.cpp");
  EXPECT_EQ(to.line, 1u);

  tStatus2 bare;
  bare._code = 8;  // a code set by an outside operation, without details
  nQVOSTRAS100::tStatus to2;
  crossToStore(bare, to2);
  EXPECT_EQ(to2.code, 8);
  EXPECT_STREQ(to2.component, "");
}

TEST(PalStatusCrossing, BackFromASmallRecordTakesTheCodeWithEmptyDetails) {
  nQVOSTRAS100::tStatus small;
  small.setCode(-7, "qvckovau", "store.cpp", 9);
  small.structSize = 16;
  tStatus2 to;
  crossBack(small, to);
  EXPECT_EQ(to.getCode(), -7);
  EXPECT_STREQ(to.getDescription()->getComponent(), "");
  EXPECT_STREQ(to.getDescription()->getFile(), "");
  EXPECT_EQ(to.getDescription()->getLine(), 0u);
}

// setStatus records "qvpkovau" as the component and puts its third argument in the file field,
// whatever that string names.
TEST(PalStatusCrossing, SetStatusNamesThisComponent) {
  tStatus2 s;
  setStatus(s, -50302, "tPalKOVASession", 12);
  EXPECT_STREQ(s.getDescription()->getComponent(), "qvpkovau");
  EXPECT_STREQ(s.getDescription()->getFile(), "tPalKOVASession");
}

}  // namespace
}  // namespace nQVPKOVA100
