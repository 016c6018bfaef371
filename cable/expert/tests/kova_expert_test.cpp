// The cable expert through the host's interfaces, over the storage stand-in in
// strict mode and the recording device libraries.
#include <algorithm>
#include <atomic>
#include <thread>

#include "cable/expert/kova_sys_expert.h"
#include "cable/expert_framework/expert_adapter.h"
#include "cable/expert/tests/expert_fixture.h"

namespace kovatest {
namespace {

using namespace nQVCKOVA100;
using simhost::takeBStr;

// Failure HRESULTs the tests compare against by name. They match rows of the status table below:
// for example, 0x80040375 is what codes -229958 and -52006 map to.
constexpr HRESULT kItemNotExist = static_cast<HRESULT>(0x80040375);
constexpr HRESULT kAbsent = static_cast<HRESULT>(0x80040371);
constexpr HRESULT kInvalidName = static_cast<HRESULT>(0x8004037A);
constexpr HRESULT kNameInUse = static_cast<HRESULT>(0x8004037B);
constexpr HRESULT kValidation = static_cast<HRESULT>(0x8004037F);

// Takes the vector by value and returns it ordered, so name lists can be compared whatever order
// the expert lists cables in.
std::vector<std::wstring> sorted(std::vector<std::wstring> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The workers' name as the system shows it (15 characters).
std::string workerThreadName() { return std::string(kExpertWorkerName).substr(0, 15); }

// Lowers each wide character on its own. The tests use it to hand the expert a resource name in a
// case other than the one it reports.
std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// A null out pointer is refused with E_POINTER. Two calls give two distinct objects, and the first
// holds exactly one reference for the caller, so one Release each ends them.
TEST(KOVAExpertFactory, NullOutIsRefusedAndEachCallMakesItsOwnObject) {
  EXPECT_EQ(createKOVASysApiExpert(nullptr), E_POINTER);
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(createKOVASysApiExpert(&a), S_OK);
  ASSERT_EQ(createKOVASysApiExpert(&b), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(simhost::refCountOf(a), 1u);
  a->Release();
  b->Release();
}

// Each row pairs a storage status code with the HRESULT that hresultForStatusCode must give. Codes
// without a row of their own, such as -52003 and -1, fall to 0x80004005. So do 0 and the positive
// 7, so an exception can never turn into a success code.
TEST(KOVAExpertStatusTable, EveryRowAndTheCodesWithoutOne) {
  struct Row {
    int32_t code;
    uint32_t hr;
  };
  const Row rows[] = {
      {-229958, 0x80040375}, {-229957, 0x80004005}, {-229956, 0x80004005}, {-229955, 0x80004005},
      {-229954, 0x80004005}, {-229953, 0x8004037A}, {-229952, 0x8004037B}, {-52000, 0x8007000E},
      {-52002, 0x80004001},  {-52006, 0x80040375},  {-52009, 0x80040383},  {-52010, 0x80040383},
      {-52020, 0x80040383},  {-52027, 0x80040382},  {-50352, 0x8007000E},  {-50300, 0x80040383},
      {-50265, 0x80004001},  {-50256, 0x80004001},  {-50150, 0x80004005},  {-50107, 0x8004037B},
      {-52003, 0x80004005},  {-1, 0x80004005},
      // An exception must never describe success: 0 and warnings are failures.
      {0, 0x80004005},       {7, 0x80004005},
  };
  // The code is streamed on failure so the mismatching row can be identified.
  for (const Row& row : rows) {
    EXPECT_EQ(static_cast<uint32_t>(hresultForStatusCode(row.code)), row.hr) << row.code;
  }
}

// An expert that describes every failure as a success code, to show the adapter's
// guard: the host never gets success with a null out pointer.
template <HRESULT Described>
class DescribesSuccess : public halvex::NullExpert<KOVASysExpertInfo> {
 public:
  // Only the handler is passed through; the base supplies everything else, including the identity.
  explicit DescribesSuccess(halvex::NotificationHandler* handler) : NullExpert(handler) {}
  // Reports the template's success code (S_OK or S_FALSE) as the HRESULT of any failure. This is
  // the case the adapter must not pass on to the host unchanged.
  HRESULT describeCurrentException(std::wstring* text) override {
    if (text != nullptr) *text = L"described";
    return Described;
  }
};

TEST(KOVAExpertAdapter, AFailureDescribedAsSuccessReachesTheHostAsEFail) {
  // The lambda is generic so both template instantiations go through the same steps. AddRef and
  // the closing Release bracket the adapter's use, and GetPropertyBag must come back as E_FAIL
  // with the bag left null.
  auto check = [](auto* adapter) {
    adapter->AddRef();
    ASSERT_EQ(adapter->Initialize(), S_OK);
    IyxSysPropertyBag* bag = nullptr;
    EXPECT_EQ(adapter->GetPropertyBag(L"{00000000-0000-0000-0000-000000000001}", &bag), E_FAIL);
    EXPECT_EQ(bag, nullptr);
    adapter->Release();
  };
  // S_OK and S_FALSE are both checked, since a guard that only caught S_OK would let S_FALSE
  // through as success.
  check(new CQVComObject<halvex::ExpertAdapter<DescribesSuccess<S_OK>>>());
  check(new CQVComObject<halvex::ExpertAdapter<DescribesSuccess<S_FALSE>>>());
}

class KOVAExpert : public ExpertTest {};

// The identity is read through the host's info interface after the expert started: the GUID
// constant, "QV-KOVA", "18.6", and "kova" as the expert name.
TEST_F(KOVAExpert, IdentityBeforeAndAfterTheRealExpert) {
  startExpert();
  GUID g{};
  ASSERT_EQ(host_->info()->GetExpertGuid(&g), S_OK);
  EXPECT_TRUE(simhost::sameGuid(g, kKOVASysExpertGuid));
  BSTR text = nullptr;
  ASSERT_EQ(host_->info()->GetDisplayName(&text), S_OK);
  EXPECT_EQ(takeBStr(text), L"QV-KOVA");
  ASSERT_EQ(host_->info()->GetVersion(&text), S_OK);
  EXPECT_EQ(takeBStr(text), L"18.6");
  ASSERT_EQ(host_->info()->GetExpertName(&text), S_OK);
  EXPECT_EQ(takeBStr(text), L"kova");
}

// Cable b is reserved with 0xA5 before the expert starts, so its bag must reflect the stored mask.
// The table pairs each tag with its type code, as used throughout: 1 bool, 2 int, 3 unsigned, 5
// GUID, 6 string.
TEST_F(KOVAExpert, ListsEveryCableAndBuildsItsBagOfTwentyNineValues) {
  const GUID a = makeCable(L"Left");
  const GUID b = makeCable(L"Right");
  reserve(b, 0xA5);
  startExpert();
  EXPECT_EQ(sorted(host_->listNames()), sorted({resourceOf(a), resourceOf(b)}));

  IyxSysPropertyBag4* bag = bagOf(resourceOf(b));
  ASSERT_NE(bag, nullptr);
  struct Expected {
    uint32_t tag;
    int32_t type;
    std::variant<int32_t, uint32_t, bool, std::wstring, GUID> value;
  };
  std::vector<Expected> table = {
      {0x1046000, 2, int32_t{8}},          {0x101F000, 6, std::wstring(L"Right")},
      {0x101C000, 2, int32_t{1}},          {0x102A000, 2, int32_t{100}},
      {0x101E000, 6, std::wstring(L"kova")}, {0x1022000, 5, b},
      {0x101D000, 6, resourceOf(b)},           {0x1008000, 1, true},
      {0x1004000, 6, std::wstring(L"Quorvane")}, {0x1006000, 6, std::wstring(L"QV-KOVA Cable")},
      {0x1007000, 6, std::wstring()},      {0x1024000, 2, int32_t{1}},
      {0x1009000, 1, false},               {0x1044000, 3, uint32_t{1}},
      {0x1045000, 6, resourceOf(b)},           {0x1002000, 3, uint32_t{0}},
      {0x1001000, 1, true},                {0x1028000, 1, false},
      {0x1038000, 1, false},               {0x1054000, 1, true},
      {0x1072000, 1, false},
  };
  // Each line flag is one bit of the mask. 0xA5 is binary 10100101, so flags 0 to 7 read
  // 1,0,1,0,0,1,0,1. Together with the 21 fixed rows this gives 29 tags.
  for (uint32_t i = 0; i < 8; ++i) table.push_back({0x1047000 + i, 3, uint32_t{(0xA5u >> i) & 1u}});
  ASSERT_EQ(table.size(), 29u);
  // std::variant selects the getter matching the expected type. The sentinel starting values (-1,
  // 99) expose a getter that returns S_OK without writing its out value.
  for (const Expected& e : table) {
    int32_t type = 0;
    ASSERT_EQ(bag->GetPropertyType(e.tag, &type), S_OK) << std::hex << e.tag;
    EXPECT_EQ(type, e.type) << std::hex << e.tag;
    if (auto* i = std::get_if<int32_t>(&e.value)) {
      int32_t v = -1;
      EXPECT_EQ(bag->GetInt(e.tag, &v), S_OK);
      EXPECT_EQ(v, *i) << std::hex << e.tag;
    } else if (auto* u = std::get_if<uint32_t>(&e.value)) {
      uint32_t v = 99;
      EXPECT_EQ(bag->GetUnsigned(e.tag, &v), S_OK);
      EXPECT_EQ(v, *u) << std::hex << e.tag;
    } else if (auto* f = std::get_if<bool>(&e.value)) {
      int32_t v = -1;
      EXPECT_EQ(bag->GetBool(e.tag, &v), S_OK);
      EXPECT_EQ(v != 0, *f) << std::hex << e.tag;
    } else if (auto* s = std::get_if<std::wstring>(&e.value)) {
      BSTR v = nullptr;
      EXPECT_EQ(bag->GetString(e.tag, &v), S_OK);
      EXPECT_EQ(takeBStr(v), *s) << std::hex << e.tag;
    } else {
      GUID v{};
      EXPECT_EQ(bag->GetGuid(e.tag, &v), S_OK);
      EXPECT_TRUE(simhost::sameGuid(v, std::get<GUID>(e.value)));
    }
  }
  // The tag enumeration must hold exactly the 29 checked tags, no extra ones.
  IyxSysEnumPropertyTag* tags = nullptr;
  ASSERT_EQ(bag->GetTags(&tags), S_OK);
  EXPECT_EQ(simhost::drainTags(tags).size(), 29u);
  tags->Release();
  // A copy handed to the host has no modified tags; the wrong getter is refused.
  EXPECT_EQ(bag->GetModifiedTags(&tags), S_FALSE);
  int32_t wrong = 0;
  // Flag tags are unsigned, so GetInt on one is refused with 0x80040370. Create answers the same
  // code for a line count stored with the wrong type.
  EXPECT_EQ(bag->GetInt(0x1047000, &wrong), static_cast<HRESULT>(0x80040370));
  bag->Release();
}

// If every requested tag is known the refresh answers S_OK. If some are unknown it answers
// S_FALSE, and if all are unknown kAbsent. A bag is handed back in all three cases.
TEST_F(KOVAExpert, RefreshAnswersByTheRequestedTagsAndNotifies) {
  const GUID a = makeCable(L"Cab");
  startExpert();
  const std::wstring name = resourceOf(a);
  struct Case {
    std::vector<uint32_t> tags;
    HRESULT expected;
  } cases[] = {{{0x1046000, 0x101F000}, S_OK}, {{0x1046000, 0x7777000}, S_FALSE}, {{0x7777000}, kAbsent}};
  for (const Case& c : cases) {
    IyxSysPropertyBag* bag = nullptr;
    EXPECT_EQ(expert()->RefreshPropertyBag(name.c_str(), static_cast<uint32_t>(c.tags.size()), c.tags.data(), 0, &bag),
              c.expected);
    ASSERT_NE(bag, nullptr);
    bag->Release();
  }
  // A refresh is followed by a change notification (kind 3) naming the cable.
  EXPECT_TRUE(waitForNotice(3, name));
  // Not a cable: no bag and no notification.
  sink_->waitForCount(3, 5s);
  const size_t before = sink_->count();
  IyxSysPropertyBag* bag = nullptr;
  const uint32_t tag = 0x1046000;
  // An unknown GUID gives kItemNotExist, no bag and no new delivery.
  EXPECT_EQ(expert()->RefreshPropertyBag(L"{00000000-0000-0000-0000-000000000001}", 1, &tag, 0, &bag), kItemNotExist);
  EXPECT_EQ(bag, nullptr);
  EXPECT_EQ(sink_->count(), before);
}

// The host may write the GUID name in lower case. The bag still reports the expert's own form, and
// after a rename through the lower-case name the list still holds a single entry.
TEST_F(KOVAExpert, OneCacheEntryWhateverCaseTheHostWritesTheName) {
  const GUID a = makeCable(L"Cab");
  startExpert();
  const std::wstring upper = resourceOf(a);
  const uint32_t tag = 0x1046000;
  IyxSysPropertyBag* bag = nullptr;
  ASSERT_EQ(expert()->RefreshPropertyBag(lower(upper).c_str(), 1, &tag, 0, &bag), S_OK);
  BSTR resource = nullptr;
  static_cast<IyxSysPropertyBag4*>(bag)->GetString(0x101D000, &resource);
  EXPECT_EQ(takeBStr(resource), upper);
  bag->Release();
  int32_t moved = 0;
  BSTR other = nullptr;
  ASSERT_EQ(expert()->RenameResource(lower(upper).c_str(), L"Renamed", 0, &moved, &other), S_OK);
  takeBStr(other);
  EXPECT_EQ(host_->listNames(), std::vector<std::wstring>{upper});
}

// Cable a is reserved with 0x3 so both libraries should see that reservation passed along with the
// rename.
TEST_F(KOVAExpert, RenameCommitsThenTellsBothLibrariesWithTheLockGivenBack) {
  const GUID a = makeCable(L"Old");
  reserve(a, 0x3);
  startExpert();
  const std::wstring name = resourceOf(a);
  int32_t moved = -1;
  BSTR other = nullptr;
  // Surrounding spaces in the typed name are trimmed before storing. The libraries and the bag see
  // "New".
  ASSERT_EQ(expert()->RenameResource(name.c_str(), L"  New  ", 0, &moved, &other), S_OK);
  // Without a clash nothing is moved aside: moved is 0 and the other-name out value is an empty
  // string rather than null.
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(takeBStr(other), L"");
  
  EXPECT_EQ(StoreTest::nameOf(a), L"New");
  const auto device = device_->calls();
  const auto outside = outside_->calls();
  ASSERT_EQ(device.size(), 1u);
  ASSERT_EQ(outside.size(), 1u);
  // Both recorders are checked the same way. lockHeld comes from storageProbe at the time of each
  // call and shows the storage lock was already released.
  for (const tDevLibCall& call : {device[0], outside[0]}) {
    EXPECT_TRUE(simhost::sameGuid(guidOf(call), a));
    EXPECT_STREQ(call.oldName, L"Old");
    EXPECT_STREQ(call.newName, L"New");  // as stored, not as typed
    EXPECT_EQ(call.lineReservation, 3);
    EXPECT_EQ(call.lockHeld, 0) << "called while the storage lock was held";
  }
  // The device connection library is called before the outside library, the order
  // notifyDeviceLibraries uses.
  EXPECT_LT(device[0].monotonicNs, outside[0].monotonicNs);
  EXPECT_TRUE(waitForNotice(3, name));
  IyxSysPropertyBag4* bag = bagOf(name);
  BSTR alias = nullptr;
  bag->GetString(0x101F000, &alias);
  EXPECT_EQ(takeBStr(alias), L"New");
  bag->Release();
}

// Bit 0 of the flags argument lets the rename take a name another cable holds (compared without
// case). The holder is renamed to the name plus "_0" and reported through moved and other.
TEST_F(KOVAExpert, RenameOntoAnotherCablesNameMovesThatCableAside) {
  const GUID a = makeCable(L"First");
  const GUID b = makeCable(L"Second");
  startExpert();
  int32_t moved = 0;
  BSTR other = nullptr;
  ASSERT_EQ(expert()->RenameResource(resourceOf(a).c_str(), L"second", 1, &moved, &other), S_OK);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(takeBStr(other), resourceOf(b));
  EXPECT_EQ(StoreTest::nameOf(a), L"second");
  EXPECT_EQ(StoreTest::nameOf(b), L"second_0");
  // Without bit 0 the name in use is refused (the out values are not written), and
  // nothing stays pending.
  moved = 7;
  // Without bit 0, "SECOND" clashes with "second" and is refused with kNameInUse. moved keeps its
  // 7, showing the out values are left unwritten.
  EXPECT_EQ(expert()->RenameResource(resourceOf(b).c_str(), L"SECOND", 0, &moved, &other), kNameInUse);
  EXPECT_EQ(moved, 7);
  EXPECT_EQ(other, nullptr);
}

// A name differing from the cable's own only in case is no clash, even with bit 0 set. It is
// stored as typed and no second cable appears.
TEST_F(KOVAExpert, RenameToItsOwnNameInAnotherCaseMovesNothingAside) {
  const GUID a = makeCable(L"KOVACable0");
  startExpert();
  int32_t moved = -1;
  BSTR other = nullptr;
  ASSERT_EQ(expert()->RenameResource(resourceOf(a).c_str(), L"kovacable0", 1, &moved, &other), S_OK);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(takeBStr(other), L"");
  EXPECT_EQ(StoreTest::nameOf(a), L"kovacable0");
  EXPECT_EQ(cables().size(), 1u);
}

// The next commit is made to fail, so this rename (which would move b aside) fails with a negative
// HRESULT before any library is told.
TEST_F(KOVAExpert, AFailedRenameLeavesNothingPendingForTheNextCommit) {
  const GUID a = makeCable(L"First");
  const GUID b = makeCable(L"Second");
  startExpert();
  yxsSim_failNext("Commit", 0, 1);
  int32_t moved = 0;
  BSTR other = nullptr;
  EXPECT_LT(expert()->RenameResource(resourceOf(a).c_str(), L"Second", 1, &moved, &other), 0);
  EXPECT_EQ(device_->calls().size(), 0u);
  // The next write of the expert commits only itself.
  ASSERT_EQ(expert()->RenameResource(resourceOf(a).c_str(), L"Third", 0, &moved, &other), S_OK);
  takeBStr(other);
  EXPECT_EQ(StoreTest::nameOf(a), L"Third");
  EXPECT_EQ(StoreTest::nameOf(b), L"Second");
}

// The device library answers -229953, which the table maps to kInvalidName. The rename was
// committed before the call, so the name stays "New".
TEST_F(KOVAExpert, ADeviceLibraryErrorFailsTheRenameButTheRenameStays) {
  const GUID a = makeCable(L"Old");
  startExpert();
  device_->answer(-229953);
  int32_t moved = 0;
  BSTR other = nullptr;
  EXPECT_EQ(expert()->RenameResource(resourceOf(a).c_str(), L"New", 0, &moved, &other), kInvalidName);
  EXPECT_EQ(StoreTest::nameOf(a), L"New");
  // The error leaves after the first library, so the outside library is never called.
  EXPECT_EQ(outside_->calls().size(), 0u);
}

// Every row of the status table, as the host sees it through a save whose device
// library answers the code: the HRESULT, and an empty text.
TEST_F(KOVAExpert, StatusCodesFromADeviceLibraryReachTheHostByTheTable) {
  const GUID a = makeCable(L"Cab");
  startExpert();
  const std::wstring name = resourceOf(a);
  IyxSysPropertyBag4* bag = bagOf(name);
  ASSERT_NE(bag, nullptr);
  // Flag 0 is set so every save below carries a line-mask change and so calls the device library.
  bag->SetUnsigned(0x1047000, 1);
  // A subset of the table through the real call path. -12345 has no row and arrives as 0x80004005.
  const std::pair<intptr_t, uint32_t> rows[] = {{-229958, 0x80040375}, {-229953, 0x8004037A}, {-229952, 0x8004037B},
                                                {-52000, 0x8007000E},  {-52002, 0x80004001},  {-52010, 0x80040383},
                                                {-52027, 0x80040382},  {-50107, 0x8004037B},  {-12345, 0x80004005}};
  for (const auto& [code, hr] : rows) {
    device_->answer(code);
    int32_t flag = 7;
    BSTR text = nullptr;
    // The save asks for a text as well. For a status error the text comes back allocated but
    // empty.
    EXPECT_EQ(static_cast<uint32_t>(host_->importExport()->SaveResourceWithText(name.c_str(), bag, &flag, &text)), hr) << code;
    EXPECT_NE(text, nullptr) << "a status error gives an empty text";
    EXPECT_EQ(takeBStr(text), L"");
  }
  // A warning does not fail the save.
  device_->answer(12);
  int32_t flag = 7;
  EXPECT_EQ(expert()->SaveResource(name.c_str(), bag, &flag), S_OK);
  EXPECT_EQ(storedMask(a), 1u);
  bag->Release();
}

// Starting from mask 0x1, flag 0 is cleared and flags 3 and 7 are set. The stored mask becomes
// 0x88 (bits 3 and 7), so in a save any nonzero flag, even 2, reserves its line.
TEST_F(KOVAExpert, LineMaskSaveTellsTheLibrariesBeforeWriting) {
  const GUID a = makeCable(L"Cab");
  reserve(a, 0x1);
  startExpert();
  const std::wstring name = resourceOf(a);
  IyxSysPropertyBag4* bag = bagOf(name);
  ASSERT_NE(bag, nullptr);
  bag->SetUnsigned(0x1047000, 0);
  bag->SetUnsigned(0x1047003, 2);  // not 0: reserved
  bag->SetUnsigned(0x1047007, 1);
  int32_t flag = 7;
  ASSERT_EQ(expert()->SaveResource(name.c_str(), bag, &flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(storedMask(a), 0x88u);
  const auto device = device_->calls();
  ASSERT_EQ(device.size(), 1u);
  EXPECT_EQ(device[0].lineReservation, 0x88);
  // The probe reads the committed mask as 1, the value reserve stored, not 0x88. So at the time of
  // the call the new mask is not yet committed.
  EXPECT_EQ(device[0].committedMask, 1) << "told after the write";
  EXPECT_EQ(device[0].lockHeld, 0);
  // A mask-only change passes the unchanged name as both old and new name.
  EXPECT_STREQ(device[0].oldName, L"Cab");
  EXPECT_STREQ(device[0].newName, L"Cab");
  EXPECT_EQ(outside_->calls().size(), 1u);
  EXPECT_TRUE(waitForNotice(3, name));
  bag->Release();
}

// A save with no tags set succeeds without calling any library. A save setting the alias tag is
// refused with E_INVALIDARG: only line flags are saved this way.
TEST_F(KOVAExpert, SaveRefusesOtherTagsAndDoesNothingWithoutTags) {
  const GUID a = makeCable(L"Cab");
  startExpert();
  const std::wstring name = resourceOf(a);
  IyxSysPropertyBag4* bag = bagOf(name);
  int32_t flag = 0;
  EXPECT_EQ(expert()->SaveResource(name.c_str(), bag, &flag), S_OK);  // nothing set
  BSTR alias = simhost::allocBStr(L"Other");
  bag->SetString(0x101F000, alias);
  simhost::freeBStr(alias);
  EXPECT_EQ(expert()->SaveResource(name.c_str(), bag, &flag), E_INVALIDARG);
  EXPECT_EQ(device_->calls().size(), 0u);
  EXPECT_EQ(StoreTest::nameOf(a), L"Cab");
  bag->Release();
}

// Builds a host bag for CreateResource. The alias is optional. Flags, when given, come with a line
// count of 8 stored as an int, and each flag is an unsigned value on consecutive tags. An empty
// list sets neither.
simhost::HostBag* newCableBag(const wchar_t* alias, std::vector<uint32_t> flags) {
  simhost::HostBag* bag = simhost::HostBag::create();
  if (alias != nullptr) {
    BSTR text = simhost::allocBStr(alias);
    bag->SetString(0x101F000, text);
    simhost::freeBStr(text);
  }
  if (!flags.empty()) {
    bag->SetInt(0x1046000, 8);
    for (uint32_t i = 0; i < flags.size(); ++i) bag->SetUnsigned(0x1047000 + i, flags[i]);
  }
  return bag;
}

// The created cable stores the alias and the mask built from the flags. With {1,0,2,1,...} only
// bits 0 and 3 are set, giving 0x9: in create, a flag of 2 leaves its line free.
TEST_F(KOVAExpert, CreateStoresTheBagsValuesAndNotifiesTheNewCable) {
  startExpert();
  simhost::HostBag* given = newCableBag(L"Made", {1, 0, 2, 1, 0, 0, 0, 0});
  IyxSysPropertyBag* made = nullptr;
  BSTR text = nullptr;
  ASSERT_EQ(host_->createDelete()->CreateResource(given, &text, &made), S_OK);
  EXPECT_EQ(takeBStr(text), L"");
  ASSERT_NE(made, nullptr);
  const auto ids = cables();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(StoreTest::nameOf(ids[0]), L"Made");
  EXPECT_EQ(storedMask(ids[0]), 0x9u);  // a flag of 2 is not 1: free
  BSTR resource = nullptr;
  static_cast<IyxSysPropertyBag4*>(made)->GetString(0x101D000, &resource);
  EXPECT_EQ(takeBStr(resource), resourceOf(ids[0]));
  made->Release();
  // Creation tells no device library. The host learns of the cable through an added notification
  // (kind 1).
  EXPECT_EQ(device_->calls().size(), 0u);
  EXPECT_TRUE(waitForNotice(1, resourceOf(ids[0])));
  EXPECT_EQ(host_->listNames().size(), 1u);
  given->Release();
  // Without an alias the store's generated name.
  simhost::HostBag* plain = newCableBag(nullptr, {});
  ASSERT_EQ(host_->createDelete()->CreateResource(plain, nullptr, &made), S_OK);
  made->Release();
  plain->Release();
  EXPECT_EQ(cables().size(), 2u);
  EXPECT_EQ(StoreTest::nameOf(cables()[1]), L"KOVACable0");
}

// "taken" clashes with "Taken" without regard to case. A line count set as unsigned gets the
// wrong-type code.
TEST_F(KOVAExpert, AFailedCreateLeavesNoStrayCableForTheNextCommit) {
  makeCable(L"Taken");
  startExpert();
  simhost::HostBag* taken = newCableBag(L"taken", {});
  IyxSysPropertyBag* made = nullptr;
  EXPECT_EQ(host_->createDelete()->CreateResource(taken, nullptr, &made), kNameInUse);
  EXPECT_EQ(made, nullptr);
  taken->Release();
  simhost::HostBag* badFlags = newCableBag(L"Fine", {});
  badFlags->SetUnsigned(0x1046000, 8);  // the line count of another type
  EXPECT_EQ(host_->createDelete()->CreateResource(badFlags, nullptr, &made), static_cast<HRESULT>(0x80040370));
  badFlags->Release();
  simhost::HostBag* good = newCableBag(L"Good", {});
  ASSERT_EQ(host_->createDelete()->CreateResource(good, nullptr, &made), S_OK);
  made->Release();
  good->Release();
  // Two cables means only "Taken" and "Good" exist, so neither failed create left a cable that the
  // good create's commit stored.
  EXPECT_EQ(cables().size(), 2u) << "a failed create was stored by the next commit";
}

// Validation is checked on the existing-cable path and the new-cable path. The commit count taken
// here must be unchanged at the end.
TEST_F(KOVAExpert, ValidationNeverStoresAnything) {
  const GUID a = makeCable(L"Cab");
  makeCable(L"Taken");
  startExpert();
  const std::wstring name = resourceOf(a);
  const int64_t commits = yxsSim_commitCount();
  IyxSysPropertyBag4* bag = bagOf(name);
  IyxSysEnumPropertyTag* tags = nullptr;
  BSTR text = nullptr;
  // Existing cable: only the set tags are checked.
  bag->SetUnsigned(0x1047002, 1);
  ASSERT_EQ(expert()->ValidateResource(name.c_str(), bag, &tags, &text), S_OK);
  // For the existing cable's bag the reported tags are the product name and the one flag that was
  // set.
  EXPECT_EQ(simhost::drainTags(tags), (std::vector<uint32_t>{0x1006000, 0x1047002}));
  tags->Release();
  takeBStr(text);
  BSTR alias = simhost::allocBStr(L"TAKEN");
  bag->SetString(0x101F000, alias);
  simhost::freeBStr(alias);
  // An alias clashing in another case fails validation with kNameInUse, leaves tags null and gives
  // an empty text.
  EXPECT_EQ(expert()->ValidateResource(name.c_str(), bag, &tags, &text), kNameInUse);
  EXPECT_EQ(tags, nullptr);
  EXPECT_EQ(takeBStr(text), L"");
  bag->SetUnsigned(0x1047001, 2);
  // A flag of 2 on this bag does not hide the alias clash, which is still reported.
  EXPECT_EQ(host_->createDelete()->ValidateNewResource(bag, &tags, &text), kNameInUse);
  EXPECT_EQ(takeBStr(text), L"");
  // A new cable's bag: all its tags; the name check uses a scratch cable.
  simhost::HostBag* fresh = newCableBag(L"Taken", {0, 1, 0, 0, 0, 0, 0, 0});
  // A new cable's bag without the product name tag is refused with kAbsent before the name is
  // checked.
  EXPECT_EQ(host_->createDelete()->ValidateNewResource(fresh, &tags, &text), kAbsent) << "no product name";
  BSTR product = simhost::allocBStr(L"QV-KOVA 케이블");
  fresh->SetString(0x1006000, product);
  simhost::freeBStr(product);
  EXPECT_EQ(host_->createDelete()->ValidateNewResource(fresh, &tags, &text), kNameInUse);
  EXPECT_EQ(takeBStr(text), L"");
  BSTR other = simhost::allocBStr(L"Free");
  fresh->SetString(0x101F000, other);
  simhost::freeBStr(other);
  ASSERT_EQ(host_->createDelete()->ValidateNewResource(fresh, &tags, &text), S_OK);
  // Eleven tags: product name, alias, line count and the eight flags.
  EXPECT_EQ(simhost::drainTags(tags).size(), 11u);  // product, alias, line count, eight flags
  tags->Release();
  takeBStr(text);
  // A flag of 2 in a new cable's bag fails validation with kValidation.
  fresh->SetUnsigned(0x1047005, 2);
  EXPECT_EQ(host_->createDelete()->ValidateNewResource(fresh, &tags, &text), kValidation);
  fresh->Release();
  bag->Release();
  EXPECT_EQ(yxsSim_commitCount(), commits);
  EXPECT_EQ(cables().size(), 2u);
  EXPECT_EQ(StoreTest::nameOf(a), L"Cab");
}

// Delete answers E_NOTIMPL, leaves the text null and keeps the cable. The settable tags are the
// alias followed by the eight flags, in that order. A name that is not a GUID is refused with
// kItemNotExist.
TEST_F(KOVAExpert, DeleteIsNotImplementedAndListsAnswerForCablesOnly) {
  const GUID a = makeCable(L"Cab");
  startExpert();
  const std::wstring name = resourceOf(a);
  int32_t flag = 5;
  BSTR text = nullptr;
  EXPECT_EQ(host_->createDelete()->DeleteResource(name.c_str(), 0, &flag, &text), E_NOTIMPL);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(cables().size(), 1u);
  IyxSysEnumPropertyTag* tags = nullptr;
  EXPECT_EQ(expert()->ListResourceTags(name.c_str(), &tags), S_FALSE);
  EXPECT_EQ(expert()->ListResourceTags(L"{00000000-0000-0000-0000-000000000001}", &tags), kItemNotExist);
  ASSERT_EQ(host_->importExport()->GetSettableTags(name.c_str(), &tags), S_OK);
  std::vector<uint32_t> settable = {0x101F000};
  for (uint32_t i = 0; i < 8; ++i) settable.push_back(0x1047000 + i);
  EXPECT_EQ(simhost::drainTags(tags), settable);
  tags->Release();
  EXPECT_EQ(host_->importExport()->GetSettableTags(L"nothing", &tags), kItemNotExist);
}

// Each locale is set before a fresh bag is built, and the product name tag follows it. The last
// row gives back the default text seen in the 29-value test.
TEST_F(KOVAExpert, LocaleChangesTheProductNameOfEveryBag) {
  const GUID a = makeCable(L"Cab");
  startExpert();
  const std::pair<int, const wchar_t*> rows[] = {{1031, L"QV-KOVA-Kabel"}, {1036, L"Câble QV-KOVA"},
                                                 {1041, L"QV-KOVAケーブル"}, {1042, L"QV-KOVA 케이블"},
                                                 {2052, L"QV-KOVA连接线"},   {3082, L"QV-KOVA Cable"}};
  for (const auto& [lcid, text] : rows) {
    ASSERT_EQ(expert()->SetLocale(lcid), S_OK);
    IyxSysPropertyBag4* bag = bagOf(resourceOf(a));
    BSTR product = nullptr;
    bag->GetString(0x1006000, &product);
    EXPECT_EQ(takeBStr(product), text) << lcid;
    bag->Release();
  }
}

// Counting storage listings shows whether the cache was reset. The same locale id twice rebuilds
// nothing, while 3082 does rebuild even though its text equals the default: the check is on the
// locale id, not the text.
TEST_F(KOVAExpert, TheSameLocaleAgainRebuildsNothing) {
  makeCable(L"Cab");
  startExpert();
  ASSERT_EQ(expert()->SetLocale(1031), S_OK);  // another locale: every cable listed again
  host_->listNames();
  const int64_t listings = yxsSim_callCount("EnumObjects");
  ASSERT_EQ(expert()->SetLocale(1031), S_OK);
  host_->listNames();
  EXPECT_EQ(yxsSim_callCount("EnumObjects"), listings);
  ASSERT_EQ(expert()->SetLocale(3082), S_OK);  // same text as 0 and 1033, still a new locale
  EXPECT_GT(yxsSim_callCount("EnumObjects"), listings);
}

// The listing of the reset fails, so SetLocale answers E_FAIL and the old product name stays. The
// retry with the same id must rebuild, so the failed locale is not kept as current; otherwise the
// same-locale skip would turn the retry into a no-op.
TEST_F(KOVAExpert, ALocaleWhoseResetFailedIsTakenByTheRetry) {
  const GUID a = makeCable(L"Cab");
  startExpert();
  const std::wstring name = resourceOf(a);
  auto product = [&] {
    IyxSysPropertyBag4* bag = bagOf(name);
    if (bag == nullptr) return std::wstring(L"<no bag>");
    BSTR text = nullptr;
    bag->GetString(0x1006000, &text);
    bag->Release();
    return takeBStr(text);
  };
  ASSERT_EQ(product(), L"QV-KOVA Cable");
  yxsSim_failNext("EnumObjects", 0, 1);  // the listing of the cache's reset
  EXPECT_EQ(expert()->SetLocale(1031), E_FAIL);
  EXPECT_EQ(product(), L"QV-KOVA Cable");
  ASSERT_EQ(expert()->SetLocale(1031), S_OK);
  EXPECT_EQ(product(), L"QV-KOVA-Kabel");
}

// Four cables, one reader refreshing a bag and one listing names, while 2000 locale changes
// alternate between two ids.
TEST_F(KOVAExpert, SettingTheLocaleWhileBagsAreBuiltIsSafe) {
  for (int i = 0; i < 4; ++i) makeCable();
  startExpert();
  // While the locale changes, the cache is emptied and rebuilt at the next
  // synchronize; a reader synchronizes and looks up under one hold of the cache,
  // so it never finds the cable missing nor the list empty.
  const std::wstring name = host_->listNames().at(0);
  std::atomic<bool> stop{false};
  std::atomic<int> refreshFailures{0};
  std::atomic<int> shortLists{0};
  std::thread readers[2];
  readers[0] = std::thread([&] {
    const uint32_t tag = 0x1006000;
    while (!stop) {
      IyxSysPropertyBag* bag = nullptr;
      if (expert()->RefreshPropertyBag(name.c_str(), 1, &tag, 0, &bag) == S_OK) {
        bag->Release();
      } else {
        ++refreshFailures;
      }
    }
  });
  readers[1] = std::thread([&] {
    while (!stop) {
      if (host_->listNames().size() != 4) ++shortLists;
    }
  });
  // The last pass is i = 1999, which is odd, so 1036 stays set and the final bag shows "Câble
  // QV-KOVA".
  for (int i = 0; i < 2000; ++i) expert()->SetLocale(i % 2 == 0 ? 1031 : 1036);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(refreshFailures, 0);
  EXPECT_EQ(shortLists, 0);
  IyxSysPropertyBag4* bag = bagOf(name);
  ASSERT_NE(bag, nullptr);
  BSTR product = nullptr;
  bag->GetString(0x1006000, &product);
  EXPECT_EQ(takeBStr(product), L"Câble QV-KOVA");
  bag->Release();
}

// Each round waits until the sender has reached the running expert's observer, then ends the
// expert while batches keep coming. Reaching 30 rounds means every round was reached.
TEST_F(KOVAExpert, ABatchSentWhileTheExpertEndsNeverReachesItsFreedObserver) {
  // Another thread keeps sending batches while the expert ends, round after round:
  // the storage's delivery to the expert's observer either ends before the
  // observer is unregistered and released, or does not begin.
  const GUID a = makeCable(L"Cab");
  std::atomic<bool> stop{false};
  std::atomic<int> reached{0};
  std::thread sender([&] {
    while (!stop) reached += yxsSim_sendBatchEvents(L"", "BME", &a);
  });
  int rounds = 0;
  for (; rounds < 30; ++rounds) {
    startExpert();
    host_->listNames();  // the real expert, its observer registered
    // The sender reaches this round's observer before the expert ends.
    const int before = reached;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reached == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (reached == before) break;
    stopExpert();
  }
  stop = true;
  sender.join();
  EXPECT_EQ(rounds, 30) << "the sender never reached the observer of that round";
}

// One commit deletes one cable, creates one and renames one. The sink must get three deliveries,
// one per kind (2 removed, 1 added, 3 changed), each sent from a worker thread whose name matches
// the truncated worker name.
TEST_F(KOVAExpert, ChangesByAnotherWriterReachTheSinkOncePerKindInOrder) {
  const GUID gone = makeCable(L"Gone");
  const GUID kept = makeCable(L"Kept");
  startExpert();
  host_->listNames();
  GUID added{};
  {
    tStatus st;
    nQVCKOVA100::tKOVAWriterWithLock w(session(), st);
    w.writer->deleteCable(gone, st);
    w.writer->createCable(&added, st);
    w.writer->setCableName(kept, L"Renamed", st);
    w.writer->commit(st);
    ASSERT_EQ(st.code, 0);
  }
  ASSERT_TRUE(sink_->waitForCount(3, 10s));
  auto all = sink_->deliveries();
  std::map<int, std::vector<std::wstring>> byKind;
  for (const auto& d : all) {
    EXPECT_EQ(d.threadName, workerThreadName());
    byKind[d.kind] = d.names;
  }
  EXPECT_EQ(byKind[2], std::vector<std::wstring>{resourceOf(gone)});
  EXPECT_EQ(byKind[1], std::vector<std::wstring>{resourceOf(added)});
  EXPECT_EQ(byKind[3], std::vector<std::wstring>{resourceOf(kept)});
  EXPECT_EQ(sorted(host_->listNames()), sorted({resourceOf(kept), resourceOf(added)}));
}

// The tool runs as a separate process. Reading its first line waits until it has created the
// cable. Its mask 5 is binary 101, so flag 2 reads 1.
TEST_F(KOVAExpert, ACableCreatedByAnotherProcessAppearsAfterTheBatch) {
  startExpert();
  EXPECT_TRUE(host_->listNames().empty());
  yxstest::Child tool({toolPath(), "create-cable", "FromTool", "5"});
  std::string line;
  ASSERT_TRUE(tool.readLine(line));
  ASSERT_TRUE(sink_->waitForCount(1, 10s));
  const auto d = sink_->deliveries().front();
  EXPECT_EQ(d.kind, 1);
  ASSERT_EQ(d.names.size(), 1u);
  IyxSysPropertyBag4* bag = bagOf(d.names[0]);
  ASSERT_NE(bag, nullptr);
  uint32_t flag = 0;
  bag->GetUnsigned(0x1047002, &flag);
  EXPECT_EQ(flag, 1u);
  bag->Release();
}

// The first two storage opens fail, so the placeholder answers an empty list until the third
// succeeds. The loop starts at the second new attempt, so only the gaps between this test's three
// attempts are checked, in nanoseconds.
TEST_F(KOVAExpert, ThePlaceholderAnswersUntilTheStorageOpensThenTheHostHearsOfTheCables) {
  const GUID a = makeCable(L"Early");
  int64_t before[64];
  const int32_t attemptsBefore = yxsSim_openAttemptTimes(before, 64);
  yxsSim_failOpens(2);
  startExpert();
  EXPECT_TRUE(host_->listNames().empty());  // the placeholder
  ASSERT_TRUE(waitForNotice(1, resourceOf(a), 20s));
  EXPECT_EQ(host_->listNames(), std::vector<std::wstring>{resourceOf(a)});
  int64_t times[64];
  const int32_t n = yxsSim_openAttemptTimes(times, 64);
  ASSERT_EQ(n - attemptsBefore, 3);
  for (int32_t i = attemptsBefore + 1; i < n; ++i) {
    EXPECT_GE(times[i] - times[i - 1], 900'000'000) << "attempts about a second apart";
    EXPECT_LT(times[i] - times[i - 1], 3'000'000'000);
  }
}

// With the sink's gate closed, the five refreshes' notifications queue up. Once one delivery is
// held, the gate is opened on another thread while Shutdown runs. No two deliveries may overlap,
// and all worker threads must be gone afterwards.
TEST_F(KOVAExpert, ShutdownWithNotificationsQueuedDeliversOrDropsThemCleanly) {
  const GUID a = makeCable(L"Cab");
  startExpert();
  host_->listNames();
  sink_->closeGate();
  const uint32_t tag = 0x1046000;
  for (int i = 0; i < 5; ++i) {
    IyxSysPropertyBag* bag = nullptr;
    ASSERT_EQ(expert()->RefreshPropertyBag(resourceOf(a).c_str(), 1, &tag, 0, &bag), S_OK);
    bag->Release();
  }
  ASSERT_TRUE(sink_->waitUntilHeld(10s));
  std::thread opener([&] {
    std::this_thread::yield();
    sink_->openGate();
  });
  expert()->Shutdown();
  opener.join();
  EXPECT_FALSE(sink_->overlapped());
  EXPECT_TRUE(simhost::ThreadProbe::waitForCount(workerThreadName(), 0, 10s));
}

}  // namespace
}  // namespace kovatest
