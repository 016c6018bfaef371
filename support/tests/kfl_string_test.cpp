// qv::kfl::StringBase and qv::kfl::Vector: contents, the exact capacities of the
// growth rules, range guards, and sources inside the string's own text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <functional>
#include <string>

#include "support/kfl/exceptions.h"
#include "support/kfl/string_base.h"
#include "support/kfl/vector.h"

using qv::kfl::NarrowString;
using qv::kfl::WideString;
using qv::kfl::WideStringVector;

namespace {

// Copies exactly length() characters, so the NUL after the text is not part of the compared value.
std::wstring text(const WideString& s) { return std::wstring(s.data(), s.length()); }

// A string of `length` characters 'a'.. built exactly (capacity == length).
WideString exact(std::size_t length) {
  std::wstring wanted;
  // Cycles through 'a' to 'z' so that every position has known content.
  for (std::size_t i = 0; i < length; ++i) wanted.push_back(static_cast<wchar_t>(L'a' + i % 26));
  return WideString(wanted.c_str());
}

TEST(KflStringTest, DefaultHoldsOneNulWithCapacityZero) {
  WideString s;
  // Even with capacity 0, data() points at a NUL, so it can be read as an empty C string.
  ASSERT_NE(s.data(), nullptr);
  EXPECT_EQ(s.data()[0], L'\0');
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_TRUE(s.empty());
}

TEST(KflStringTest, ConstructionAndCopyAllocateExactly) {
  WideString s(L"hello");
  EXPECT_EQ(text(s), L"hello");
  EXPECT_EQ(s.capacity(), 5u);
  EXPECT_EQ(s.data()[5], L'\0');
  s.append(L"!");
  // An append past the capacity reserves twice the new length: 6 characters give 12.
  EXPECT_EQ(s.capacity(), 12u);  // 2 * 6
  WideString copy(s);
  EXPECT_EQ(text(copy), L"hello!");
  // A copy takes capacity equal to its length, not the source's 12.
  EXPECT_EQ(copy.capacity(), 6u);
  // A null pointer builds an empty string.
  WideString fromNull(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(fromNull.length(), 0u);
  EXPECT_EQ(fromNull.data()[0], L'\0');
  NarrowString narrow("abc");
  EXPECT_STREQ(narrow.data(), "abc");
  EXPECT_EQ(narrow.capacity(), 3u);
}

TEST(KflStringTest, AppendGrowthCapacities) {
  // Each row: an exactly built string of `length`, then appends of the listed
  // sizes, with the capacity expected after each.
  struct Row {
    const char* name;
    std::size_t length;
    std::size_t appends[3];
    std::size_t capacities[3];
  } rows[] = {
      {"one char to the default string", 0, {1, 0, 0}, {2, 2, 2}},
      {"ten to ten of capacity ten", 10, {10, 0, 0}, {40, 40, 40}},
      {"fits the free capacity, then one past it", 5, {1, 6, 1}, {12, 12, 26}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WideString s = exact(row.length);
    ASSERT_EQ(s.capacity(), row.length);
    std::wstring expected = text(s);
    for (int i = 0; i < 3; ++i) {
      std::wstring added(row.appends[i], static_cast<wchar_t>(L'0' + i));
      expected += added;
      s.append(added.c_str(), added.size());
      EXPECT_EQ(s.capacity(), row.capacities[i]) << "after append " << i;
      EXPECT_EQ(text(s), expected);
      EXPECT_EQ(s.data()[s.length()], L'\0');
    }
  }
}

// The block is kept when the capacity lies between n and 2n: 10 with 5 keeps (10 = 2 * 5), 9 with
// 4 shrinks (9 > 8), and 12 into 10 grows to exactly 12.
TEST(KflStringTest, AssignReallocatesOnlyOutsideNToTwoN) {
  struct Row {
    const char* name;
    std::size_t capacity, assigned, wantCapacity;
  } rows[] = {
      {"3 into 10 shrinks", 10, 3, 3},
      {"6 into 10 keeps", 10, 6, 10},
      {"5 into 10 keeps (exactly 2n)", 10, 5, 10},
      {"4 into 9 shrinks", 9, 4, 4},
      {"12 into 10 grows exactly", 10, 12, 12},
      {"0 into 10 shrinks", 10, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WideString s = exact(row.capacity);
    std::wstring value(row.assigned, L'q');
    s.assign(value.c_str(), value.size());
    EXPECT_EQ(s.capacity(), row.wantCapacity);
    EXPECT_EQ(text(s), value);
  }
}

TEST(KflStringTest, AssignNulTerminatedAndNull) {
  WideString s(L"abcdef");
  s.assign(L"xy");
  EXPECT_EQ(text(s), L"xy");
  s.assign(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(text(s), L"");
  EXPECT_EQ(s.data()[0], L'\0');
}

TEST(KflStringTest, AssignFromOwnTextTruncatesAndMoves) {
  WideString s(L"abcdefghij");
  s.assign(s.data(), 3);  // truncation through its own first character
  EXPECT_EQ(text(s), L"abc");
  // The shrink to capacity 3 still keeps the right text, so the source is read before the old
  // block goes.
  EXPECT_EQ(s.capacity(), 3u);

  WideString t(L"abcdefghij");
  t.assign(t.data() + 4, 3);  // a source inside the text, with a shrink
  EXPECT_EQ(text(t), L"efg");

  WideString u(L"abcdefghij");
  u.assign(u.data() + 2, 8);  // overlapping move without a shrink
  EXPECT_EQ(text(u), L"cdefghij");
  // 8 into 10 stays inside [8, 16], so the characters move within one block with overlap.
  EXPECT_EQ(u.capacity(), 10u);

  WideString same(L"abc");
  const wchar_t* before = same.data();
  same.assign(same.data(), same.length());
  // Assigning a string's own whole text leaves its block in place.
  EXPECT_EQ(same.data(), before);
  EXPECT_EQ(text(same), L"abc");

  WideString copy(L"xyz");
  const WideString& itself = copy;
  copy = itself;  // self-assignment through operator=
  EXPECT_EQ(text(copy), L"xyz");
}

TEST(KflStringTest, AppendToItselfAfterReallocation) {
  WideString s(L"abcd");
  s.append(s.data(), s.length());  // the block moves while the source is read
  EXPECT_EQ(text(s), L"abcdabcd");
  WideString t(L"abcdef");
  t.append(t.data() + 2, 3);  // a source in the middle of the text
  EXPECT_EQ(text(t), L"abcdefcde");
  WideString u(L"xy");
  u.append(u.data());
  EXPECT_EQ(text(u), L"xyxy");
}

TEST(KflStringTest, AppendFormsAndHex) {
  WideString s;
  s.append(static_cast<const wchar_t*>(nullptr));
  s.append(L"ab");
  s.append(3, L'-');
  s.append(L"cdef", 2);
  EXPECT_EQ(text(s), L"ab---cd");
  WideString hex;
  // Each byte gives two uppercase hex digits, leading zero included.
  for (std::uint8_t b : {0x00, 0x0F, 0xA5, 0xFF}) hex.appendHex(b);
  EXPECT_EQ(text(hex), L"000FA5FF");
  NarrowString narrowHex;
  narrowHex.appendHex(0x3C);
  EXPECT_STREQ(narrowHex.data(), "3C");
}

TEST(KflStringTest, OversizedAppendsThrowOutOfRangeAndKeepTheText) {
  struct Row {
    const char* name;
    std::size_t count;
    std::int32_t line;
  } rows[] = {
      {"count of 2^32 (narrowing)", std::size_t{1} << 32, 67},
      {"new length overflows 32 bits", 0xFFFFFFFFu, 125},
      {"byte size of 4-byte characters overflows", 0x40000000u, 163},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WideString s(L"keep");
    const wchar_t dummy = L'x';
    try {
      // The guards fire before any character is read.
      s.append(&dummy, row.count);
      ADD_FAILURE() << "no exception";
    } catch (const qv::kfl::exception::OutOfRange& e) {
      EXPECT_EQ(e.line(), row.line);
    }
    // The text is unchanged after the throw.
    EXPECT_EQ(text(s), L"keep");
  }
}

TEST(KflStringTest, OversizedAssignThrowsOutOfRange) {
  WideString s(L"keep");
  const wchar_t dummy = L'x';
  // 2^30 four-byte characters are 2^32 bytes, one past the 32-bit limit.
  EXPECT_THROW(s.assign(&dummy, 0x40000000u), qv::kfl::exception::OutOfRange);
  EXPECT_EQ(text(s), L"keep");
}

TEST(KflStringTest, RfindSubstrEraseAndAppendRange) {
  WideString path(L"help/kovaprov.chm");
  // In "help/kovaprov.chm" the dot is at 13 and the last 'o' at 11; searching from 10 finds the
  // 'o' at 6.
  EXPECT_EQ(path.rfind(L"."), 13u);
  EXPECT_EQ(path.rfind(L"o"), 11u);
  EXPECT_EQ(path.rfind(L"o", 10), 6u);  // at or before the start
  EXPECT_EQ(path.rfind(L"help", 0), 0u);
  EXPECT_EQ(path.rfind(L"x"), WideString::npos);
  EXPECT_EQ(path.rfind(nullptr), WideString::npos);

  EXPECT_EQ(text(path.substr(5, 8)), L"kovaprov");
  EXPECT_EQ(text(path.substr(13)), L".chm");
  EXPECT_EQ(text(path.substr(13, 100)), L".chm");
  EXPECT_EQ(text(path.substr(path.length())), L"");
  // substr allocates exactly its length.
  EXPECT_EQ(path.substr(5, 8).capacity(), 8u);

  // The localized name: the text before the last ".", a suffix, then the rest.
  std::size_t dot = path.rfind(L".");
  WideString localized = path.substr(0, dot);
  localized.append(L"_de");
  // Without a count, the append takes the rest of the source from the offset.
  localized.append(path, dot);
  EXPECT_EQ(text(localized), L"help/kovaprov_de.chm");
  WideString part;
  part.append(path, 5, 4);
  EXPECT_EQ(text(part), L"kova");
  // An offset equal to the length is allowed and appends nothing; one past it throws, as the next
  // test shows.
  part.append(path, path.length(), 3);  // at the end: nothing
  EXPECT_EQ(text(part), L"kova");

  WideString s(L"abcdefghij");
  s.erase(2, 3);
  EXPECT_EQ(text(s), L"abfghij");
  // erase keeps the capacity unless the third argument asks for a shrink, which cuts it to the
  // length, 4.
  EXPECT_EQ(s.capacity(), 10u);
  s.erase(4, WideString::npos, true);
  EXPECT_EQ(text(s), L"abfg");
  EXPECT_EQ(s.capacity(), 4u);
  // A count past the end is clamped to the end.
  s.erase(1, 100);
  EXPECT_EQ(text(s), L"a");
  s.erase(1);
  EXPECT_EQ(text(s), L"a");
}

TEST(KflStringTest, OffsetsPastTheEndThrowWithTheirOwnText) {
  WideString s(L"abc");
  WideString other(L"xy");
  const std::function<void()> calls[] = {
      [&] { s.substr(4); },
      [&] { s.erase(4, 1); },
      [&] { s.append(other, 3, 1); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const qv::kfl::exception::OutOfRange& e) {
      // Past-the-end offsets use their own text but the same code as the other range errors.
      EXPECT_STREQ(e.what(), "String offset out of range");
      EXPECT_EQ(static_cast<std::uint32_t>(e.code()), 0x8ABC7007u);
    }
  }
  EXPECT_EQ(text(s), L"abc");
}

TEST(KflVectorTest, PushBackGrowsOneThreeSeven) {
  WideStringVector v;
  EXPECT_EQ(v.begin(), nullptr);
  EXPECT_EQ(v.end(), nullptr);
  EXPECT_EQ(v.capacity(), 0u);
  // Each growth gives 2c + 1: 0, 1, 3, 7, 15.
  const std::size_t expectedCapacity[] = {1, 3, 3, 7, 7, 7, 7, 15};
  for (std::size_t i = 0; i < 8; ++i) {
    v.pushBack(WideString(std::to_wstring(i).c_str()));
    EXPECT_EQ(v.capacity(), expectedCapacity[i]) << "after " << i + 1;
    EXPECT_EQ(v.size(), i + 1);
  }
  std::size_t i = 0;
  for (const WideString& s : v) {
    EXPECT_EQ(text(s), std::to_wstring(i++));
  }
}

TEST(KflVectorTest, ArrayByteSizeIsGuardedIn32Bits) {
  // 178,956,970 strings of 24 bytes still fit 32 bits; one more does not. The guard
  // fires before anything is allocated, and the vector stays as it was.
  static_assert(sizeof(WideString) == 24);
  WideStringVector v;
  v.pushBack(WideString(L"kept"));
  try {
    // 178956971 * 24 = 4294967304 exceeds 4294967295, while 178956970 * 24 = 4294967280 does not.
    v.reserve(178956971);
    ADD_FAILURE() << "no exception";
  } catch (const qv::kfl::exception::OutOfRange& e) {
    EXPECT_EQ(e.line(), 163);
  }
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v.capacity(), 1u);
  EXPECT_EQ(text(v[0]), L"kept");
}

TEST(KflVectorTest, PushBackOfItsOwnElementWhileGrowing) {
  WideStringVector v;
  v.pushBack(WideString(L"first"));
  v.pushBack(v[0]);  // full: the element is copied before the old array goes
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(text(v[1]), L"first");
}

TEST(KflVectorTest, ReserveMoveAndCopy) {
  WideStringVector v;
  v.reserve(5);
  EXPECT_EQ(v.capacity(), 5u);
  const WideString* base = v.begin();
  for (int i = 0; i < 5; ++i) v.pushBack(WideString(L"n"));
  EXPECT_EQ(v.begin(), base);  // no reallocation within the reserve
  // A reserve below the capacity does nothing.
  v.reserve(2);
  EXPECT_EQ(v.capacity(), 5u);

  WideStringVector moved(std::move(v));
  EXPECT_EQ(moved.size(), 5u);
  EXPECT_EQ(v.size(), 0u);  // NOLINT: the source is left empty
  EXPECT_EQ(v.begin(), nullptr);

  WideStringVector copy(moved);
  EXPECT_EQ(copy.size(), 5u);
  // The copy's capacity equals its size, not the source's reserve.
  EXPECT_EQ(copy.capacity(), 5u);
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved.size(), 5u);

  WideStringVector assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.size(), 5u);
}

}  // namespace
