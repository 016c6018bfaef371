// The one mapping of failures inside the store onto the caller's tStatus: which
// codes reach the caller as themselves and which as -52003, with which component,
// file and line, and that an earlier error of the caller is never replaced.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "cable/store/store_errors.h"

namespace {

using nQVCKOVA100::runAtBoundary;
using nQVCKOVA100::tInternalStatusException;
using nQVCKOVA100::tStatusException;
using nQVOSTRAS100::tStatus;

// Failures that carry no location of their own (AnythingElse, NotAnException, OutOfMemory) are
// expected to report this file and line, which are what the tests pass to runAtBoundary.
constexpr char kBoundaryFile[] = "cable/store/tKOVASession.cpp";
constexpr uintptr_t kBoundaryLine = 4321;

// A record as an older caller (or an older store) builds it: code only.
tStatus smallRecord(intptr_t code) {
  tStatus s;
  s.code = code;
  s.structSize = offsetof(tStatus, component);
  return s;
}

// name also becomes the test's name through the last argument of INSTANTIATE_TEST_SUITE_P; raise
// throws the failure; code, component, file and line are what the caller's status must hold
// afterwards.
struct BoundaryCase {
  const char* name;
  std::function<void()> raise;
  intptr_t code;
  const char* component;
  const char* file;
  uintptr_t line;
};

class BoundaryMappingTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryMappingTest, ReachesTheCallerAsMapped) {
  const BoundaryCase& c = GetParam();
  tStatus status;
  runAtBoundary(status, kBoundaryFile, kBoundaryLine, c.raise);
  EXPECT_EQ(status.code, c.code);
  EXPECT_STREQ(status.component, c.component);
  EXPECT_STREQ(status.file, c.file);
  EXPECT_EQ(status.line, c.line);
}

// A negative code counts as an error, so for every case all four fields of the caller's earlier
// error must survive unchanged.
TEST_P(BoundaryMappingTest, AnEarlierErrorIsKept) {
  tStatus status;
  status.setCode(-1, "caller", "caller.cpp", 9);
  runAtBoundary(status, kBoundaryFile, kBoundaryLine, GetParam().raise);
  EXPECT_EQ(status.code, -1);
  EXPECT_STREQ(status.component, "caller");
  EXPECT_STREQ(status.file, "caller.cpp");
  EXPECT_EQ(status.line, 9u);
}

// A positive code is only a warning and does not protect the status: the failure's code and file
// replace it.
TEST_P(BoundaryMappingTest, AnEarlierWarningGivesWayToTheFailure) {
  tStatus status;
  status.setCode(5, "caller", "caller.cpp", 9);
  runAtBoundary(status, kBoundaryFile, kBoundaryLine, GetParam().raise);
  EXPECT_EQ(status.code, GetParam().code);
  EXPECT_STREQ(status.file, GetParam().file);
}

// tStatusException keeps its own code, file and line; tInternalStatusException keeps its file and
// line, but its code becomes -52003; std::bad_alloc becomes -52000 at the boundary's location;
// anything else, even a thrown int, becomes -52003 there; component is "qvckovau" unless the
// record is too small to hold one.
INSTANTIATE_TEST_SUITE_P(
    Failures, BoundaryMappingTest,
    ::testing::Values(
        BoundaryCase{"OutOfMemory", [] { throw std::bad_alloc(); }, -52000, "qvckovau", kBoundaryFile, kBoundaryLine},
        BoundaryCase{"VisibleNameInUse", [] { throw tStatusException(-229952, "cable/store/x.cpp", 17); }, -229952,
                     "qvckovau", "cable/store/x.cpp", 17},
        BoundaryCase{"VisibleNotCable", [] { throw tStatusException(-229958, "cable/store/y.cpp", 18); }, -229958,
                     "qvckovau", "cable/store/y.cpp", 18},
        BoundaryCase{"VisibleSmallRecord", [] { throw tStatusException(smallRecord(-52010)); }, -52010, "", "", 0},
        BoundaryCase{"InternalCommit",
                     [] { throw tInternalStatusException(-229954, "cable/store/tKOVAWriterWithLockImpl.cpp", 77); },
                     -52003, "qvckovau", "cable/store/tKOVAWriterWithLockImpl.cpp", 77},
        BoundaryCase{"InternalLock",
                     [] { throw tInternalStatusException(-229950, "cable/store/tKOVAWriterWithLockImpl.cpp", 78); },
                     -52003, "qvckovau", "cable/store/tKOVAWriterWithLockImpl.cpp", 78},
        BoundaryCase{"InternalSmallRecord", [] { throw tInternalStatusException(smallRecord(-229961)); }, -52003, "",
                     "", 0},
        BoundaryCase{"AnythingElse", [] { throw std::runtime_error("x"); }, -52003, "qvckovau", kBoundaryFile,
                     kBoundaryLine},
        BoundaryCase{"NotAnException", [] { throw 42; }, -52003, "qvckovau", kBoundaryFile, kBoundaryLine}),
    [](const ::testing::TestParamInfo<BoundaryCase>& info) { return std::string(info.param.name); });

// runAtBoundary writes the status only when something is thrown, so a warning already in it stays.
TEST(BoundaryMapping, NothingThrownLeavesTheStatusAlone) {
  tStatus status;
  status.setCode(5, "caller", "caller.cpp", 9);
  runAtBoundary(status, kBoundaryFile, kBoundaryLine, [] {});
  EXPECT_EQ(status.code, 5);
  EXPECT_STREQ(status.file, "caller.cpp");
}

}  // namespace
