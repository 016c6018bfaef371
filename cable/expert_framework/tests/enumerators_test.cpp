// Name and tag enumerators: Next, Skip, Reset, Clone, ownership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cable/expert_framework/enumerators.h"
#include "sim/host/host.h"

namespace halvex {
namespace {

IyxSysEnumStringList* names(std::initializer_list<const wchar_t*> texts) {
  auto* list = new NameVector();
  for (const wchar_t* text : texts) list->pushBack(qv::kfl::WideString(text));
  return createNameEnumerator(list);
}

IyxSysEnumPropertyTag* tags(std::initializer_list<unsigned int> values) {
  return createTagEnumerator(new TagSetContainer(values));
}

// Three names read two at a time: the first call fills both slots and returns S_OK, the second
// finds only C left and returns S_FALSE with fetched 1, and the third returns S_FALSE with 0.
// fetched starts at 99 so an unwritten count would show.
TEST(HalvexNameEnumerator, NextInSteps) {
  IyxSysEnumStringList* e = names({L"A", L"B", L"C"});
  BSTR out[2] = {};
  ULONG fetched = 99;
  EXPECT_EQ(e->Next(2, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(simhost::takeBStr(out[0]), L"A");
  EXPECT_EQ(simhost::takeBStr(out[1]), L"B");
  EXPECT_EQ(e->Next(2, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(simhost::bstrLength(out[0]), 1u);
  EXPECT_EQ(simhost::takeBStr(out[0]), L"C");
  EXPECT_EQ(e->Next(1, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Release(), 0u);
}

// Next refuses a null array, and it refuses a null fetched pointer unless exactly one element is
// asked for. A zero count succeeds and writes fetched 0, which is why fetched starts at 7.
TEST(HalvexNameEnumerator, PointerRules) {
  IyxSysEnumStringList* e = names({L"A", L"B", L"C"});
  BSTR out[3] = {};
  EXPECT_EQ(e->Next(3, out, nullptr), E_POINTER);
  EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(e->Next(1, out, nullptr), S_OK);  // count 1 needs no fetched pointer
  EXPECT_EQ(simhost::takeBStr(out[0]), L"A");
  ULONG fetched = 7;
  EXPECT_EQ(e->Next(0, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
  e->Release();
}

// After A is read, the clone starts at B like its source and then moves on its own. A clone of the
// clone starts where that clone stood, but Reset on it goes back to A, the start of the whole list
// rather than the clone point.
TEST(HalvexNameEnumerator, CloneContinuesIndependentlyAndOutlivesItsSource) {
  IyxSysEnumStringList* e = names({L"A", L"B", L"C"});
  BSTR out = nullptr;
  ASSERT_EQ(e->Next(1, &out, nullptr), S_OK);
  simhost::freeBStr(out);
  IyxSysEnumStringList* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(simhost::drainNames(e), (std::vector<std::wstring>{L"B", L"C"}));
  EXPECT_EQ(e->Release(), 1u);  // the clone keeps its owner alive
  IyxSysEnumStringList* second = nullptr;
  ASSERT_EQ(clone->Clone(&second), S_OK);
  EXPECT_EQ(simhost::drainNames(clone), (std::vector<std::wstring>{L"B", L"C"}));
  // The second clone was taken from this clone, yet it still reads on after this Release, so it
  // does not depend on the clone's lifetime.
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(simhost::drainNames(second), (std::vector<std::wstring>{L"B", L"C"}));
  EXPECT_EQ(second->Reset(), S_OK);
  EXPECT_EQ(simhost::drainNames(second), (std::vector<std::wstring>{L"A", L"B", L"C"}));
  EXPECT_EQ(second->Release(), 0u);
}

// QueryInterface answers IUnknown with the enumerator's own IUnknown pointer and answers its own
// identifier with S_OK; each answer adds a reference that is released at once. Any other
// identifier gets E_NOINTERFACE and a null out.
TEST(HalvexNameEnumerator, AnswersItsInterfaceAndIUnknownOnly) {
  IyxSysEnumStringList* e = names({L"A"});
  void* out = nullptr;
  EXPECT_EQ(e->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IUnknown*>(e)));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(e->QueryInterface(IID_IyxSysEnumStringList, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(e->QueryInterface(IID_IyxSysEnumPropertyTag, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  e->Release();
}

// Names whose copy fails for the text "fail", standing for a BSTR that cannot be
// allocated.
struct FailingNameTraits : NameEnumTraits {
  static bool copy(BSTR* out, const qv::kfl::WideString& name) {
    if (std::wstring(name.data()) == L"fail") return false;
    return NameEnumTraits::copy(out, name);
  }
};

// The enumerator is built by hand over a stack list whose second entry cannot be copied; init
// takes the object to keep referenced, the list and the start position. The one AddRef is matched
// by the final Release, which must reach 0.
TEST(HalvexNameEnumerator, OutOfMemoryHandsOutNothingAndKeepsThePosition) {
  NameVector list;
  for (const wchar_t* text : {L"A", L"fail", L"C"}) list.pushBack(qv::kfl::WideString(text));
  simhost::HostBag* owner = simhost::HostBag::create();  // any object can keep the list alive
  CQVComObject<CQVComEnumOnSTL<FailingNameTraits>>* e = nullptr;
  ASSERT_EQ(CQVComObject<CQVComEnumOnSTL<FailingNameTraits>>::CreateInstance(&e), S_OK);
  e->AddRef();
  e->init(owner, &list, list.begin());
  BSTR out[3] = {};
  ULONG fetched = 9;
  // The batch reaches A and then fail, so it stops with E_OUTOFMEMORY and fetched 0.
  EXPECT_EQ(e->Next(3, out, &fetched), E_OUTOFMEMORY);
  EXPECT_EQ(fetched, 0u);
  // Nothing was skipped: the next call starts where the failed one started.
  EXPECT_EQ(e->Next(1, out, nullptr), S_OK);
  EXPECT_EQ(simhost::takeBStr(out[0]), L"A");
  // Skip passes over the entry that cannot be copied, so the following Next reaches C.
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Next(1, out, nullptr), S_OK);
  EXPECT_EQ(simhost::takeBStr(out[0]), L"C");
  EXPECT_EQ(e->Release(), 0u);
  EXPECT_EQ(owner->Release(), 0u);  // the enumerator released its owner
}

// Tags come out ascending with each value once: four inputs holding one duplicate give three tags,
// 5 first.
TEST(HalvexTagEnumerator, AscendingWithoutDuplicates) {
  IyxSysEnumPropertyTag* e = tags({0x1047003, 0x1004000, 0x1047003, 5});
  EXPECT_EQ(simhost::drainTags(e), (std::vector<uint32_t>{5, 0x1004000, 0x1047003}));
  e->Release();
}

// Tags 3, 1, 2 are ordered 1, 2, 3. Skip returns S_OK up to the remaining count and S_FALSE past
// it, leaving nothing in both cases; in each row Reset goes back to tag 1.
TEST(HalvexTagEnumerator, SkipAndReset) {
  struct Row {
    ULONG skip;
    HRESULT expected;
    std::vector<uint32_t> rest;
  };
  const Row rows[] = {
      {0, S_OK, {1, 2, 3}},
      {1, S_OK, {2, 3}},
      {3, S_OK, {}},  // exactly the remaining count
      {5, S_FALSE, {}},
  };
  for (const Row& row : rows) {
    IyxSysEnumPropertyTag* e = tags({3, 1, 2});
    EXPECT_EQ(e->Skip(row.skip), row.expected) << row.skip;
    EXPECT_EQ(simhost::drainTags(e), row.rest) << row.skip;
    EXPECT_EQ(e->Reset(), S_OK);
    uint32_t first = 0;
    EXPECT_EQ(e->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(first, 1u);
    e->Release();
  }
}

// Asking for five of three tags returns S_FALSE with fetched 3 and the last tag in out[2].
TEST(HalvexTagEnumerator, NextFetchesWhatRemains) {
  IyxSysEnumPropertyTag* e = tags({1, 2, 3});
  uint32_t out[5] = {};
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(5, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(out[2], 3u);
  e->Release();
}

// e's count of 3 is the test's reference plus one from each clone, while c1 stays at 1. c2 was
// cloned at the start, so after c1 and e are released it still drains both tags.
TEST(HalvexTagEnumerator, CloneOfCloneSharesOneOwner) {
  IyxSysEnumPropertyTag* e = tags({1, 2});
  IyxSysEnumPropertyTag* c1 = nullptr;
  IyxSysEnumPropertyTag* c2 = nullptr;
  ASSERT_EQ(e->Clone(&c1), S_OK);
  ASSERT_EQ(c1->Clone(&c2), S_OK);
  // Both clones reference the owning enumerator, not each other.
  EXPECT_EQ(simhost::refCountOf(e), 3u);
  EXPECT_EQ(simhost::refCountOf(c1), 1u);
  c1->Release();
  e->Release();
  EXPECT_EQ(simhost::drainTags(c2), (std::vector<uint32_t>{1, 2}));
  c2->Release();
}

}  // namespace
}  // namespace halvex
