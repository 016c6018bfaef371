// The dynamic property bag: typed values, the modified set, copies, the client
// lock, local time, and the table positions the host calls.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "cable/expert_framework/exceptions.h"
#include "cable/expert_framework/property_bag.h"
#include "sim/host/host.h"

namespace {

using halvex::kHrPropertyAbsent;
using halvex::kHrPropertyWrongType;

// Fixture with a fresh bag per test, whose final Release must reach 0. tags() and modified() drain
// the enumerators of all tags and of modified tags; they check for null because an empty bag
// answers S_FALSE with no enumerator.
class HalvexBag : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CyxDynamicPropertyBag::create(&bag), S_OK); }
  void TearDown() override {
    if (bag != nullptr) {
      EXPECT_EQ(bag->Release(), 0u);
    }
  }
  std::vector<uint32_t> tags() {
    IyxSysEnumPropertyTag* e = nullptr;
    bag->GetTags(&e);
    std::vector<uint32_t> result = simhost::drainTags(e);
    if (e != nullptr) e->Release();
    return result;
  }
  std::vector<uint32_t> modified() {
    IyxSysEnumPropertyTag* e = nullptr;
    bag->GetModifiedTags(&e);
    std::vector<uint32_t> result = simhost::drainTags(e);
    if (e != nullptr) e->Release();
    return result;
  }
  IyxSysPropertyBag4* bag = nullptr;
};

// One row per value type: set a value under tag 1, read it back, and read it with
// a getter of another type.
struct TypeRow {
  // Type code that GetPropertyType reports for a value stored by set.
  int32_t code;
  std::function<HRESULT(IyxSysPropertyBag4*, uint32_t)> set;
  // True only when the matching getter succeeds and returns exactly the value set.
  std::function<bool(IyxSysPropertyBag4*, uint32_t)> readsBack;
};

// Fixed timestamp; row 7 compares it bytewise, so both fields must come back unchanged.
const yxSysAttrTimestampUTC kStamp{0x8000000000000000ull, 3786825600};
const GUID kGuid = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};

std::vector<TypeRow> typeRows() {
  // Row 1 stores a bool given as 5 and expects 1 back, so a nonzero bool reads as 1. The other
  // rows expect their value unchanged.
  return {
      {1, [](IyxSysPropertyBag4* b, uint32_t t) { return b->SetBool(t, 5); },
       [](IyxSysPropertyBag4* b, uint32_t t) { int32_t v = 9; return b->GetBool(t, &v) == S_OK && v == 1; }},
      {2, [](IyxSysPropertyBag4* b, uint32_t t) { return b->SetInt(t, -7); },
       [](IyxSysPropertyBag4* b, uint32_t t) { int32_t v = 0; return b->GetInt(t, &v) == S_OK && v == -7; }},
      {3, [](IyxSysPropertyBag4* b, uint32_t t) { return b->SetUnsigned(t, 0xFFFFFFF0u); },
       [](IyxSysPropertyBag4* b, uint32_t t) { uint32_t v = 0; return b->GetUnsigned(t, &v) == S_OK && v == 0xFFFFFFF0u; }},
      {4, [](IyxSysPropertyBag4* b, uint32_t t) { return b->SetDouble(t, 2.5); },
       [](IyxSysPropertyBag4* b, uint32_t t) { double v = 0; return b->GetDouble(t, &v) == S_OK && v == 2.5; }},
      {5, [](IyxSysPropertyBag4* b, uint32_t t) { return b->SetGuid(t, kGuid); },
       [](IyxSysPropertyBag4* b, uint32_t t) { GUID v{}; return b->GetGuid(t, &v) == S_OK && v == kGuid; }},
      {6, [](IyxSysPropertyBag4* b, uint32_t t) { return b->SetString(t, const_cast<wchar_t*>(L"text")); },
       [](IyxSysPropertyBag4* b, uint32_t t) {
         BSTR v = nullptr;
         return b->GetString(t, &v) == S_OK && simhost::takeBStr(v) == L"text";
       }},
      {7, [](IyxSysPropertyBag4* b, uint32_t t) { return b->SetTimestamp(t, &kStamp); },
       [](IyxSysPropertyBag4* b, uint32_t t) {
         yxSysAttrTimestampUTC v{};
         return b->GetTimestamp(t, &v) == S_OK && std::memcmp(&v, &kStamp, sizeof v) == 0;
       }},
  };
}

// Each type gets its own tag, 100 + i. Once the value is set, the setters of the six other types
// must each return kHrPropertyWrongType and the other getters must fail. The final read proves the
// value outlived all six refusals; for example, tag 101 holds the int -7, so SetBool on it is
// refused.
TEST_F(HalvexBag, EveryTypeSetsReadsBackAndRefusesOtherTypes) {
  const std::vector<TypeRow> rows = typeRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const uint32_t tag = 100 + static_cast<uint32_t>(i);
    ASSERT_EQ(rows[i].set(bag, tag), S_OK) << rows[i].code;
    EXPECT_TRUE(rows[i].readsBack(bag, tag)) << rows[i].code;
    int32_t type = 0;
    EXPECT_EQ(bag->GetPropertyType(tag, &type), S_OK);
    EXPECT_EQ(type, rows[i].code);
    for (std::size_t j = 0; j < rows.size(); ++j) {
      if (j == i) continue;
      // A setter of another type changes nothing and reports the type clash.
      EXPECT_EQ(rows[j].set(bag, tag), kHrPropertyWrongType) << rows[i].code << " by " << rows[j].code;
      EXPECT_FALSE(rows[j].readsBack(bag, tag));
    }
    EXPECT_TRUE(rows[i].readsBack(bag, tag)) << rows[i].code;
  }
}

// Failures differ by getter. GetBool writes 0 for both an absent and a mistyped tag, GetUnsigned
// leaves its output alone, and GetString writes null. HasProperty answers S_OK or S_FALSE instead
// of an error.
TEST_F(HalvexBag, GettersOfAbsentAndMistypedTags) {
  int32_t b = 7;
  EXPECT_EQ(bag->GetBool(1, &b), kHrPropertyAbsent);
  EXPECT_EQ(b, 0);  // GetBool writes 0 on failure
  ASSERT_EQ(bag->SetInt(1, 3), S_OK);
  b = 7;
  EXPECT_EQ(bag->GetBool(1, &b), kHrPropertyWrongType);
  EXPECT_EQ(b, 0);
  uint32_t u = 42;
  EXPECT_EQ(bag->GetUnsigned(1, &u), kHrPropertyWrongType);
  EXPECT_EQ(u, 42u);  // the other getters write only on success
  EXPECT_EQ(bag->GetUnsigned(2, &u), kHrPropertyAbsent);
  BSTR s = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(bag->GetString(1, &s), kHrPropertyWrongType);
  EXPECT_EQ(s, nullptr);
  int32_t type = 0;
  EXPECT_EQ(bag->GetPropertyType(2, &type), kHrPropertyAbsent);
  EXPECT_EQ(bag->RemoveProperty(2), kHrPropertyAbsent);
  EXPECT_EQ(bag->HasProperty(1), S_OK);
  EXPECT_EQ(bag->HasProperty(2), S_FALSE);
}

// Null out pointers give E_POINTER even though tag 1 exists and, for GetInt, has the asked type.
TEST_F(HalvexBag, NullOutPointersAreRefused) {
  ASSERT_EQ(bag->SetInt(1, 3), S_OK);
  EXPECT_EQ(bag->GetInt(1, nullptr), E_POINTER);
  EXPECT_EQ(bag->GetBool(1, nullptr), E_POINTER);
  EXPECT_EQ(bag->GetString(1, nullptr), E_POINTER);
  EXPECT_EQ(bag->GetPropertyType(1, nullptr), E_POINTER);
  EXPECT_EQ(bag->GetTags(nullptr), E_POINTER);
  EXPECT_EQ(bag->Copy(nullptr), E_POINTER);
  EXPECT_EQ(bag->GetLocalTime(1, nullptr), E_POINTER);
  EXPECT_EQ(bag->SetTimestamp(1, nullptr), E_POINTER);
}

// A null string is stored as a string value that reads back as a null BSTR with S_OK. A plain wide
// array is measured up to its terminator, so the stored copy is a BSTR of length 5.
TEST_F(HalvexBag, NullStringsAndPlainWideTexts) {
  ASSERT_EQ(bag->SetString(1, nullptr), S_OK);
  BSTR s = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(bag->GetString(1, &s), S_OK);
  EXPECT_EQ(s, nullptr);
  wchar_t plain[] = L"plain";  // not a BSTR: read up to its NUL
  ASSERT_EQ(bag->SetString(1, plain), S_OK);
  EXPECT_EQ(bag->GetString(1, &s), S_OK);
  EXPECT_EQ(simhost::bstrLength(s), 5u);
  EXPECT_EQ(simhost::takeBStr(s), L"plain");
}

// A tag is marked by each successful set, even with an unchanged value, and not by a refused one.
// ClearModified returns S_OK when it cleared marks and S_FALSE when there were none. An empty
// modified set gives S_FALSE with a null enumerator.
TEST_F(HalvexBag, ModifiedSet) {
  EXPECT_EQ(bag->SetString(5, const_cast<wchar_t*>(L"x")), S_OK);
  EXPECT_EQ(modified(), std::vector<uint32_t>{5});
  EXPECT_EQ(bag->ClearModified(), S_OK);
  IyxSysEnumPropertyTag* e = reinterpret_cast<IyxSysEnumPropertyTag*>(0x1);
  EXPECT_EQ(bag->GetModifiedTags(&e), S_FALSE);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(bag->ClearModified(), S_FALSE);
  // Setting the same value marks the tag again.
  EXPECT_EQ(bag->SetString(5, const_cast<wchar_t*>(L"x")), S_OK);
  EXPECT_EQ(bag->SetInt(6, 1), S_OK);
  EXPECT_EQ(modified(), (std::vector<uint32_t>{5, 6}));
  // A refused set marks nothing.
  EXPECT_EQ(bag->ClearModified(), S_OK);
  EXPECT_EQ(bag->SetBool(6, 1), kHrPropertyWrongType);
  EXPECT_TRUE(modified().empty());
}

// ClearModifiedTag returns S_OK for a marked tag, S_FALSE for a set but unmarked tag, and
// kHrPropertyAbsent for an unset one. anyLeft reports whether marks remain: 1 while tag 2 is
// marked, 0 after it is cleared. A null anyLeft is accepted, and MarkModified works only on a set
// tag.
TEST_F(HalvexBag, ClearModifiedTagReportsWhatIsLeft) {
  ASSERT_EQ(bag->SetInt(1, 1), S_OK);
  ASSERT_EQ(bag->SetInt(2, 2), S_OK);
  int32_t anyLeft = -1;
  EXPECT_EQ(bag->ClearModifiedTag(1, &anyLeft), S_OK);
  EXPECT_EQ(anyLeft, 1);
  EXPECT_EQ(bag->ClearModifiedTag(1, &anyLeft), S_FALSE);  // set but no longer marked
  EXPECT_EQ(anyLeft, 1);
  EXPECT_EQ(bag->ClearModifiedTag(9, &anyLeft), kHrPropertyAbsent);
  EXPECT_EQ(anyLeft, 1);
  EXPECT_EQ(bag->ClearModifiedTag(2, &anyLeft), S_OK);
  EXPECT_EQ(anyLeft, 0);
  EXPECT_EQ(bag->ClearModifiedTag(2, nullptr), S_FALSE);
  EXPECT_EQ(bag->MarkModified(9), kHrPropertyAbsent);
  EXPECT_EQ(bag->MarkModified(2), S_OK);
  EXPECT_EQ(modified(), std::vector<uint32_t>{2});
}

// Removing a tag drops its mark as well as its value. Clear empties both, after which GetTags
// gives S_FALSE and a null enumerator.
TEST_F(HalvexBag, RemoveAndClearDropMarks) {
  ASSERT_EQ(bag->SetInt(1, 1), S_OK);
  ASSERT_EQ(bag->SetInt(2, 2), S_OK);
  EXPECT_EQ(bag->RemoveProperty(1), S_OK);
  EXPECT_EQ(modified(), std::vector<uint32_t>{2});
  EXPECT_EQ(tags(), std::vector<uint32_t>{2});
  EXPECT_EQ(bag->Clear(), S_OK);
  EXPECT_TRUE(modified().empty());
  IyxSysEnumPropertyTag* e = reinterpret_cast<IyxSysEnumPropertyTag*>(0x1);
  EXPECT_EQ(bag->GetTags(&e), S_FALSE);
  EXPECT_EQ(e, nullptr);
}

// callSlot invokes the bag by its position in the interface table; position 14 answers E_NOTIMPL.
TEST_F(HalvexBag, SlotFourteenIsNotOffered) {
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 14), E_NOTIMPL);
}

// All seven values are copied with their type codes, yet nothing is marked in the copy although
// the originals were just set. Tag 15 holds the string row in both bags, so changing the copy's
// value shows that the original still reads text.
TEST_F(HalvexBag, CopyIsDeepAndStartsUnmodified) {
  const std::vector<TypeRow> rows = typeRows();
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].set(bag, 10 + i), S_OK);
  IyxSysPropertyBag4* copy = nullptr;
  ASSERT_EQ(bag->Copy(&copy), S_OK);
  ASSERT_NE(copy, nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(rows[i].readsBack(copy, 10 + i)) << rows[i].code;
    int32_t type = 0;
    EXPECT_EQ(copy->GetPropertyType(10 + i, &type), S_OK);
    EXPECT_EQ(type, rows[i].code);
  }
  IyxSysEnumPropertyTag* e = nullptr;
  EXPECT_EQ(copy->GetModifiedTags(&e), S_FALSE);
  // Changing the copy leaves the original alone.
  EXPECT_EQ(copy->SetString(15, const_cast<wchar_t*>(L"changed")), S_OK);
  EXPECT_TRUE(rows[5].readsBack(bag, 15));
  EXPECT_EQ(copy->Release(), 0u);
}

// Our bag and the host's bag count client locks alike: an Unlock with no Lock
// outstanding is refused (E_FAIL), also from another thread, and never releases a
// lock the caller does not hold.
TEST(HalvexBagClientLock, SequenceOfEveryBag) {
  // Lock counts nest: two Locks need two Unlocks, and a third Unlock gives E_FAIL, as does an
  // Unlock from a thread holding none. Afterwards the bag must be usable from another thread. The
  // host bag, created with one reference, must reach 0 on Release like ours.
  IyxSysPropertyBag4* ours = nullptr;
  ASSERT_EQ(CyxDynamicPropertyBag::create(&ours), S_OK);
  struct Row {
    const char* what;
    IyxSysPropertyBag4* bag;
  };
  const Row rows[] = {{"dynamic bag", ours}, {"host bag", simhost::HostBag::create()}};
  for (const Row& row : rows) {
    IyxSysPropertyBag4* bag = row.bag;
    EXPECT_EQ(bag->Unlock(), E_FAIL) << row.what;
    EXPECT_EQ(bag->Lock(), S_OK) << row.what;
    EXPECT_EQ(bag->Lock(), S_OK) << row.what;
    EXPECT_EQ(bag->Unlock(), S_OK) << row.what;
    EXPECT_EQ(bag->Unlock(), S_OK) << row.what;
    EXPECT_EQ(bag->Unlock(), E_FAIL) << row.what;
    HRESULT fromOther = S_OK;
    std::thread([&] { fromOther = bag->Unlock(); }).join();
    EXPECT_EQ(fromOther, E_FAIL) << row.what;
    // Still usable by any thread: nothing was left locked or unlocked twice.
    std::thread([&] { EXPECT_EQ(bag->SetInt(1, 1), S_OK) << row.what; }).join();
    EXPECT_EQ(bag->Release(), 0u) << row.what;
  }
}

// The test thread locks twice and can still set values while the other thread's SetInt waits.
// After one Unlock it must still be waiting; only the second Unlock lets it finish and store tag
// 1.
TEST_F(HalvexBag, ClientLockHoldsOtherThreadsUntilTheLastUnlock) {
  ASSERT_EQ(bag->Lock(), S_OK);
  ASSERT_EQ(bag->Lock(), S_OK);
  std::atomic<bool> done{false};
  std::thread other([&] {
    bag->SetInt(1, 1);
    done = true;
  });
  ASSERT_EQ(bag->SetInt(2, 2), S_OK);  // the holder goes on using the bag
  ASSERT_EQ(bag->Unlock(), S_OK);
  // The other thread still waits: one Lock is outstanding. (Only a lower bound can
  // be observed; the join below proves it ends once released.)
  EXPECT_FALSE(done.load());
  ASSERT_EQ(bag->Unlock(), S_OK);
  other.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(bag->HasProperty(1), S_OK);
}

// TZ=UTC makes local time equal UTC, so the fields are predictable. An absent, zero or mistyped
// timestamp fills the fields with -1. The absent and mistyped cases also return an error, while
// the zero one returns S_OK.
TEST_F(HalvexBag, LocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  yxSysLocalTime t{};
  EXPECT_EQ(bag->GetLocalTime(1, &t), kHrPropertyAbsent);
  EXPECT_EQ(t.year, -1);
  EXPECT_EQ(t.second, -1);
  const yxSysAttrTimestampUTC zero{0, 0};
  ASSERT_EQ(bag->SetTimestamp(1, &zero), S_OK);
  EXPECT_EQ(bag->GetLocalTime(1, &t), S_OK);
  EXPECT_EQ(t.year, -1);
  EXPECT_EQ(t.minute, -1);
  // 2024-01-01 00:00:00.75 UTC, rounded to the nearest second.
  const yxSysAttrTimestampUTC stamp{0xC000000000000000ull, 2082844800ll + 1704067200ll};
  ASSERT_EQ(bag->SetTimestamp(2, &stamp), S_OK);
  EXPECT_EQ(bag->GetLocalTime(2, &t), S_OK);
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 1);  // .75 s rounds up
  ASSERT_EQ(bag->SetInt(3, 1), S_OK);
  EXPECT_EQ(bag->GetLocalTime(3, &t), kHrPropertyWrongType);
  EXPECT_EQ(t.day, -1);
}

// The four bag identifiers and IUnknown all return the bag pointer itself, one table for all. Each
// answer adds a reference that is released at once, so TearDown still reaches 0. The enumerator
// identifier is refused.
TEST_F(HalvexBag, AnswersTheFourBagIdentifiersWithOneTable) {
  for (const GUID* iid : {&IID_IyxSysPropertyBag, &IID_IyxSysPropertyBag2, &IID_IyxSysPropertyBag3,
                          &IID_IyxSysPropertyBag4, &IID_IUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(bag->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(bag));
    static_cast<IUnknown*>(out)->Release();
  }
  void* out = nullptr;
  EXPECT_EQ(bag->QueryInterface(IID_IyxSysEnumPropertyTag, &out), E_NOINTERFACE);
}

// Arguments are passed by position as the host passes them, the unsigned tag first.
TEST_F(HalvexBag, TablePositionsAsTheHostCallsThem) {
  // Set through slots 9 (SetInt) and 13 (SetString), read through 16 and 20, mark
  // through 30, ask through 4 and 29.
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 9, 1u, 41), S_OK);
  int32_t v = 0;
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 16, 1u, &v), S_OK);
  EXPECT_EQ(v, 41);
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 13, 2u, const_cast<wchar_t*>(L"s")), S_OK);
  BSTR s = nullptr;
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 20, 2u, &s), S_OK);
  EXPECT_EQ(simhost::takeBStr(s), L"s");
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 4, 2u), S_OK);
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 23), S_OK);  // ClearModified
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 30, 2u), S_OK);  // MarkModified
  int32_t anyLeft = 0;
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 29, 2u, &anyLeft), S_OK);
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 27), S_OK);  // Lock
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 28), S_OK);  // Unlock
  // The one Lock through slot 27 was matched by the first Unlock through 28, so this second Unlock
  // gets E_FAIL, as in the client-lock sequence.
  EXPECT_EQ(simhost::callSlot<HRESULT>(bag, 28), E_FAIL);
}

}  // namespace
