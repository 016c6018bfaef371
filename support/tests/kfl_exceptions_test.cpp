// The qv::kfl exception family and the range-guarded arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "support/kfl/exceptions.h"
#include "support/kfl/memory.h"
#include "support/kfl/numeric_cast.h"
#include "support/kfl/safe_integer.h"

namespace ex = qv::kfl::exception;

namespace {

// Each row builds its exception through the base pointer and gives the expected what() text and
// code.
struct ExceptionRow {
  const char* name;
  std::function<std::unique_ptr<ex::Exception>()> make;
  const char* what;
  std::uint32_t code;
};

TEST(KflExceptionTest, EveryClassGivesItsTextAndCode) {
  const ExceptionRow rows[] = {
      {"Exception", [] { return std::make_unique<ex::Exception>(1, "f"); }, "unspecified exception",
       0xFFFFFFFFu},
      {"OutOfRange", [] { return std::make_unique<ex::OutOfRange>(1, "f"); }, "Out of range",
       0x8ABC7007u},
      {"InvalidArgument", [] { return std::make_unique<ex::InvalidArgument>(1, "f"); },
       "Invalid argument(s)", 0x8ABC700Fu},
      {"BufferOverflow", [] { return std::make_unique<ex::BufferOverflow>(1, "f"); },
       "Buffer overflowed", 0x8ABC7017u},
      {"InvalidSequence", [] { return std::make_unique<ex::InvalidSequence>(1, "f"); },
       "Invalid UTF8 encoding sequence", 0x8ABC7030u},
      {"BadGuidString", [] { return std::make_unique<ex::BadGuidString>(1, "f"); },
       "Badly formatted Guid string.", 0x8ABC7032u},
  };
  for (const ExceptionRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<ex::Exception> e = row.make();
    // Through the base class, as a catch site sees them.
    const std::exception& asStd = *e;
    EXPECT_STREQ(asStd.what(), row.what);
    // code() is signed, so it is compared as uint32; the base class's 0xFFFFFFFF is -1, as the
    // last check shows.
    EXPECT_EQ(static_cast<std::uint32_t>(e->code()), row.code);
  }
  // The line argument does not affect the base class's code.
  EXPECT_EQ(ex::Exception(0, "f").code(), -1);
}

TEST(KflExceptionTest, CarriesTheThrowSite) {
  try {
    throw ex::InvalidSequence(171, "kfl/utf8_reader.cpp");
  } catch (const ex::Exception& e) {
    EXPECT_EQ(e.line(), 171);
    // file() gives back the text passed at the throw.
    EXPECT_STREQ(e.file(), "kfl/utf8_reader.cpp");
  }
}

// One range check that must throw, with the throw site it must record.
struct GuardRow {
  const char* name;
  std::function<void()> call;
  std::int32_t line;
  const char* file;
};

TEST(KflRangeGuardTest, EachCheckThrowsOutOfRangeWithItsLine) {
  const GuardRow rows[] = {
      {"narrow 2^32", [] { qv::kfl::narrowToU32(std::size_t{1} << 32); }, 67, "kfl/numeric_cast.h"},
      {"add overflow", [] { qv::kfl::addU32(0xFFFFFFFFu, 1u); }, 125, "kfl/safe_integer.h"},
      {"multiply 4-byte chars", [] { qv::kfl::multiplyU32(0x40000000u, 4u); }, 163,
       "kfl/safe_integer.h"},
      {"negative to unsigned", [] { qv::kfl::toUnsigned32(-1); }, 194, "kfl/safe_integer.h"},
  };
  for (const GuardRow& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      row.call();
      ADD_FAILURE() << "no exception";
    } catch (const ex::OutOfRange& e) {
      EXPECT_EQ(e.line(), row.line);
      EXPECT_STREQ(e.file(), row.file);
      EXPECT_STREQ(e.what(), "Out of range");
    }
  }
}

// The value at each limit itself passes unchanged: 0x3FFFFFFF * 4 is 0xFFFFFFFC.
TEST(KflRangeGuardTest, ValuesInsideTheRangePass) {
  EXPECT_EQ(qv::kfl::narrowToU32(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(qv::kfl::addU32(0xFFFFFFFEu, 1u), 0xFFFFFFFFu);
  EXPECT_EQ(qv::kfl::multiplyU32(0x3FFFFFFFu, 4u), 0xFFFFFFFCu);
  EXPECT_EQ(qv::kfl::toUnsigned32(0), 0u);
  EXPECT_EQ(qv::kfl::toUnsigned32(0x7FFFFFFF), 0x7FFFFFFFu);
}

TEST(KflMemoryTest, AllocatesReallocatesAndFrees) {
  void* block = qv::kfl::allocateMemory(16);
  ASSERT_NE(block, nullptr);
  static_cast<char*>(block)[15] = 'x';
  block = qv::kfl::reallocateMemory(block, 4096);
  ASSERT_NE(block, nullptr);
  // Growing keeps the first 16 bytes.
  EXPECT_EQ(static_cast<char*>(block)[15], 'x');
  qv::kfl::freeMemory(block);
  // Freeing null is accepted.
  qv::kfl::freeMemory(nullptr);
  // Reallocating to zero bytes returns null.
  EXPECT_EQ(qv::kfl::reallocateMemory(qv::kfl::allocateMemory(8), 0), nullptr);
}

TEST(KflMemoryTest, ExhaustionThrowsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process on impossible sizes";
#endif
  // No platform can hand out a block of almost the whole address space.
  const std::size_t huge = ~std::size_t{0} - 4096;
  EXPECT_THROW(qv::kfl::allocateMemory(huge), std::bad_alloc);
  void* block = qv::kfl::allocateMemory(8);
  EXPECT_THROW(qv::kfl::reallocateMemory(block, huge), std::bad_alloc);
  // The try form reports the same failure as null instead of throwing, and the block stays usable.
  EXPECT_EQ(qv::kfl::tryReallocateMemory(block, huge), nullptr);
  qv::kfl::freeMemory(block);  // still valid after the failures
}

}  // namespace
