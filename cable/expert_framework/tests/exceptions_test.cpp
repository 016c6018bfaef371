// Framework exceptions: codes, details, throwOnHResultFailure and the
// classification of an exception in flight.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "cable/expert_framework/exceptions.h"
#include "support/kfl/exceptions.h"

namespace halvex {
namespace {

// Runs the thrower and, from inside the catch-all handler while the exception is still in flight,
// maps it to an HRESULT with classifyCurrentException. A thrower that returns normally yields
// S_OK.
HRESULT classify(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return classifyCurrentException();
  }
  return S_OK;
}

// One source location shared by the tests; its file, line and component reappear in the details
// JSON expected below.
const SourceLocation kWhere{"expert/Here", 12, "qvckovau"};

// Each subclass carries one fixed code, seen the same through classify and through hresult().
// Built from a location alone, each one has an empty what().
TEST(HalvexExceptions, SubclassesCarryTheirFixedCodes) {
  struct Row {
    std::function<void()> thrower;
    HRESULT expected;
  };
  const Row rows[] = {
      {[] { throw FailException(kWhere); }, static_cast<HRESULT>(0x80004005)},
      {[] { throw NotImplException(kWhere); }, static_cast<HRESULT>(0x80004001)},
      {[] { throw InvalidArgException(kWhere); }, static_cast<HRESULT>(0x80070057)},
      {[] { throw ItemNotExistException(kWhere); }, static_cast<HRESULT>(0x80040375)},
      {[] { throw ValidationValueException(kWhere); }, static_cast<HRESULT>(0x8004037F)},
      {[] { throw UnexpectedException(kWhere); }, static_cast<HRESULT>(0x8000FFFF)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(classify(row.thrower), row.expected);
    try {
      row.thrower();
    } catch (const HResultException& e) {
      EXPECT_EQ(e.hresult(), row.expected);
      EXPECT_STREQ(e.what(), "");
    }
  }
}

// Standard, kfl and qverr exceptions and a thrown double classify as E_FAIL, and bad_alloc
// classifies as E_OUTOFMEMORY. A thrown HResultException keeps its code. A thrown int passes
// through only when negative, as a failure code, so 0 and 1 give E_FAIL.
TEST(HalvexExceptions, ClassificationTable) {
  struct Row {
    const char* what;
    std::function<void()> thrower;
    HRESULT expected;
  };
  const Row rows[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
      {"base with 0x80040371", [] { throwOnHResultFailure(kHrPropertyAbsent, kWhere); }, kHrPropertyAbsent},
      {"runtime_error", [] { throw std::runtime_error("x"); }, E_FAIL},
      {"kfl exception", [] { throw qv::kfl::exception::OutOfRange(1, "f"); }, E_FAIL},
      {"negative int", [] { throw static_cast<int>(0x80040375); }, kHrItemNotExist},
      {"int E_OUTOFMEMORY", [] { throw static_cast<int>(E_OUTOFMEMORY); }, E_OUTOFMEMORY},
      // A thrown 0 or 1 must never report success from a failed call.
      {"int 0", [] { throw 0; }, E_FAIL},
      {"int 1", [] { throw 1; }, E_FAIL},
      {"double", [] { throw 1.5; }, E_FAIL},
      {"qverr", [] { throw qverr::Exception(); }, E_FAIL},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(classify(row.thrower), row.expected) << row.what;
  }
}

TEST(HalvexExceptions, DetailsHoldFileLineAndComponent) {
  try {
    throw ItemNotExistException(kWhere);
  } catch (const HResultException& e) {
    // The details are a compact JSON object holding file, line and component in that order.
    EXPECT_STREQ(e.detailsJson(), R"({"file":"expert/Here","line":12,"component":"qvckovau"})");
    EXPECT_STREQ(e.what(), "");
  }
}

TEST(HalvexExceptions, DetailsLeaveOutAMissingComponent) {
  try {
    // A null component is left out of the object rather than written as null or empty.
    throw FailException(SourceLocation{"a/b", 7, nullptr});
  } catch (const HResultException& e) {
    EXPECT_STREQ(e.detailsJson(), R"({"file":"a/b","line":7})");
  }
}

// Each of these codes has the sign bit clear, and none of them throws.
TEST(HalvexExceptions, ThrowOnHResultFailureIgnoresSuccessCodes) {
  for (HRESULT hr : {S_OK, S_FALSE, static_cast<HRESULT>(2), static_cast<HRESULT>(0x7FFFFFFF)}) {
    EXPECT_NO_THROW(throwOnHResultFailure(hr, kWhere));
  }
}

// Even for a code that has its own subclass, throwOnHResultFailure throws the base
// HResultException. The inner ItemNotExistException handler is therefore skipped, and the outer
// base handler catches it with the code intact.
TEST(HalvexExceptions, ThrowOnHResultFailureThrowsTheBaseClassOnly) {
  bool caughtAsSubclass = false;
  bool caughtAsBase = false;
  try {
    try {
      throwOnHResultFailure(kHrItemNotExist, kWhere);
    } catch (const ItemNotExistException&) {
      caughtAsSubclass = true;
    }
  } catch (const HResultException& e) {
    caughtAsBase = true;
    EXPECT_EQ(e.hresult(), kHrItemNotExist);
  }
  EXPECT_FALSE(caughtAsSubclass);
  EXPECT_TRUE(caughtAsBase);
}

// The optional wide text becomes the UTF-8 what() string, and an empty or null text gives an empty
// one. The details stay those of kWhere.
TEST(HalvexExceptions, ThrowOnHResultFailureKeepsTheTextAsUtf8) {
  struct Row {
    const wchar_t* text;
    const char* what;
  };
  const Row rows[] = {
      {L"C\u00e2ble", "C\xc3\xa2" "ble"},
      {L"\u30b1\u30fc\u30d6\u30eb", "\xe3\x82\xb1\xe3\x83\xbc\xe3\x83\x96\xe3\x83\xab"},
      {L"", ""},
      {nullptr, ""},
  };
  for (const Row& row : rows) {
    try {
      throwOnHResultFailure(E_FAIL, kWhere, row.text);
      ADD_FAILURE() << "no exception";
    } catch (const HResultException& e) {
      EXPECT_STREQ(e.what(), row.what);
      EXPECT_EQ(e.hresult(), E_FAIL);
      EXPECT_STREQ(e.detailsJson(), R"({"file":"expert/Here","line":12,"component":"qvckovau"})");
    }
  }
}

// A copy holds equal details text at a different address, and the code survives two copies.
TEST(HalvexExceptions, CopiesOwnTheirDetails) {
  // Each copy frees its own buffer.
  try {
    throw ValidationValueException(kWhere);
  } catch (const HResultException& caught) {
    HResultException copy(caught);
    HResultException second(copy);
    EXPECT_STREQ(second.detailsJson(), copy.detailsJson());
    EXPECT_NE(second.detailsJson(), copy.detailsJson());
    EXPECT_EQ(second.hresult(), kHrValidationFailed);
  }
}

}  // namespace
}  // namespace halvex
