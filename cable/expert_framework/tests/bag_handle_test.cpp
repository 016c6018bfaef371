// The property-bag handle, the tag iterator and the GUID texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cable/expert_framework/property_bag.h"
#include "cable/expert_framework/property_bag_handle.h"
#include "sim/host/host.h"

namespace halvex {
namespace {

// Makes a fresh empty dynamic bag and drops the creation reference, so the returned handle holds
// the only reference to it.
PropertyBagHandle newBag() {
  IyxSysPropertyBag4* raw = nullptr;
  EXPECT_EQ(CyxDynamicPropertyBag::create(&raw), S_OK);
  PropertyBagHandle bag(raw);
  raw->Release();
  return bag;
}

// Turns a thrown HResultException into its HRESULT and returns S_OK when nothing is thrown;
// exceptions of any other type pass through to the test.
HRESULT hresultOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const HResultException& e) {
    return e.hresult();
  }
  return S_OK;
}

TEST(HalvexBagHandle, NullBagIsUnexpected) {
  // A null pointer is refused both by the constructor and by fromBag, each with E_UNEXPECTED.
  EXPECT_EQ(hresultOf([] { PropertyBagHandle bag(nullptr); }), E_UNEXPECTED);
  EXPECT_EQ(hresultOf([] { PropertyBagHandle::fromBag(nullptr); }), E_UNEXPECTED);
  // fromBag also refuses this host bag, so a pointer that is not null can still fail with the same
  // code.
  IyxSysPropertyBag* levelOne = simhost::HostBag::create(1);
  EXPECT_EQ(hresultOf([&] { PropertyBagHandle::fromBag(levelOne); }), E_UNEXPECTED);
  levelOne->Release();
}

TEST(HalvexBagHandle, HoldsOneReference) {
  IyxSysPropertyBag4* raw = nullptr;
  ASSERT_EQ(CyxDynamicPropertyBag::create(&raw), S_OK);
  {
    PropertyBagHandle a(raw);
    // The count is the creation reference plus one taken by the handle; copying adds one more,
    // while assigning a handle that already shares the pointer leaves the count at 3.
    EXPECT_EQ(simhost::refCountOf(raw), 2u);
    PropertyBagHandle b(a);
    EXPECT_EQ(simhost::refCountOf(raw), 3u);
    b = a;
    EXPECT_EQ(simhost::refCountOf(raw), 3u);
  }
  // Once both handles leave scope, releasing the creation reference reaches 0, which shows each
  // handle released exactly the reference it took.
  EXPECT_EQ(raw->Release(), 0u);
}

TEST(HalvexBagHandle, FamilyLimits) {
  struct Row {
    const char* what;
    std::function<void(PropertyBagHandle&)> access;
    HRESULT expected;
    unsigned int tagWritten;  // 0: nothing written
  };
  // Each family bounds its index: an alias accepts 4094 and writes tag 0x101F000 + 4094 =
  // 0x101FFFE but refuses 4095, and a vendor name takes only index 0; getters with an index out of
  // range fail the same way.
  const Row rows[] = {
      {"alias 4094", [](PropertyBagHandle& b) { b.setExpertUserAlias(L"a", 4094); }, S_OK, 0x101F000 + 4094},
      {"alias 4095", [](PropertyBagHandle& b) { b.setExpertUserAlias(L"a", 4095); }, E_FAIL, 0},
      {"vendor 0", [](PropertyBagHandle& b) { b.setVendorName(L"v", 0); }, S_OK, 0x1004000},
      {"vendor 1", [](PropertyBagHandle& b) { b.setVendorName(L"v", 1); }, E_FAIL, 0},
      {"object id 2", [](PropertyBagHandle& b) { b.setExpertObjectId(GUID_NULL, 2); }, S_OK, 0x1022002},
      {"line reserved 7", [](PropertyBagHandle& b) { b.setLineReserved(1, 7); }, S_OK, 0x1047007},
      {"line count 1", [](PropertyBagHandle& b) { b.setLineCount(8, 1); }, E_FAIL, 0},
      {"is simulated 1", [](PropertyBagHandle& b) { b.getIsSimulated(1); }, E_FAIL, 0},
      {"resource name 4095", [](PropertyBagHandle& b) { b.getExpertResourceName(4095); }, E_FAIL, 0},
  };
  for (const Row& row : rows) {
    PropertyBagHandle bag = newBag();
    EXPECT_EQ(hresultOf([&] { row.access(bag); }), row.expected) << row.what;
    // A refused access must leave the bag empty, and an accepted one must write exactly the one
    // expected tag.
    const std::vector<unsigned int> tags = tagVector(TagIterator::allTags(bag), TagIterator());
    if (row.tagWritten != 0) {
      EXPECT_EQ(tags, std::vector<unsigned int>{row.tagWritten}) << row.what;
    } else {
      EXPECT_TRUE(tags.empty()) << row.what;
    }
  }
}

TEST(HalvexBagHandle, TypedAccessRaisesTheBagsHResult) {
  PropertyBagHandle bag = newBag();
  // The typed line-count accessors do not use the unsigned type, so an unsigned at that tag makes
  // both the getter and the setter report a wrong type, while an unwritten tag reports absent.
  bag.setUnsigned(kKOVAPropertyLineCount, 8);
  EXPECT_EQ(hresultOf([&] { bag.getLineCount(0); }), kHrPropertyWrongType);
  EXPECT_EQ(hresultOf([&] { bag.getLineReserved(0); }), kHrPropertyAbsent);
  EXPECT_EQ(hresultOf([&] { bag.setLineCount(3, 0); }), kHrPropertyWrongType);
  bag.setLineReserved(0x5, 3);
  EXPECT_EQ(bag.getLineReserved(3), 0x5u);
  bag.setIsSimulated(true, 0);
  EXPECT_TRUE(bag.getIsSimulated(0));
  const GUID id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  bag.setExpertObjectId(id, 0);
  EXPECT_EQ(bag.getExpertObjectId(0), id);
  // An object id at index 0 occupies tag 0x1022000 only; index 1 stays unwritten.
  EXPECT_TRUE(bag.has(0x1022000));
  EXPECT_FALSE(bag.has(0x1022001));
}

TEST(HalvexBagHandle, GetStringOfANullStringIsEmpty) {
  PropertyBagHandle bag = newBag();
  // A null string stored straight through the raw bag reads back through the handle as an empty
  // string.
  ASSERT_EQ(bag.get()->SetString(0x101F000, nullptr), S_OK);
  EXPECT_EQ(bag.getExpertUserAlias(0), L"");
  bag.setExpertUserAlias(L"Cable 1", 0);
  EXPECT_EQ(bag.getExpertUserAlias(0), L"Cable 1");
  try {
    bag.getString(0x1234);
    FAIL() << "no exception";
  } catch (const HResultException& e) {
    EXPECT_EQ(e.hresult(), kHrPropertyAbsent);
    // The details JSON names the handle file and the getter line, 305.
    EXPECT_NE(std::string(e.detailsJson()).find("\"file\":\"propbag/PropertyBagHandle\",\"line\":305"),
              std::string::npos);
  }
}

// Every typed setter names the handle with line 292 and every typed getter with
// line 305 when the bag refuses (here: the tag holds a value of another type).
TEST(HalvexBagHandle, TypedAccessorsNameTheirFixedLines) {
  constexpr unsigned int kOther = 0x2000;  // holds a double, which no typed accessor reads
  struct Row {
    const char* what;
    std::function<void(PropertyBagHandle&)> access;
    int line;
  };
  const Row rows[] = {
      {"setString", [](PropertyBagHandle& b) { b.setString(kOther, L"x"); }, kHandleSetLine},
      {"setInt", [](PropertyBagHandle& b) { b.setInt(kOther, 1); }, kHandleSetLine},
      {"setUnsigned", [](PropertyBagHandle& b) { b.setUnsigned(kOther, 1); }, kHandleSetLine},
      {"setBool", [](PropertyBagHandle& b) { b.setBool(kOther, true); }, kHandleSetLine},
      {"setGuid", [](PropertyBagHandle& b) { b.setGuid(kOther, GUID_NULL); }, kHandleSetLine},
      {"getString", [](PropertyBagHandle& b) { b.getString(kOther); }, kHandleGetLine},
      {"getInt", [](PropertyBagHandle& b) { b.getInt(kOther); }, kHandleGetLine},
      {"getUnsigned", [](PropertyBagHandle& b) { b.getUnsigned(kOther); }, kHandleGetLine},
      {"getBool", [](PropertyBagHandle& b) { b.getBool(kOther); }, kHandleGetLine},
      {"getGuid", [](PropertyBagHandle& b) { b.getGuid(kOther); }, kHandleGetLine},
  };
  // Pins the constants to the line numbers the details JSON is expected to carry.
  EXPECT_EQ(kHandleSetLine, 292);
  EXPECT_EQ(kHandleGetLine, 305);
  for (const Row& row : rows) {
    PropertyBagHandle bag = newBag();
    // A double at kOther makes the bag refuse every typed accessor with a wrong-type error.
    ASSERT_EQ(bag.get()->SetDouble(kOther, 1.5), S_OK);
    try {
      row.access(bag);
      ADD_FAILURE() << row.what << ": no exception";
    } catch (const HResultException& e) {
      EXPECT_EQ(e.hresult(), kHrPropertyWrongType) << row.what;
      const std::string where = "\"file\":\"propbag/PropertyBagHandle\",\"line\":" + std::to_string(row.line);
      EXPECT_NE(std::string(e.detailsJson()).find(where), std::string::npos) << row.what << ": " << e.detailsJson();
    }
  }
}

TEST(HalvexBagHandle, CopyIsIndependent) {
  PropertyBagHandle bag = newBag();
  bag.setVendorName(L"one", 0);
  // copy builds a separate bag, so writes to the copy never reach the source.
  PropertyBagHandle copy = bag.copy();
  EXPECT_NE(copy.get(), bag.get());
  copy.setVendorName(L"two", 0);
  EXPECT_EQ(bag.getVendorName(0), L"one");
  EXPECT_EQ(copy.getVendorName(0), L"two");
}

TEST(HalvexTagIterator, EmptyBagIsAtTheEndAtOnce) {
  PropertyBagHandle bag = newBag();
  TagIterator first = TagIterator::allTags(bag);
  // On an empty bag, allTags already equals the default-constructed end iterator.
  EXPECT_TRUE(first == TagIterator());
  EXPECT_TRUE(tagVector(first, TagIterator()).empty());
}

TEST(HalvexTagIterator, RangeToVectorLeavesTheEndsInPlace) {
  PropertyBagHandle bag = newBag();
  bag.setLineReserved(1, 3);
  bag.setVendorName(L"v", 0);
  TagIterator first = TagIterator::allTags(bag);
  const std::vector<unsigned int> tags = tagVector(first, TagIterator());
  // The vendor tag comes first although it was written second. tagVector does not advance `first`,
  // which still yields that tag afterwards.
  EXPECT_EQ(tags, (std::vector<unsigned int>{0x1004000, 0x1047003}));
  EXPECT_EQ(*first, 0x1004000u);
  EXPECT_TRUE(first != TagIterator());
}

TEST(HalvexTagIterator, CopiesMoveIndependentlyAndCompareByEnumerator) {
  PropertyBagHandle bag = newBag();
  for (unsigned int tag : {1u, 2u, 3u}) bag.setInt(tag, 0);
  TagIterator a = TagIterator::modifiedTags(bag);
  TagIterator b(a);
  // Each copy gets its own enumerator and equality compares enumerators rather than positions, so
  // a copy differs from its source while an iterator equals itself.
  EXPECT_FALSE(a == b);  // each has its own enumerator
  EXPECT_TRUE(a == a);
  ++a;
  EXPECT_EQ(*a, 2u);
  EXPECT_EQ(*b, 1u);
  ++a;
  ++a;
  // Three increments over three tags reach the end, and b, which was never advanced, still points
  // at a tag.
  EXPECT_TRUE(a == TagIterator());
  EXPECT_FALSE(b == TagIterator());
}

TEST(HalvexGuidText, FormatParseAndCanonicalNames) {
  // formatGuid writes upper-case hex in braces. parseGuid accepts lower case but yields GUID_NULL
  // for text without braces or for empty text.
  const GUID cable = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
  EXPECT_EQ(formatGuid(cable), L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}");
  EXPECT_EQ(parseGuid(L"{534f42d1-d94c-394b-2203-be3a94d12cc9}"), cable);
  EXPECT_EQ(parseGuid(L"534F42D1-D94C-394B-2203-BE3A94D12CC9"), GUID_NULL);
  EXPECT_EQ(parseGuid(L""), GUID_NULL);
  struct Row {
    const wchar_t* in;
    const wchar_t* out;
  };
  // canonicalResourceName upper-cases a GUID in braces and returns any text that does not parse
  // unchanged, including one that is a digit short.
  const Row rows[] = {
      {L"{534f42d1-d94c-394b-2203-be3a94d12cc9}", L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}"},
      {L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}", L"{534F42D1-D94C-394B-2203-BE3A94D12CC9}"},
      {L"not a guid", L"not a guid"},
      {L"{534f42d1-d94c-394b-2203-be3a94d12cc}", L"{534f42d1-d94c-394b-2203-be3a94d12cc}"},
      {L"", L""},
  };
  for (const Row& row : rows) EXPECT_EQ(canonicalResourceName(row.in), row.out);
}

}  // namespace
}  // namespace halvex
