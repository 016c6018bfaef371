// The item record: order, copy, moniker text, filling from a storage object, the
// remote-name rule, and the two record enumerators.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

// Builds a record from the fields Compare looks at; a null name stays null instead of becoming an
// empty BSTR, so tests can tell the two apart.
CQVIM record(const GUID& cls, const GUID& identity, const wchar_t* name, std::uint32_t value) {
  CQVIM r;
  r.itemClass = cls;
  r.identity = identity;
  r.name = name == nullptr ? nullptr : SysAllocString(name);
  r.value = value;
  return r;
}

class Records : public UiTest {};

// Each case is checked both ways round, so Compare must negate its result when the sides are
// swapped.
TEST_F(Records, CompareOrdersByClassIdentityNameAndSignedValue) {
  const GUID a = makeGuid(1);
  const GUID b = makeGuid(2);
  // high differs from a only in its last Data4 byte.
  GUID high = a;
  high.Data4[7] = 0xFF;  // Data4 bytes compare unsigned
  struct Case {
    CQVIM left;
    CQVIM right;
    int expected;
  };
  std::vector<Case> cases;
  cases.push_back({record(a, a, nullptr, 0), record(b, a, nullptr, 0), -1});
  cases.push_back({record(a, b, nullptr, 0), record(a, a, nullptr, 0), 1});
  cases.push_back({record(a, a, nullptr, 0), record(a, a, L"", 0), 0});            // null == empty
  cases.push_back({record(a, a, L"", 0), record(a, a, L"x", 0), -1});              // a name sorts after
  cases.push_back({record(a, a, L"ab", 0), record(a, a, L"abc", 0), -1});          // shorter prefix first
  cases.push_back({record(a, a, L"b", 0), record(a, a, L"abc", 0), 1});
  cases.push_back({record(a, a, nullptr, 0xFFFFFFFF), record(a, a, nullptr, 0), -1});  // -1 < 0
  // With 0xFF compared unsigned, high's identity sorts after a's, giving 1.
  cases.push_back({record(a, high, nullptr, 0), record(a, a, nullptr, 0), 1});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(CQVIM::Compare(cases[i].left, cases[i].right), cases[i].expected) << "case " << i;
    EXPECT_EQ(CQVIM::Compare(cases[i].right, cases[i].left), -cases[i].expected) << "case " << i;
  }
}

// x and y differ only in their further classes, yet they compare equal.
TEST_F(Records, FurtherClassesDoNotTakePartInTheOrder) {
  CQVIM x = record(kItemClass, makeGuid(3), nullptr, 0);
  CQVIM y = record(kItemClass, makeGuid(3), nullptr, 0);
  y.classes = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  y.classes[0] = makeGuid(9);
  y.classCount = 1;
  EXPECT_TRUE(x == y);
}

TEST_F(Records, AssignIsDeepTurnsEmptyNamesIntoNullAndSurvivesSelfAssignment) {
  CQVIM source = record(kItemClass, makeGuid(4), L"target", 7);
  source.classes = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
  source.classes[0] = makeGuid(5);
  source.classes[1] = makeGuid(6);
  source.classCount = 2;
  CQVIM copy;
  ASSERT_EQ(copy.Assign(source), S_OK);
  // Different pointers holding the same text show the name was copied, not shared; the class array
  // is checked the same way.
  EXPECT_NE(copy.name, source.name);
  EXPECT_EQ(textOf(copy.name), L"target");
  EXPECT_NE(copy.classes, source.classes);
  EXPECT_TRUE(copy.classes[1] == makeGuid(6));
  // Self-assignment keeps the record intact (it used to free before copying).
  ASSERT_EQ(copy.Assign(copy), S_OK);
  EXPECT_EQ(textOf(copy.name), L"target");
  EXPECT_TRUE(copy.classes[0] == makeGuid(5));
  // operator= through a reference to itself also keeps the text.
  CQVIM& alias = copy;
  copy = alias;
  EXPECT_EQ(textOf(copy.name), L"target");

  // An empty source name becomes null in the copy, in line with Compare treating null and empty as
  // equal.
  CQVIM empty = record(kItemClass, makeGuid(4), L"", 0);
  CQVIM fromEmpty;
  fromEmpty.Assign(empty);
  EXPECT_EQ(fromEmpty.name, nullptr);
}

TEST_F(Records, AHostCountWhoseByteSizeOverflowsIsRefusedAndLeavesTheRecord) {
  CQVIM target = record(kItemClass, makeGuid(1), L"kept", 0);
  CQVIM hostile;
  GUID one = makeGuid(2);
  hostile.classes = &one;
  // 0x10000001 GUIDs of 16 bytes each make 0x100000010 bytes, which do not fit in 32 bits.
  hostile.classCount = 0x10000001u;  // x 16 overflows 32 bits
  EXPECT_EQ(target.Assign(hostile), E_OUTOFMEMORY);
  // The refused Assign leaves the target's name as it was.
  EXPECT_EQ(textOf(target.name), L"kept");
  // Pointer and count are cleared before hostile goes out of scope, because classes points at a
  // local GUID rather than an allocated array.
  hostile.classes = nullptr;
  hostile.classCount = 0;
}

// Expected text for an empty record, one with only an identity, and one with a name, a value and
// one further class; fields that are empty still leave their separators.
TEST_F(Records, MonikerText) {
  CQVIM empty;
  EXPECT_EQ(empty.MonikerText(), L"QVIM::52~~~~~~~~");
  CQVIM local;
  local.identity = GUID{0x411B858A, 0x21A0, 0x42D3, {0xA1, 0x90, 0x36, 0x7D, 0x7A, 0x30, 0x06, 0x58}};
  EXPECT_EQ(local.MonikerText(), L"QVIM::52~~~~{411B858A-21A0-42D3-A190-367D7A300658}~~~~");
  CQVIM full = record(kCableClass, GUID_NULL, L"rt1", 3);
  full.classes = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  full.classes[0] = kYxStorageRecordClass;
  full.classCount = 1;
  EXPECT_EQ(full.MonikerText(),
            L"QVIM::52~~rt1~~~~3~~{534F42D1-D94C-394B-2203-BE3A94D12CC9}~~{01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F76}");
}

TEST_F(Records, RemoteNameRule) {
  struct Case {
    const wchar_t* name;
    bool remote;
  } cases[] = {{nullptr, false},        {L"", false}, {L"127.0.0.1", false}, {L"x127.0.0.1y", false},
               {L"127.0.0.1::RT::a", true}, {L"rt-pxi", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(yxIsRemoteTargetName(c.name), c.remote) << (c.name == nullptr ? L"(null)" : c.name);
    CQVIM r;
    // SetRemoteName returns S_OK in every case here but stores a name only when the name is
    // remote.
    EXPECT_EQ(CQVIM::SetRemoteName(c.name, r), S_OK);
    EXPECT_EQ(r.name != nullptr, c.remote);
  }
}

// Objects of a derived class (derived -> base, a root class) in the storage of a
// remote target.
struct GraphFixture : UiTest {
  // The graph is named "rt-pxi", remote under the rule above, so records filled from it carry that
  // name.
  StoredGraph& graph = newGraph(L"rt-pxi");
  const GUID base = yxsgraphdd::kBaseClass;
  const GUID derived = yxsgraphdd::kDerivedClass;
};

using FillFromObject = GraphFixture;

TEST_F(FillFromObject, TakesIdClassChainAndRemoteName) {
  GUID id = graph.addObject(derived, L"c1");
  IyxsObject* object = graph.object(id);
  CQVIM r;
  ASSERT_EQ(CQVIM::FillFromObject(r, object), S_OK);
  // The class becomes the storage-record class, the identity the object ID, and the further
  // classes the chain from the object's own class to the root.
  EXPECT_TRUE(r.itemClass == kYxStorageRecordClass);
  EXPECT_TRUE(r.identity == id);
  ASSERT_EQ(r.classCount, 2u);
  EXPECT_TRUE(r.classes[0] == derived);
  EXPECT_TRUE(r.classes[1] == base);
  EXPECT_EQ(textOf(r.name), L"rt-pxi");
  // A record whose class is set is left alone.
  CQVIM set;
  set.itemClass = kItemClass;
  // A record whose class is already set gets S_OK without its identity being filled.
  EXPECT_EQ(CQVIM::FillFromObject(set, object), S_OK);
  EXPECT_TRUE(set.identity == GUID_NULL);
  object->Release();
}

TEST_F(FillFromObject, ALocalTargetKeepsANullNameAndAFailedReadIsReturned) {
  StoredGraph& local = newGraph(L"127.0.0.1");
  GUID id = local.addObject(base);
  IyxsObject* object = local.object(id);
  CQVIM r;
  ASSERT_EQ(CQVIM::FillFromObject(r, object), S_OK);
  EXPECT_EQ(r.name, nullptr);
  // The next GetID call on this graph fails with E_FAIL, and FillFromObject passes that code back.
  local.failNext("GetID", E_FAIL);
  CQVIM failed;
  EXPECT_EQ(CQVIM::FillFromObject(failed, object), E_FAIL);
  object->Release();
}

TEST_F(FillFromObject, AClassChainThatCyclesStopsAfterSixtyFourClasses) {
  // Each class is the other's base in the tests' dictionary.
  const GUID a = yxsgraphdd::kCycleAClass;
  GUID id = graph.addObject(a);
  IyxsObject* object = graph.object(id);
  CQVIM r;
  ASSERT_EQ(CQVIM::FillFromObject(r, object), S_OK);
  // The walk through the cycling chain ends at kYxMaxClassChain entries instead of looping.
  EXPECT_EQ(r.classCount, static_cast<std::uint32_t>(kYxMaxClassChain));
  object->Release();
}

class Enumerators : public UiTest {};

TEST_F(Enumerators, SingleRecordNextSkipResetClone) {
  CQVIM r = record(kItemClass, makeGuid(7), L"n", 0);
  IEnumQVIM* e = CyxpEnumSingleQVIM::Create(r);
  CQVIM out;
  // fetched starts at 9 so that the write is visible.
  ULONG fetched = 9;
  EXPECT_EQ(e->Next(1, &out, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_TRUE(out == r);
  CQVIM again;
  EXPECT_EQ(e->Next(1, &again, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  // Skip(2) asks for more than the one record and fails without moving, since the Skip(1) after it
  // still succeeds.
  EXPECT_EQ(e->Skip(2), S_FALSE);
  EXPECT_EQ(e->Skip(1), S_OK);
  IEnumQVIM* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  e->Release();
  CQVIM cloned;
  // The clone yields the record even though the source had skipped past it, and it outlives the
  // source's release; a null fetched is accepted.
  EXPECT_EQ(clone->Next(1, &cloned, nullptr), S_OK);
  EXPECT_TRUE(cloned == r);
  clone->Release();
}

TEST_F(Enumerators, VectorEnumeratorAndAClonePastItsSource) {
  auto* records = new std::vector<CQVIM>();
  // Three records with values 0, 1 and 2.
  for (std::uint32_t i = 0; i < 3; ++i) records->push_back(record(kItemClass, makeGuid(i), nullptr, i));
  IEnumQVIM* e = CyxpEnumQVIMOnSTL::Create(records, true);
  CQVIM two[2];
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(2, two, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(two[1].value, 1u);
  IEnumQVIM* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  e->Release();  // the clone keeps the vector alive
  CQVIM rest[2];
  // The clone starts where e stopped, so Next(2) yields only the third record, value 2, with
  // S_FALSE.
  EXPECT_EQ(clone->Next(2, rest, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(rest[0].value, 2u);
  EXPECT_EQ(clone->Reset(), S_OK);
  // Skip(3) just reaches the end with S_OK; one more step gives S_FALSE.
  EXPECT_EQ(clone->Skip(3), S_OK);
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  // Raw slots 3-6 as the host calls them.
  EXPECT_EQ((callSlot<HRESULT>(clone, 5)), S_OK);
  EXPECT_EQ((callSlot<HRESULT, ULONG>(clone, 4, 1u)), S_OK);
  clone->Release();
}

}  // namespace
}  // namespace uitest
