// Cable naming rules and unique names, through the writer over the stand-in.
#include <gtest/gtest.h>

#include "cable/store/cable_names.h"
#include "cable/store/store_errors.h"
#include "cable/store/tests/store_fixture.h"

namespace storetest {
namespace {

using nQVCKOVA100::isForbiddenNameCharacter;
using nQVCKOVA100::makeUniqueName;

// The loop visits code units in ascending order, so forbidden comes out sorted and can be compared
// whole with the sorted expected string. Expected holds the 37 units 0x08 through 0x2C plus the 19
// listed after them, 56 in all.
TEST(CableNameCharacters, ExactlyTheFiftySixForbiddenCharacters) {
  std::wstring forbidden;
  for (wchar_t c = 1; c < 0x800; ++c) {
    if (isForbiddenNameCharacter(c)) forbidden += c;
  }
  std::wstring expected;
  for (wchar_t c = 0x08; c <= 0x2C; ++c) expected += c;
  expected += L"./:;<=>?@[\\]^`{|}~\x7F";
  // Sorting makes the comparison independent of the order in which the characters are listed
  // above.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(forbidden, expected);
  EXPECT_EQ(forbidden.size(), 56u);
  // Boundary cases: '-' is 0x2D, one past the forbidden run; 0x07 is one below it; 0x01 is the
  // lowest unit scanned; 0x80 and 0xE9 lie above DEL.
  for (wchar_t allowed : {L'-', L'_', L'a', L'Z', L'0', L'\x01', L'\x07', L'\x80', L'\xE9'}) {
    EXPECT_FALSE(isForbiddenNameCharacter(allowed)) << static_cast<int>(allowed);
  }
}

// makeUniqueName appends decimal numbers from 0 upward and returns the first candidate that equals
// no existing name ignoring case, spelled as the base is.
TEST(UniqueNames, FirstFreeNumberIgnoringCase) {
  EXPECT_EQ(makeUniqueName(L"KOVACable", {}), L"KOVACable0");
  // kovacable0 takes 0 and KOVACABLE2 takes 2, so 1 is the first free number; the case of the
  // stored names does not change the result's spelling.
  EXPECT_EQ(makeUniqueName(L"KOVACable", {L"kovacable0", L"KOVACABLE2"}), L"KOVACable1");
  EXPECT_EQ(makeUniqueName(L"Trig_", {L"trig_0"}), L"Trig_1");
  // "KOVACable01" is not "KOVACable1": numbers are written without leading zeros.
  EXPECT_EQ(makeUniqueName(L"K", {L"K0", L"K01"}), L"K1");
}

// The first free number, found the plain way: every candidate against every name.
std::wstring referenceUniqueName(const std::wstring& base, const std::vector<std::wstring>& names) {
  // Tries the same candidates 0 to 65534; an empty string means every candidate was taken.
  for (int n = 0; n < 65535; ++n) {
    std::wstring candidate = base + std::to_wstring(n);
    bool taken = false;
    // Keeps checking the remaining names after a match, so the cost is always candidates times
    // names.
    for (const auto& name : names) taken = taken || nQVCKOVA100::namesEqualNoCase(candidate, name);
    if (!taken) return candidate;
  }
  return L"";
}

// The pool mixes real numbered names with look-alikes that must not take a number: a leading zero
// (ab02), trailing text (Ab3x), a space (Ab 4), a prefix (xAb5), the bare base, and numbers far
// beyond the others (ab100000).
TEST(UniqueNames, AgreesWithComparingEveryCandidate) {
  const std::vector<std::wstring> pool = {L"Ab0", L"aB1", L"AB2", L"ab02", L"Ab3x", L"Ab 4", L"Ab4", L"xAb5",
                                          L"Ab", L"AB10", L"ab100000", L"Ab5", L"Ab6", L"Ab7", L"Ab8", L"Ab9"};
  // A fixed-seed linear congruential generator gives the same 300 subsets on every run.
  unsigned seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::wstring> names;
    for (const auto& name : pool) {
      seed = seed * 1103515245u + 12345u;
      // Keeps a name when the upper bits are not divisible by 3, so about two thirds of the pool
      // per round.
      if ((seed >> 16) % 3 != 0) names.push_back(name);
    }
    EXPECT_EQ(makeUniqueName(L"Ab", names), referenceUniqueName(L"Ab", names));
  }
}

// wchar_t is signed 32-bit here: the code units from 0x80000000 lie far below '0'.
// A stored name holding one takes no number, wherever the unit stands.
const uint32_t kUnitsBelowZero[] = {0x80000000u, 0x80000001u, 0x8000002Fu, 0xFFFFFFD0u, 0xFFFFFFFFu};

// The unit stands alone after the base, after a 0, before a 1, and between two 1s. Only the plain
// KOVACable0 takes a number, so the first free name is KOVACable1.
std::vector<std::wstring> namesHoldingUnit(wchar_t unit) {
  const std::wstring u(1, unit);
  return {L"KOVACable" + u, L"KOVACable0" + u, L"KOVACable" + u + L"1", L"KOVACable1" + u + L"1", L"KOVACable0"};
}

TEST(UniqueNames, CodeUnitsBelowZeroAreNoDigits) {
  for (uint32_t unit : kUnitsBelowZero) {
    // Casting these unsigned values to the signed 32-bit wchar_t makes them negative.
    const std::vector<std::wstring> names = namesHoldingUnit(static_cast<wchar_t>(unit));
    EXPECT_EQ(makeUniqueName(L"KOVACable", names), L"KOVACable1") << std::hex << unit;
    EXPECT_EQ(makeUniqueName(L"KOVACable", names), referenceUniqueName(L"KOVACable", names)) << std::hex << unit;
  }
}

// The 65535 names x0 to x65534 fill every candidate, so the search throws instead of returning.
TEST(UniqueNames, AllCandidatesTakenIsAnInternalFailure) {
  std::vector<std::wstring> names;
  for (int n = 0; n < 65535; ++n) names.push_back(L"x" + std::to_wstring(n));
  try {
    makeUniqueName(L"x", names);
    FAIL() << "no failure";
  } catch (const nQVCKOVA100::tInternalStatusException& e) {
    EXPECT_EQ(e.status.code, -52003);
    EXPECT_STREQ(e.status.component, "qvckovau");
    EXPECT_STREQ(e.status.file, "cable/store/tKOVAWriterWithLockImpl.cpp");
  }
  // Removing x65534 frees exactly the last candidate, so the search must run to the end of its
  // range.
  names.pop_back();
  EXPECT_EQ(makeUniqueName(L"x", names), L"x65534");
}

// One case of setCableName: the name passed, the status code expected and the name read back
// afterwards.
struct NameCase {
  const wchar_t* given;
  intptr_t code;
  const wchar_t* stored;  // what the cable is named afterwards (NULL: unchanged)
};

class SetCableNameTest : public StoreTest, public ::testing::WithParamInterface<NameCase> {};

// Each case starts from a cable named Original and renames it in its own writer.
TEST_P(SetCableNameTest, RulesAndTrimming) {
  const NameCase& c = GetParam();
  GUID id = makeCable(L"Original");
  tStatus st;
  {
    tKOVAWriterWithLock w(session(), st);
    w.writer->setCableName(id, c.given, st);
    EXPECT_EQ(st.code, c.code);
    if (st.code != 0) {
      // Raised by the lock object's naming check.
      EXPECT_STREQ(st.component, "qvckovau");
      EXPECT_STREQ(st.file, "cable/store/tKOVAWriterWithLockImpl.cpp");
      EXPECT_GT(st.line, 0u);
    }
    // Commits only on success, so a rejected name leaves the stored name Original.
    if (st.code == 0) w.writer->commit(st);
  }
  EXPECT_EQ(nameOf(id), c.stored != nullptr ? c.stored : L"Original");
}

// Whitespace at either end (space, tab, CR, LF, FF, VT) is trimmed before the check. Inner spaces,
// tabs, '.', DEL, empty or all-blank names and a leading '_' are rejected; the leading '_' is
// rejected even after trimming. 0x07, 0xE9 and 0x10FFFF are accepted, and ORIGINAL is accepted as
// a case change of the cable's own name.
INSTANTIATE_TEST_SUITE_P(
    Names, SetCableNameTest,
    ::testing::Values(NameCase{L"CableA", 0, L"CableA"}, NameCase{L" CableA ", 0, L"CableA"},
                      NameCase{L"\t\r\n\f\vCableA \t", 0, L"CableA"}, NameCase{L"Cable A", -229953, nullptr},
                      NameCase{L"_x", -229953, nullptr}, NameCase{L"x_y", 0, L"x_y"}, NameCase{L"a-b", 0, L"a-b"},
                      NameCase{L"", -229953, nullptr}, NameCase{L"   ", -229953, nullptr},
                      NameCase{L"a\x07" L"b", 0, L"a\x07" L"b"}, NameCase{L"a\tb", -229953, nullptr},
                      NameCase{L"a.b", -229953, nullptr}, NameCase{L"a\x7F", -229953, nullptr},
                      NameCase{L"caf\xE9", 0, L"caf\xE9"}, NameCase{L"\x10FFFF", 0, L"\x10FFFF"},
                      NameCase{L" _x", -229953, nullptr}, NameCase{L"ORIGINAL", 0, L"ORIGINAL"}));

TEST_F(StoreTest, NameInUseIgnoringCaseButOwnNameMayChangeCase) {
  GUID a = makeCable(L"Trig");
  GUID b = makeCable(L"Other");
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  // Rejected because cable a already holds Trig ignoring case.
  w.writer->setCableName(b, L"TRIG", st);
  EXPECT_EQ(st.code, -229952);
  // A fresh status is needed: st still carries the failure, and an operation given a failed status
  // returns at once.
  tStatus st2;
  w.writer->setCableName(a, L"tRIG", st2);
  EXPECT_EQ(st2.code, 0);
  w.writer->commit(st2);
  EXPECT_EQ(nameOf(a), L"tRIG");
  EXPECT_EQ(nameOf(b), L"Other");
}

// Cables made without a name get the first free KOVACable number.
TEST_F(StoreTest, NewCablesTakeTheFirstFreeNumber) {
  GUID c0 = makeCable();
  GUID c1 = makeCable();
  GUID c2 = makeCable();
  EXPECT_EQ(nameOf(c0), L"KOVACable0");
  EXPECT_EQ(nameOf(c1), L"KOVACable1");
  EXPECT_EQ(nameOf(c2), L"KOVACable2");
  tStatus st;
  {
    tKOVAWriterWithLock w(session(), st);
    w.writer->deleteCable(c1, st);
    // Changing only the case of c0's name keeps number 0 taken.
    w.writer->setCableName(c0, L"kovacable0", st);
    w.writer->commit(st);
  }
  ASSERT_EQ(st.code, 0);
  // Deleting c1 freed number 1. The next cable after that skips the occupied 2 and gets 3.
  EXPECT_EQ(nameOf(makeCable()), L"KOVACable1");
  EXPECT_EQ(nameOf(makeCable()), L"KOVACable3");
}

// For each unit, the five names are stored and committed. A new cable must still get KOVACable1.
// Every cable is then deleted so the next unit starts from an empty store.
TEST_F(StoreTest, ANewCableAfterStoredNamesHoldingUnitsBelowZero) {
  for (uint32_t unit : kUnitsBelowZero) {
    std::vector<GUID> made;
    tStatus st;
    {
      tKOVAWriterWithLock w(session(), st);
      for (const std::wstring& name : namesHoldingUnit(static_cast<wchar_t>(unit))) {
        GUID id{};
        w.writer->createCable(&id, st);
        w.writer->setCableName(id, name.c_str(), st);
        made.push_back(id);
      }
      w.writer->commit(st);
    }
    ASSERT_EQ(st.code, 0) << std::hex << unit;
    const GUID fresh = makeCable();
    EXPECT_EQ(nameOf(fresh), L"KOVACable1") << std::hex << unit;
    made.push_back(fresh);
    tKOVAWriterWithLock w(session(), st);
    for (const GUID& id : made) w.writer->deleteCable(id, st);
    w.writer->commit(st);
    ASSERT_EQ(st.code, 0);
  }
}

// renameResolvingConflict gives b the name and moves the cable holding it ignoring case to
// newName_0. It reports that name through other and returns true when a cable was moved.
TEST_F(StoreTest, RenameResolvingConflictMovesTheOtherCableAside) {
  GUID a = makeCable(L"trig");
  GUID b = makeCable(L"B");
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  // renameResolvingConflict is reached through the implementation type, not the writer interface.
  auto* impl = static_cast<tKOVAWriterWithLockImpl*>(w.writer);
  std::wstring other;
  EXPECT_TRUE(impl->renameResolvingConflict(b, L"Trig", other, st));
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(other, L"Trig_0");
  w.writer->commit(st);
  EXPECT_EQ(nameOf(a), L"Trig_0");
  EXPECT_EQ(nameOf(b), L"Trig");
}

// Giving the other cable its new name fails: the result stays false, otherName
// already holds the name chosen for it, and neither cable is renamed.
TEST_F(StoreTest, RenameResolvingConflictWhoseMoveFailsRenamesNothing) {
  GUID a = makeCable(L"trig");
  GUID b = makeCable(L"B");
  tStatus st;
  {
    tKOVAWriterWithLock w(session(), st);
    auto* impl = static_cast<tKOVAWriterWithLockImpl*>(w.writer);
    std::wstring other;
    // Makes the next SetString fail once. That is the write that gives cable a its new name.
    yxsSim_failNext("SetString", 0, 1);
    EXPECT_FALSE(impl->renameResolvingConflict(b, L"Trig", other, st));
    EXPECT_EQ(st.code, -52003);
    EXPECT_STREQ(st.file, "cable/store/tKOVAWriterWithLockImpl.cpp");
    EXPECT_EQ(other, L"Trig_0");
    tStatus st2;
    // The commit with a fresh status succeeds and the names are unchanged, so the failed call left
    // no pending rename for either cable.
    w.writer->commit(st2);
    EXPECT_EQ(st2.code, 0);
  }
  EXPECT_EQ(nameOf(a), L"trig");
  EXPECT_EQ(nameOf(b), L"B");
}

// The first cable holding the name ignoring case is moved aside, and the new name
// for it is the first free "<newName>_N" ignoring case, spelled as newName is.
TEST_F(StoreTest, RenameResolvingConflictPicksTheFirstFreeNumber) {
  // Trig_0 (as trig_0) and Trig_2 are taken ignoring case, so the first free suffix is _1.
  GUID a = makeCable(L"TRIG");
  makeCable(L"trig_0");
  makeCable(L"Trig_2");
  GUID d = makeCable(L"D");
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  auto* impl = static_cast<tKOVAWriterWithLockImpl*>(w.writer);
  std::wstring other;
  EXPECT_TRUE(impl->renameResolvingConflict(d, L"tRig", other, st));
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(other, L"tRig_1");
  w.writer->commit(st);
  EXPECT_EQ(nameOf(a), L"tRig_1");
  EXPECT_EQ(nameOf(d), L"tRig");
}

// Renaming a cable to its own name in another case moves nothing. The call returns false, leaves
// other as it was and reports success; no cable is added.
TEST_F(StoreTest, RenameResolvingConflictWithItselfRenamesInPlace) {
  GUID a = makeCable();  // KOVACable0
  GUID b = makeCable(L"kovacable0_0");
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  auto* impl = static_cast<tKOVAWriterWithLockImpl*>(w.writer);
  std::wstring other = L"untouched";
  EXPECT_FALSE(impl->renameResolvingConflict(a, L"kovacable0", other, st));
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(other, L"untouched");
  w.writer->commit(st);
  EXPECT_EQ(nameOf(a), L"kovacable0");
  EXPECT_EQ(nameOf(b), L"kovacable0_0");
  EXPECT_EQ(cables().size(), 2u);
}

// Unlike setCableName, this method does not trim, so surrounding blanks make the name invalid.
TEST_F(StoreTest, RenameResolvingConflictDoesNotTrim) {
  GUID a = makeCable(L"A");
  tStatus st;
  tKOVAWriterWithLock w(session(), st);
  auto* impl = static_cast<tKOVAWriterWithLockImpl*>(w.writer);
  std::wstring other;
  EXPECT_FALSE(impl->renameResolvingConflict(a, L" B", other, st));
  EXPECT_EQ(st.code, -229953);
  tStatus st2;
  // A separate status for each call, since st already holds the first failure.
  EXPECT_FALSE(impl->renameResolvingConflict(a, L"B\t", other, st2));
  EXPECT_EQ(st2.code, -229953);
  tStatus st3;
  w.writer->commit(st3);
  EXPECT_EQ(nameOf(a), L"A");
}

}  // namespace
}  // namespace storetest
