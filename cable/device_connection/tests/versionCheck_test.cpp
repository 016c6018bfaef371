// The version range of the library and the check of a caller's range.
#include <gtest/gtest.h>

#include "cable/device_connection/qvpkovau.h"
#include "sim/pal/palTestControl.h"

namespace nQVPKOVA100 {
namespace {

// Resets the check and trace recorders, so each test sees only the checks and trace lines it made
// itself.
class PalVersion : public ::testing::Test {
 protected:
  void SetUp() override { qvsim::mdbgReset(); }
};

// Both getters ignore the status and leave it at -7. The current version 0x1260C001 prints as
// "18.6.0f1".
TEST_F(PalVersion, CurrentAndOldestLeaveTheStatusAlone) {
  int status = -7;
  EXPECT_EQ(getCurrentVersion(status).get(), 0x1260C001u);
  EXPECT_EQ(getOldestCompatibleVersion(status).get(), 0x1004000u);
  EXPECT_EQ(status, -7);
  char text[32];
  EXPECT_STREQ(getCurrentVersion(status).toString(text, sizeof text), "18.6.0f1");
}

// The caller's current and oldest version, the status before the call, and the status expected
// after it.
struct CompareCase {
  uint32_t current;
  uint32_t oldest;
  int before;
  int after;
};

class PalVersionCompare : public PalVersion, public ::testing::WithParamInterface<CompareCase> {};

// A check and a trace line are recorded only when the call turns a nonnegative status into an
// error. Rows that keep their status, or that start with an error, record none.
TEST_P(PalVersionCompare, GivesItsCode) {
  const CompareCase c = GetParam();
  int status = c.before;
  compareVersion(tSSVersion(c.current), tSSVersion(c.oldest), status, "driver");
  EXPECT_EQ(status, c.after);
  const bool failed = c.before >= 0 && c.after < 0;
  EXPECT_EQ(qvsim::mdbgChecks().size(), failed ? 1u : 0u);
  EXPECT_EQ(qvsim::mdbgTraceLines().size(), failed ? 1u : 0u);
}

// The row 0x1003FFF/0x1004000 is both inverted and below the library's oldest version, yet it
// gives -50000 because the range is checked first. 0x80000000 passes only because versions are
// compared unsigned, and equal bounds on either side pass.
INSTANTIATE_TEST_SUITE_P(
    Ranges, PalVersionCompare,
    ::testing::Values(CompareCase{0x1260C001, 0x1004000, 0, 0},
                      CompareCase{0x1004000, 0x1260C001, 0, -50000},   // current below oldest
                      CompareCase{0x1003FFF, 0x1004000, 0, -50000},    // checked first
                      CompareCase{0xFFFFFFFF, 0x1260C002, 0, -50252},  // needs a newer library
                      CompareCase{0x1003FFF, 0x1000000, 0, -50253},    // older than we serve
                      CompareCase{0x1004000, 0x1004000, 0, 0},         // edges meet
                      CompareCase{0xFFFFFFFF, 0x1260C001, 0, 0},
                      CompareCase{0x80000000, 0x1000000, 0, 0},        // unsigned compare
                      CompareCase{0x1260C001, 0x1004000, 5, 5},        // a warning stays
                      CompareCase{0x1003FFF, 0x1000000, 5, -50253},    // an error replaces it
                      CompareCase{0x1003FFF, 0x1000000, -3, -3}));     // an error: untouched

TEST_F(PalVersion, AFailureIsAWarningCheckWithATraceNamingTheRanges) {
  int status = 0;
  compareVersion(tSSVersion(0x1003FFF), tSSVersion(0x1000000), status, "driver");
  auto checks = qvsim::mdbgChecks();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_FALSE(checks[0].passed);
  EXPECT_EQ(checks[0].level, nQVMDBG100::kCheckLevelWarning);
  EXPECT_EQ(checks[0].component, "qvpkovau");
  EXPECT_EQ(checks[0].text, "CHECK(palStatusIsNonfatal(status))");
  auto lines = qvsim::mdbgTraceLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[qvpkovau]"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("version check failed with status = -50253. Component 'driver' desires "
                          "the range 1.0.0?0 - 1.0.0?4095 however the installed range is "
                          "1.0.0d0 - 18.6.0f1"),
            std::string::npos)
      << lines[0];
}

// A null component switches the trace to the wording about the calling component.
TEST_F(PalVersion, WithoutAComponentTheTraceSpeaksOfTheCallingComponent) {
  int status = 0;
  compareVersion(tSSVersion(0xFFFFFFFF), tSSVersion(0x1260C002), status, nullptr);
  auto lines = qvsim::mdbgTraceLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("version check failed with status = -50252. The calling component "
                          "desires the range 18.6.0f2 - 255.15.15?4095 however the installed "
                          "range is 1.0.0d0 - 18.6.0f1"),
            std::string::npos)
      << lines[0];
}

// With reporting off, the status is still set and the failed check still recorded, but no trace
// line is written.
TEST_F(PalVersion, NoTraceWhenTheCheckFacilityDoesNotAskForOne) {
  qvsim::mdbgSetReportChecks(false);
  int status = 0;
  compareVersion(tSSVersion(0x1004000), tSSVersion(0x1260C001), status, "driver");
  EXPECT_EQ(status, -50000);
  EXPECT_EQ(qvsim::mdbgChecks().size(), 1u);
  EXPECT_TRUE(qvsim::mdbgTraceLines().empty());
}

}  // namespace
}  // namespace nQVPKOVA100
