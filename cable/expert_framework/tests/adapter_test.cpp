// The expert adapter as the host sees it: interface tables by raw slot, argument
// checks in order, results and out parameters, exceptions to HRESULTs, the life
// cycle, and notifications from the retry thread and from worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "cable/expert_framework/expert_adapter.h"
#include "cable/expert_framework/retry_expert.h"
#include "cable/expert_framework/tests/test_expert.h"
#include "sim/host/host.h"

namespace halvex {
namespace {

using namespace std::chrono_literals;
using testing::kAbsentTag;
using testing::kTestVendorTag;
using testing::TestExpert;
using testing::TestExpertControl;
using testing::TestExpertInfo;
using Names = std::vector<std::wstring>;

// kA and kB are the fixture's two resource names, listed in this order. They are spelled in
// upper-case hex, so they compare equal to the names the adapter hands back.
const std::wstring kA = L"{00000000-0000-0000-0000-00000000000A}";
const std::wstring kB = L"{00000000-0000-0000-0000-00000000000B}";
// Differs from kA only in the case of its last digit. ResourceNamesAreCanonicalAtTheBoundary
// passes it in and expects the bag to carry kA, so the adapter must look names up without regard
// to case and return the canonical spelling.
const std::wstring kALower = L"{00000000-0000-0000-0000-00000000000a}";

// The cable expert's arrangement in small: notifications of refreshPropertyBag go
// through an asynchronous handler to two worker threads.
class QueueingExpert : public TestExpert {
 public:
  // Members are built in declaration order, so queue_ exists before async_ receives queue_.get().
  // If the two declarations were swapped, async_ would be handed a queue that had not been built
  // yet.
  explicit QueueingExpert(NotificationHandler* handler)
      : TestExpert(handler), queue_(makeQueue()), async_(handler, queue_.get()) {}
  // Members are destroyed in reverse order. async_ goes first, then queue_, whose AutoTaskQueue
  // deletes the two-worker ThreadedTaskQueue. All of this finishes before the TestExpert part of
  // the object is destroyed.
  ~QueueingExpert() override = default;  // the queue runs what is queued, then joins

  PropertyBagHandle refreshPropertyBag(const std::wstring& name, const std::vector<unsigned int>& tags,
                                       bool flag) override {
    // The base builds the bag first. If it throws, the exception leaves before the notify call, so
    // a failed refresh posts nothing.
    PropertyBagHandle bag = TestExpert::refreshPropertyBag(name, tags, flag);
    // The worker tests expect this kind-changed notice to reach the sink on a thread named
    // "qvckovau::Worke", never on the caller's thread. So refresh can return while the sink still
    // holds the delivery.
    async_.notify(kYxSysChangeChanged, name);
    return bag;
  }

 private:
  // The AutoTaskQueue serialises posts from concurrent refresh callers onto the threaded queue it
  // owns.
  static std::unique_ptr<AutoTaskQueue> makeQueue() {
    nQVOSTRAS100::tStatus status;
    // The AutoTaskQueue owns the inner queue at once. If throwIfError below throws, the unique_ptr
    // deletes both queues. The workers' full name is sixteen characters; the tests look for its
    // first fifteen.
    auto queue = std::make_unique<AutoTaskQueue>(new ThreadedTaskQueue<2u>(status, 0, "qvckovau::Worker"));
    // A construction failure of the mutex or the work queue only lands in status, so it is raised
    // here. Without this step the expert would run over an inert queue that drops every copy
    // posted to it.
    status.throwIfError();
    return queue;
  }
  std::unique_ptr<AutoTaskQueue> queue_;
  // Gets its notifications delivered by the queue's worker threads, as HalvexAdapterWorkers checks
  // through the thread name of each delivery.
  AsyncNotificationHandler async_;
};

// Says goodbye through its handler when deleted.
class FarewellExpert : public TestExpert {
 public:
  using TestExpert::TestExpert;
  // Notifying from the destructor lets LastReleaseWithoutShutdownNotifiesNothing see whether the
  // sink was still set when the expert was deleted. Any delivery would make the sink count
  // nonzero.
  ~FarewellExpert() override { handler()->notify(kYxSysChangeRemoved, L"farewell"); }
};

// Builds an adapter over E, gives the simulated host the single reference it owns, and wraps it in
// an ExpertHost. When object is given, it also receives the raw COM object.
template <class E>
simhost::ExpertHost* newHost(CQVComObject<ExpertAdapter<E>>** object = nullptr) {
  CQVComObject<ExpertAdapter<E>>* created = nullptr;
  EXPECT_EQ(CQVComObject<ExpertAdapter<E>>::CreateInstance(&created), S_OK);
  // The fresh object has no references. The AddRef below is the one the host owns and later drops.
  EXPECT_EQ(created->referenceCount(), 0);  // the creator takes the first reference
  created->AddRef();
  if (object != nullptr) *object = created;
  // Casts to IUnknown through the IyxSysExpert3 base, so the host holds the pointer of the primary
  // table. The identity test relies on that pointer.
  return new simhost::ExpertHost(static_cast<IUnknown*>(static_cast<IyxSysExpert3*>(created)));
}

// Each test starts from a reset control, the names kA and kB, and an initialised adapter over
// TestExpert. Each test ends by checking that every TestExpert built has been destroyed.
class HalvexAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The control's members are static and shared by every test, so each test resets them first.
    // setNames must follow the reset or its names would be cleared.
    TestExpertControl::reset();
    TestExpertControl::setNames({kA, kB});
    host.reset(newHost<TestExpert>());
    // ASSERT stops the test here because every later call needs a live expert. Without one, the
    // adapter answers E_UNEXPECTED, as the lifecycle tests show.
    ASSERT_EQ(expert()->Initialize(), S_OK);
  }
  void TearDown() override {
    // Dropping the host releases the adapter's only reference. live must then be zero, which shows
    // that the final release deleted the expert even without Shutdown.
    host.reset();
    EXPECT_EQ(TestExpertControl::live.load(), 0);
  }
  IyxSysExpert3* expert() { return host->expert(); }
  // Makes a level-4 bag whose resource name is "{new}" and whose name property counts as modified.
  // Passing false clears the modified marks, so validation sees no modified tag (S_FALSE in
  // ValidationResults).
  IyxSysPropertyBag4* hostBag(bool withModifiedTag = true) {
    simhost::HostBag* bag = simhost::HostBag::create();
    bag->SetString(kQVTarvoIndexedPropertyExpertResourceName, const_cast<wchar_t*>(L"{new}"));
    if (!withModifiedTag) bag->ClearModified();
    // The creation reference is kept here and dropped by Releaser when the fixture is destroyed.
    // That happens after TearDown has already reset the host.
    bags.emplace_back(bag);
    return bag;
  }
  // A level-1 bag, which the adapter answers with E_UNEXPECTED wherever a level-4 bag is needed.
  // The null-pointer rows and ValidationResults rely on this.
  IyxSysPropertyBag* levelOneBag() {
    simhost::HostBag* bag = simhost::HostBag::create(1);
    bags.emplace_back(bag);
    return bag;
  }

  // Reference-counted objects are released, not deleted, so the bags need this deleter in their
  // unique_ptr.
  struct Releaser {
    void operator()(IUnknown* object) const { object->Release(); }
  };
  std::unique_ptr<simhost::ExpertHost> host;
  // Declared after host, so the fixture's destructor releases the bags before the host member.
  // TearDown has emptied the host member by then.
  std::vector<std::unique_ptr<IUnknown, Releaser>> bags;
};

// The identifiers as the host knows them, in their registry spelling.
TEST(HalvexHostInterfaces, IdentifiersAsTheHostKnowsThem) {
  // Each row pairs an identifier constant with the text the host registers for it. A constant that
  // differed in any digit would make the host ask for an interface the adapter does not recognise.
  struct Row {
    const GUID* iid;
    const wchar_t* text;
  };
  const Row rows[] = {
      {&IID_IUnknown, L"{00000000-0000-0000-C000-000000000046}"},
      {&IID_IyxSysExpertInfo, L"{9C257614-172D-4D5D-81BB-3D4F72BD30A4}"},
      {&IID_IyxSysExpert, L"{B259235B-6978-4402-8910-E19E1295F326}"},
      {&IID_IyxSysExpert2, L"{CF3357AD-3023-4121-A60E-2FF9B3A87BEE}"},
      {&IID_IyxSysExpert3, L"{A8D97CB7-BA52-43F6-ABFF-417631C6727A}"},
      {&IID_IyxSysExpertPlugPlay, L"{C20E7758-0346-431A-A411-BF7C1E736A60}"},
      {&IID_IyxSysExpertCreateDelete, L"{1AC3D864-B9C4-41EB-AC70-649FD825D14D}"},
      {&IID_IyxSysExpertImportExport, L"{D1740B5F-2210-4F24-B70A-742B2F069D1E}"},
      {&IID_IyxSysEnumStringList, L"{FB09815D-7F02-459F-87B8-78227BE84126}"},
      {&IID_IyxSysEnumPropertyTag, L"{B21429CD-0DDD-48FA-9DDD-33A1CFA79CDE}"},
      {&IID_IyxSysPropertyBag, L"{3E2F201D-CABE-466F-93AE-502244C18DDE}"},
      {&IID_IyxSysPropertyBag2, L"{E275E061-297B-4463-A5F1-5D2D9D8F3898}"},
      {&IID_IyxSysPropertyBag3, L"{B122AAB9-2F03-4E75-A0D1-A0F7C7DF2838}"},
      {&IID_IyxSysPropertyBag4, L"{9F3973B1-2DAD-4ED7-98E5-DF0BDA39414C}"},
  };
  // guidText must reproduce the braced upper-case spelling exactly; comparison is by string, not
  // by value.
  for (const Row& row : rows) EXPECT_EQ(simhost::guidText(*row.iid), row.text);
}

// COM compares object identity by the IUnknown pointer. So each of the seven interfaces must
// answer IID_IUnknown with the same pointer as the host's own IUnknown.
TEST_F(HalvexAdapter, AnswersTheSevenInterfacesWithOneIdentity) {
  IUnknown* identity = nullptr;
  // QueryInterface adds a reference. identity is released at the end, and each `same` inside the
  // loop, so the counts balance.
  ASSERT_EQ(host->unknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  for (IUnknown* itf : std::initializer_list<IUnknown*>{host->info(), host->expert1(), host->expert2(), expert(),
                                                       host->plugPlay(), host->createDelete(),
                                                       host->importExport()}) {
    ASSERT_NE(itf, nullptr);
    IUnknown* same = nullptr;
    ASSERT_EQ(itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, identity);
    same->Release();
  }
  // The four expert levels share the first table.
  EXPECT_EQ(static_cast<void*>(host->info()), static_cast<void*>(expert()));
  EXPECT_EQ(static_cast<void*>(host->expert1()), static_cast<void*>(expert()));
  EXPECT_NE(static_cast<void*>(host->plugPlay()), static_cast<void*>(expert()));
  // out starts non-null so the test can see that a refused QueryInterface writes null into it.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(expert()->QueryInterface(IID_IyxSysPropertyBag, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  identity->Release();
}

// Calls the primary table by slot number rather than through typed methods, so the test pins the
// table layout the host depends on. Slots 0 to 2 are IUnknown, and the expert methods start at 3.
TEST_F(HalvexAdapter, TablesByRawSlot) {
  void* e = expert();
  GUID guid{};
  // Slot 3 writes the GUID. Slots 4, 5 and 6 hand out the display name, the version and the expert
  // name as BSTRs.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 3, &guid), S_OK);
  EXPECT_EQ(guid, testing::kTestExpertGuid);
  BSTR text = nullptr;
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 4, &text), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"Test Expert");
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 5, &text), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"1.0");
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 6, &text), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"kova");
  IyxSysEnumStringList* names = nullptr;
  // Slot 10 hands out a name enumerator. drainNames reads it in listing order: kA, then kB.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 10, &names), S_OK);
  EXPECT_EQ(simhost::drainNames(names), (Names{kA, kB}));
  names->Release();
  IyxSysPropertyBag* bag = nullptr;
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 11, kA.c_str(), &bag), S_OK);
  bag->Release();
  const uint32_t tags[] = {kTestVendorTag, kAbsentTag};
  // Slot 12 refreshes with one present tag and one absent tag. It answers S_FALSE but still hands
  // out a bag, which must be released.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 12, kA.c_str(), 2u, tags, 0, &bag), S_FALSE);
  bag->Release();
  // Slot 13 sets the locale. The expert records 1036 exactly once.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 13, 1036), S_OK);
  EXPECT_EQ(TestExpertControl::locales(), std::vector<int>{1036});
  int32_t moved = 5;
  // Slot 14 renames. moved starts at 5 so the write is visible. Renaming to "taken" yields 1 and
  // the other name kB; RenameResults shows "free" yielding 0.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 14, kA.c_str(), L"taken", 0, &moved, &text), S_OK);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(simhost::takeBStr(text), kB);
  int32_t flag = 0;
  // Slot 16 saves and writes flag 1. Slot 15 is covered in LifecycleListingAndValidationByRawSlot.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 16, kA.c_str(), hostBag(), &flag), S_OK);
  EXPECT_EQ(flag, 1);
  IyxSysEnumPropertyTag* tagEnum = nullptr;
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 17, kA.c_str(), &tagEnum), S_OK);
  EXPECT_EQ(simhost::drainTags(tagEnum), (std::vector<uint32_t>{1, 2, 3}));
  tagEnum->Release();

  // Secondary tables: IUnknown first, then their own methods.
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  // Setting the sink through slot 3 of plug and play makes the adapter take its own reference, so
  // the count is 2. Setting null drops that reference, so the test's Release returns 0.
  EXPECT_EQ(simhost::callSlot<HRESULT>(host->plugPlay(), 3, sink), S_OK);
  EXPECT_EQ(sink->references(), 2u);
  EXPECT_EQ(simhost::callSlot<HRESULT>(host->plugPlay(), 3, static_cast<void*>(nullptr)), S_OK);
  EXPECT_EQ(sink->Release(), 0u);
  // Slots 3, 4 and 5 of create-delete are ValidateNewResource, CreateResource and DeleteResource.
  // Each is recognised by the text it hands out.
  EXPECT_EQ(simhost::callSlot<HRESULT>(host->createDelete(), 3, hostBag(), &tagEnum, &text), S_OK);
  tagEnum->Release();
  EXPECT_EQ(simhost::takeBStr(text), L"checked");
  EXPECT_EQ(simhost::callSlot<HRESULT>(host->createDelete(), 4, hostBag(), &text, &bag), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"created");
  bag->Release();
  EXPECT_EQ(simhost::callSlot<HRESULT>(host->createDelete(), 5, kA.c_str(), 0, &flag, &text), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"deleted");
  // Slots 3, 4 and 5 of import-export are GetSettableTags, ImportResources and
  // SaveResourceWithText.
  EXPECT_EQ(simhost::callSlot<HRESULT>(host->importExport(), 3, kA.c_str(), &tagEnum), S_OK);
  EXPECT_EQ(simhost::drainTags(tagEnum), std::vector<uint32_t>{kQVTarvoIndexedPropertyExpertUserAlias});
  tagEnum->Release();
  int32_t count = 0;
  EXPECT_EQ(simhost::callSlot<HRESULT>(host->importExport(), 4, hostBag(), &text, &names, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(simhost::takeBStr(text), L"imported");
  names->Release();
  EXPECT_EQ(simhost::callSlot<HRESULT>(host->importExport(), 5, kA.c_str(), hostBag(), &flag, &text), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"saved");
}

TEST_F(HalvexAdapter, PrimaryTableContinuesWithTheDestructorAndTheSecondaryMethods) {
  // Slots 20 to 26 of the primary table are the secondary methods, called with the
  // object's primary pointer.
  void* e = expert();
  IyxSysEnumPropertyTag* tagEnum = nullptr;
  BSTR text = nullptr;
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 24, kA.c_str(), &tagEnum), S_OK);  // GetSettableTags
  EXPECT_EQ(simhost::drainTags(tagEnum), std::vector<uint32_t>{kQVTarvoIndexedPropertyExpertUserAlias});
  tagEnum->Release();
  int32_t flag = 0;
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 23, kA.c_str(), 0, &flag, &text), S_OK);  // DeleteResource
  EXPECT_EQ(simhost::takeBStr(text), L"deleted");
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 26, kA.c_str(), hostBag(), &flag, &text), S_OK);  // Save
  EXPECT_EQ(simhost::takeBStr(text), L"saved");
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  // The same sink check as through plug and play: two references while the sink is set, one after
  // clearing.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 20, sink), S_OK);  // SetNotificationSink
  EXPECT_EQ(sink->references(), 2u);
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 20, static_cast<void*>(nullptr)), S_OK);
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 21, hostBag(), &tagEnum, &text), S_OK);  // ValidateNewResource
  tagEnum->Release();
  EXPECT_EQ(simhost::takeBStr(text), L"checked");
  IyxSysPropertyBag* bag = nullptr;
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 22, hostBag(), &text, &bag), S_OK);  // CreateResource
  EXPECT_EQ(simhost::takeBStr(text), L"created");
  bag->Release();
  IyxSysEnumStringList* names = nullptr;
  int32_t count = 0;
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 25, hostBag(), &text, &names, &count), S_OK);  // ImportResources
  EXPECT_EQ(count, 2);
  EXPECT_EQ(simhost::takeBStr(text), L"imported");
  names->Release();
}

// The remaining slots of the expert levels: 7 Initialize, 8 Shutdown, 9
// GetAllPropertyBags, 15 ValidateResource.
TEST_F(HalvexAdapter, LifecycleListingAndValidationByRawSlot) {
  void* e = expert();
  simhost::RecordingCollector* collector = simhost::RecordingCollector::create();
  // Slot 9 gives the collector one bag per listed name, two here. Release returning 0 shows the
  // adapter kept no reference to the collector.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 9, collector), S_OK);
  EXPECT_EQ(collector->bags().size(), 2u);
  EXPECT_EQ(collector->Release(), 0u);
  IyxSysEnumPropertyTag* tags = nullptr;
  BSTR text = nullptr;
  // Slot 15 validates with a bag whose only modified tag is the resource name, so that single tag
  // comes back.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 15, kA.c_str(), hostBag(), &tags, &text), S_OK);
  EXPECT_EQ(simhost::drainTags(tags), std::vector<uint32_t>{kQVTarvoIndexedPropertyExpertResourceName});
  tags->Release();
  EXPECT_EQ(simhost::takeBStr(text), L"valid");
  // Shutdown deletes the expert (live 0), and Initialize builds a new one (live 1) on the same
  // adapter.
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 8), S_OK);  // Shutdown
  EXPECT_EQ(TestExpertControl::live.load(), 0);
  EXPECT_EQ(simhost::callSlot<HRESULT>(e, 7), S_OK);  // Initialize
  EXPECT_EQ(TestExpertControl::live.load(), 1);
}

// Each row makes one argument bad, in argument order. Where two are bad, the expected code shows
// which check runs first. A null bag gives E_POINTER for Validate, ValidateNew and Create, but
// E_UNEXPECTED for Save, SaveWithText and Import.
TEST_F(HalvexAdapter, NullPointersInArgumentOrder) {
  IyxSysPropertyBag* bag = nullptr;
  IyxSysEnumPropertyTag* tags = nullptr;
  IyxSysEnumStringList* names = nullptr;
  BSTR text = nullptr;
  int32_t flag = 0;
  int32_t count = 0;
  const uint32_t someTags[] = {kTestVendorTag};
  // one is a level-1 bag, for the rows that must fail on bag level before any later pointer is
  // looked at. four is a valid level-4 bag.
  IyxSysPropertyBag* one = levelOneBag();
  IyxSysPropertyBag* four = hostBag();
  auto* cd = host->createDelete();
  auto* ie = host->importExport();
  struct Row {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  // The "Refresh tags (count 0)" row shows that a null tag array is refused even when the count is
  // zero.
  const Row rows[] = {
      {"GetExpertGuid out", [&] { return expert()->GetExpertGuid(nullptr); }, E_POINTER},
      {"GetDisplayName out", [&] { return expert()->GetDisplayName(nullptr); }, E_POINTER},
      {"GetAllPropertyBags collector", [&] { return expert()->GetAllPropertyBags(nullptr); }, E_POINTER},
      {"ListResourceNames out", [&] { return expert()->ListResourceNames(nullptr); }, E_POINTER},
      {"GetPropertyBag name", [&] { return expert()->GetPropertyBag(nullptr, &bag); }, E_POINTER},
      {"GetPropertyBag out", [&] { return expert()->GetPropertyBag(kA.c_str(), nullptr); }, E_POINTER},
      {"Refresh name", [&] { return expert()->RefreshPropertyBag(nullptr, 1, someTags, 0, &bag); }, E_POINTER},
      {"Refresh tags (count 0)", [&] { return expert()->RefreshPropertyBag(kA.c_str(), 0, nullptr, 0, &bag); },
       E_POINTER},
      {"Refresh out", [&] { return expert()->RefreshPropertyBag(kA.c_str(), 1, someTags, 0, nullptr); }, E_POINTER},
      {"Rename name", [&] { return expert()->RenameResource(nullptr, L"n", 0, &flag, &text); }, E_POINTER},
      {"Rename newName", [&] { return expert()->RenameResource(kA.c_str(), nullptr, 0, &flag, &text); }, E_POINTER},
      {"Rename moved", [&] { return expert()->RenameResource(kA.c_str(), L"n", 0, nullptr, &text); }, E_POINTER},
      {"Rename other", [&] { return expert()->RenameResource(kA.c_str(), L"n", 0, &flag, nullptr); }, E_POINTER},
      {"Validate name", [&] { return expert()->ValidateResource(nullptr, four, &tags, &text); }, E_POINTER},
      {"Validate bag", [&] { return expert()->ValidateResource(kA.c_str(), nullptr, &tags, &text); }, E_POINTER},
      {"Validate bag level 1 before tags", [&] { return expert()->ValidateResource(kA.c_str(), one, nullptr, &text); },
       E_UNEXPECTED},
      {"Validate tags", [&] { return expert()->ValidateResource(kA.c_str(), four, nullptr, &text); }, E_POINTER},
      {"Save name", [&] { return expert()->SaveResource(nullptr, four, &flag); }, E_POINTER},
      {"Save null bag", [&] { return expert()->SaveResource(kA.c_str(), nullptr, &flag); }, E_UNEXPECTED},
      {"Save flag", [&] { return expert()->SaveResource(kA.c_str(), four, nullptr); }, E_POINTER},
      {"ListResourceTags name", [&] { return expert()->ListResourceTags(nullptr, &tags); }, E_POINTER},
      {"ListResourceTags out", [&] { return expert()->ListResourceTags(kA.c_str(), nullptr); }, E_POINTER},
      {"ValidateNew bag", [&] { return cd->ValidateNewResource(nullptr, &tags, &text); }, E_POINTER},
      {"ValidateNew level 1", [&] { return cd->ValidateNewResource(one, nullptr, &text); }, E_UNEXPECTED},
      {"ValidateNew tags", [&] { return cd->ValidateNewResource(four, nullptr, &text); }, E_POINTER},
      {"Create bag", [&] { return cd->CreateResource(nullptr, &text, &bag); }, E_POINTER},
      {"Create level 1", [&] { return cd->CreateResource(one, &text, nullptr); }, E_UNEXPECTED},
      {"Create out bag", [&] { return cd->CreateResource(four, &text, nullptr); }, E_POINTER},
      {"Delete name", [&] { return cd->DeleteResource(nullptr, 0, &flag, &text); }, E_POINTER},
      {"GetSettableTags name", [&] { return ie->GetSettableTags(nullptr, &tags); }, E_POINTER},
      {"GetSettableTags out", [&] { return ie->GetSettableTags(kA.c_str(), nullptr); }, E_POINTER},
      {"Import null bag first", [&] { return ie->ImportResources(nullptr, nullptr, nullptr, nullptr); }, E_UNEXPECTED},
      {"Import text", [&] { return ie->ImportResources(four, nullptr, &names, &count); }, E_POINTER},
      {"Import names", [&] { return ie->ImportResources(four, &text, nullptr, &count); }, E_POINTER},
      {"Import count", [&] { return ie->ImportResources(four, &text, &names, nullptr); }, E_POINTER},
      {"SaveWithText name", [&] { return ie->SaveResourceWithText(nullptr, four, &flag, &text); }, E_POINTER},
      {"SaveWithText null bag", [&] { return ie->SaveResourceWithText(kA.c_str(), nullptr, &flag, &text); },
       E_UNEXPECTED},
      {"SaveWithText flag", [&] { return ie->SaveResourceWithText(kA.c_str(), four, nullptr, &text); }, E_POINTER},
  };
  // All out pointers start null and must stay null after every row, so an argument check that
  // fails hands nothing out. The row's label names the failing row in the message.
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(), row.expected) << row.what;
    // Nothing was handed out.
    EXPECT_EQ(bag, nullptr) << row.what;
    EXPECT_EQ(tags, nullptr) << row.what;
    EXPECT_EQ(names, nullptr) << row.what;
    EXPECT_EQ(text, nullptr) << row.what;
  }
}

// The bag and tag out pointers of a method that may fail after it began are cleared
// first; a listing without names leaves its out pointer as the host passed it.
TEST_F(HalvexAdapter, OutPointersAreClearedOnlyWhereAFailureCouldLeaveThemLive) {
  // 0x1 is a value no call writes. It lets the test tell a cleared out pointer from one left as
  // the host passed it.
  IyxSysPropertyBag* bag = reinterpret_cast<IyxSysPropertyBag*>(0x1);
  // An unknown name fails with kHrItemNotExist, and the bag pointer is cleared.
  EXPECT_EQ(expert()->GetPropertyBag(L"{00000000-0000-0000-0000-0000000000FF}", &bag), kHrItemNotExist);
  EXPECT_EQ(bag, nullptr);
  BSTR text = reinterpret_cast<BSTR>(0x1);
  IyxSysEnumPropertyTag* tags = reinterpret_cast<IyxSysEnumPropertyTag*>(0x1);
  // This name makes the expert throw a validation error. The call answers kHrValidationFailed and
  // clears both the tags and the text pointer.
  EXPECT_EQ(expert()->ValidateResource(L"throw:validation", hostBag(), &tags, &text), kHrValidationFailed);
  EXPECT_EQ(tags, nullptr);
  EXPECT_EQ(text, nullptr);  // the expert did not describe this exception: nothing written
  IyxSysEnumStringList* names = reinterpret_cast<IyxSysEnumStringList*>(0x1);
  // With no names, ListResourceNames answers S_FALSE and leaves the enumerator pointer at 0x1.
  TestExpertControl::setNames({});
  EXPECT_EQ(expert()->ListResourceNames(&names), S_FALSE);
  EXPECT_EQ(names, reinterpret_cast<IyxSysEnumStringList*>(0x1));
}

// Each name makes GetPropertyBag throw a different kind of exception. The row gives the HRESULT
// expected for it: the integer row expects kHrItemNotExist, integer 0 expects E_FAIL, bad_alloc
// expects E_OUTOFMEMORY, and runtime errors and doubles expect E_FAIL.
TEST_F(HalvexAdapter, ExceptionsBecomeHResults) {
  struct Row {
    const wchar_t* name;
    HRESULT expected;
  };
  const Row rows[] = {
      {L"throw:int:80040375", kHrItemNotExist},
      {L"throw:int:0", E_FAIL},
      {L"throw:runtime", E_FAIL},
      {L"throw:badalloc", E_OUTOFMEMORY},
      {L"throw:double", E_FAIL},
      {L"throw:validation", kHrValidationFailed},
      {L"throw:qverr", kHrItemNotExist},  // described by the expert
      {L"{00000000-0000-0000-0000-0000000000FF}", kHrItemNotExist},
  };
  for (const Row& row : rows) {
    IyxSysPropertyBag* bag = nullptr;
    EXPECT_EQ(expert()->GetPropertyBag(row.name, &bag), row.expected);
    // Whatever the failure, the bag pointer must stay null.
    EXPECT_EQ(bag, nullptr);
  }
}

// When the expert describes its exception, as for "throw:qverr", the description lands in
// DeleteResource's text out parameter. An undescribed exception leaves the text null.
TEST_F(HalvexAdapter, TheExpertsDescriptionGoesToTheTextTarget) {
  BSTR text = nullptr;
  int32_t flag = 7;
  EXPECT_EQ(host->createDelete()->DeleteResource(L"throw:qverr", 0, &flag, &text), kHrItemNotExist);
  EXPECT_EQ(simhost::takeBStr(text), L"described");
  EXPECT_EQ(flag, 7);  // a failed delete writes no flag
  EXPECT_EQ(host->createDelete()->DeleteResource(L"throw:runtime", 0, &flag, &text), E_FAIL);
  EXPECT_EQ(text, nullptr);
}

// Present tags give S_OK, an empty list gives S_OK, a mix of present and absent tags gives
// S_FALSE, and only absent tags give kHrPropertyAbsent.
TEST_F(HalvexAdapter, RefreshPropertyBagTagTest) {
  struct Row {
    std::vector<uint32_t> tags;
    HRESULT expected;
  };
  const Row rows[] = {
      {{}, S_OK},
      {{kTestVendorTag}, S_OK},
      {{kTestVendorTag, kQVTarvoIndexedPropertyExpertResourceName}, S_OK},
      {{kTestVendorTag, kAbsentTag}, S_FALSE},
      {{kAbsentTag}, kHrPropertyAbsent},
      {{kAbsentTag, kAbsentTag + 1}, kHrPropertyAbsent},
  };
  for (const Row& row : rows) {
    // A zero count still needs a non-null array, since a null one is E_POINTER per
    // NullPointersInArgumentOrder. So the address of a dummy zero is passed.
    const uint32_t none = 0;
    IyxSysPropertyBag* bag = nullptr;
    EXPECT_EQ(expert()->RefreshPropertyBag(kA.c_str(), static_cast<uint32_t>(row.tags.size()),
                                           row.tags.empty() ? &none : row.tags.data(), 1, &bag),
              row.expected);
    ASSERT_NE(bag, nullptr);  // handed out in every case
    bag->Release();
  }
}

TEST_F(HalvexAdapter, ListingsAndTheCollector) {
  EXPECT_EQ(host->listNames(), (Names{kA, kB}));
  simhost::RecordingCollector* collector = simhost::RecordingCollector::create();
  collector->setResult(E_FAIL);  // ignored
  // The collector's own failure result does not stop GetAllPropertyBags, which still delivers both
  // bags and answers S_OK.
  EXPECT_EQ(expert()->GetAllPropertyBags(collector), S_OK);
  const std::vector<IyxSysPropertyBag4*> got = collector->bags();
  ASSERT_EQ(got.size(), 2u);
  BSTR name = nullptr;
  // Bags arrive in listing order, so the second carries kB.
  ASSERT_EQ(got[1]->GetString(kQVTarvoIndexedPropertyExpertResourceName, &name), S_OK);
  EXPECT_EQ(simhost::takeBStr(name), kB);
  EXPECT_EQ(simhost::refCountOf(got[0]), 1u);  // the adapter released its references
  // With no names, both the listing and GetAllPropertyBags answer S_FALSE and deliver nothing.
  TestExpertControl::setNames({});
  HRESULT hr = S_OK;
  EXPECT_TRUE(host->listNames(&hr).empty());
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(expert()->GetAllPropertyBags(collector), S_FALSE);
  EXPECT_EQ(collector->Release(), 0u);
}

TEST_F(HalvexAdapter, ResourceNamesAreCanonicalAtTheBoundary) {
  IyxSysPropertyBag* bag = nullptr;
  ASSERT_EQ(expert()->GetPropertyBag(kALower.c_str(), &bag), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(bag->GetString(kQVTarvoIndexedPropertyExpertResourceName, &name), S_OK);
  EXPECT_EQ(simhost::takeBStr(name), kA);
  bag->Release();
}

TEST_F(HalvexAdapter, RenameResults) {
  int32_t moved = 9;
  BSTR other = reinterpret_cast<BSTR>(0x1);
  // A free name yields moved 0 and an empty BSTR rather than null. So other must be freed here
  // before it is reused.
  EXPECT_EQ(expert()->RenameResource(kA.c_str(), L"free", 0, &moved, &other), S_OK);
  EXPECT_EQ(moved, 0);
  ASSERT_NE(other, nullptr);  // an empty BSTR
  EXPECT_EQ(simhost::bstrLength(other), 0u);
  simhost::freeBStr(other);
  EXPECT_EQ(expert()->RenameResource(kA.c_str(), L"taken", 0, &moved, &other), S_OK);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(simhost::takeBStr(other), kB);
}

TEST_F(HalvexAdapter, ValidationResults) {
  IyxSysEnumPropertyTag* tags = nullptr;
  BSTR text = nullptr;
  // The host's bag has one modified tag: it is accepted.
  EXPECT_EQ(expert()->ValidateResource(kA.c_str(), hostBag(), &tags, &text), S_OK);
  EXPECT_EQ(simhost::drainTags(tags), std::vector<uint32_t>{kQVTarvoIndexedPropertyExpertResourceName});
  tags->Release();
  EXPECT_EQ(simhost::takeBStr(text), L"valid");
  // No modified tags: S_FALSE, no enumerator, the text still handed out.
  EXPECT_EQ(expert()->ValidateResource(kA.c_str(), hostBag(false), &tags, &text), S_FALSE);
  EXPECT_EQ(tags, nullptr);
  EXPECT_EQ(simhost::takeBStr(text), L"valid");
  // The text out pointer may be null; the call still answers S_FALSE.
  EXPECT_EQ(expert()->ValidateResource(kA.c_str(), hostBag(false), &tags, nullptr), S_FALSE);
  // A bag that is not a level-4 bag.
  EXPECT_EQ(expert()->ValidateResource(kA.c_str(), levelOneBag(), &tags, &text), E_UNEXPECTED);
  EXPECT_EQ(text, nullptr);
  // New resources: every tag of the bag.
  EXPECT_EQ(host->createDelete()->ValidateNewResource(hostBag(false), &tags, &text), S_OK);
  EXPECT_EQ(simhost::drainTags(tags), std::vector<uint32_t>{kQVTarvoIndexedPropertyExpertResourceName});
  tags->Release();
  EXPECT_EQ(simhost::takeBStr(text), L"checked");
  // A bag with no properties gives S_FALSE but still hands out the text. It is not kept in bags,
  // so it is released here.
  simhost::HostBag* empty = simhost::HostBag::create();
  EXPECT_EQ(host->createDelete()->ValidateNewResource(empty, &tags, &text), S_FALSE);
  EXPECT_EQ(simhost::takeBStr(text), L"checked");
  empty->Release();
}

// Both save slots must write the same flag. SaveResourceWithText accepts a null text pointer.
TEST_F(HalvexAdapter, SaveSlotsAgree) {
  int32_t flag = 0;
  EXPECT_EQ(expert()->SaveResource(kA.c_str(), hostBag(), &flag), S_OK);
  EXPECT_EQ(flag, 1);
  flag = 0;
  EXPECT_EQ(host->importExport()->SaveResourceWithText(kA.c_str(), hostBag(), &flag, nullptr), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(expert()->SaveResource(L"throw:validation", hostBag(), &flag), kHrValidationFailed);
  // flag was set to 1 by the previous save and must keep that value.
  EXPECT_EQ(flag, 1);  // a failed save writes no flag
}

TEST_F(HalvexAdapter, TagListings) {
  IyxSysEnumPropertyTag* tags = reinterpret_cast<IyxSysEnumPropertyTag*>(0x1);
  // "empty:x" names a resource with no tags. That gives S_FALSE with the pointer cleared, while an
  // unknown name gives kHrItemNotExist.
  EXPECT_EQ(expert()->ListResourceTags(L"empty:x", &tags), S_FALSE);
  EXPECT_EQ(tags, nullptr);
  EXPECT_EQ(host->importExport()->GetSettableTags(L"empty:x", &tags), S_FALSE);
  EXPECT_EQ(expert()->ListResourceTags(L"{00000000-0000-0000-0000-0000000000FF}", &tags), kHrItemNotExist);
}

TEST_F(HalvexAdapter, CreateAndDelete) {
  BSTR text = nullptr;
  IyxSysPropertyBag* created = nullptr;
  EXPECT_EQ(host->createDelete()->CreateResource(hostBag(), &text, &created), S_OK);
  ASSERT_NE(created, nullptr);
  BSTR name = nullptr;
  ASSERT_EQ(created->GetString(kQVTarvoIndexedPropertyExpertResourceName, &name), S_OK);
  // The created bag carries the name "{new}" from the host bag.
  EXPECT_EQ(simhost::takeBStr(name), L"{new}");
  EXPECT_EQ(simhost::takeBStr(text), L"created");
  created->Release();
  // The text pointer of CreateResource may be null.
  EXPECT_EQ(host->createDelete()->CreateResource(hostBag(), nullptr, &created), S_OK);
  created->Release();
  int32_t flag = 0;
  // The mode value 3 is passed through unchanged. Both the flag pointer and the text pointer may
  // be null.
  EXPECT_EQ(host->createDelete()->DeleteResource(kA.c_str(), 3, &flag, nullptr), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(host->createDelete()->DeleteResource(kA.c_str(), 3, nullptr, nullptr), S_OK);
}

TEST_F(HalvexAdapter, ImportHandsOutNamesCountAndText) {
  BSTR text = nullptr;
  IyxSysEnumStringList* names = nullptr;
  int32_t count = 0;
  EXPECT_EQ(host->importExport()->ImportResources(hostBag(), &text, &names, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(simhost::drainNames(names), (Names{L"imported-1", L"imported-2"}));
  names->Release();
  EXPECT_EQ(simhost::takeBStr(text), L"imported");
}

// Until Initialize, the adapter has no expert. Shutdown still answers S_OK, expert methods answer
// E_UNEXPECTED, and setting the sink works.
TEST(HalvexAdapterLifecycle, WithoutAnExpert) {
  TestExpertControl::reset();
  std::unique_ptr<simhost::ExpertHost> host(newHost<TestExpert>());
  EXPECT_EQ(host->expert()->Shutdown(), S_OK);  // without Initialize
  IyxSysEnumStringList* names = nullptr;
  EXPECT_EQ(host->expert()->ListResourceNames(&names), E_UNEXPECTED);
  BSTR text = nullptr;
  EXPECT_EQ(host->expert()->GetDisplayName(&text), E_UNEXPECTED);
  // The texts' out pointer is looked at only once the expert has answered.
  EXPECT_EQ(host->expert()->GetDisplayName(nullptr), E_UNEXPECTED);
  EXPECT_EQ(host->expert()->SetLocale(1), E_UNEXPECTED);
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  EXPECT_EQ(host->plugPlay()->SetNotificationSink(sink), S_OK);  // needs no expert
  EXPECT_EQ(host->expert()->Initialize(), S_OK);
  // A second Initialize replaces the expert rather than adding one, so live stays 1.
  EXPECT_EQ(host->expert()->Initialize(), S_OK);
  EXPECT_EQ(TestExpertControl::live.load(), 1);  // the first one was deleted
  EXPECT_EQ(host->expert()->Shutdown(), S_OK);
  EXPECT_EQ(TestExpertControl::live.load(), 0);
  // Shutdown dropped the adapter's reference to the sink, leaving only the test's.
  EXPECT_EQ(sink->references(), 1u);  // Shutdown cleared the sink
  EXPECT_EQ(host->expert()->GetDisplayName(&text), E_UNEXPECTED);
  EXPECT_EQ(host->expert()->Initialize(), S_OK);  // initialised again
  EXPECT_EQ(host->expert()->GetDisplayName(&text), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"Test Expert");
  // Releasing an adapter that was initialised again deletes that expert too, so live returns to 0.
  host.reset();
  EXPECT_EQ(TestExpertControl::live.load(), 0);
  EXPECT_EQ(sink->Release(), 0u);
}

// Every method that needs the expert answers E_UNEXPECTED while there is none. The
// methods that hand out a bag or a tag enumerator clear those out pointers, so the
// host has nothing stale to free; the others write nothing at all.
TEST(HalvexAdapterLifecycle, WithoutAnExpertOnlyBagAndTagOutParametersAreCleared) {
  TestExpertControl::reset();
  std::unique_ptr<simhost::ExpertHost> host(newHost<TestExpert>());
  IyxSysExpert3* e = host->expert();
  IyxSysExpertCreateDelete* cd = host->createDelete();
  IyxSysExpertImportExport* ie = host->importExport();
  simhost::HostBag* four = simhost::HostBag::create();
  simhost::RecordingCollector* collector = simhost::RecordingCollector::create();
  const uint32_t someTags[] = {kTestVendorTag};
  // These are left uninitialised here. The loop sets each to a sentinel before every row.
  IyxSysPropertyBag* bag;
  IyxSysEnumPropertyTag* tags;
  IyxSysEnumStringList* names;
  BSTR text;
  int32_t flag;
  int32_t count;
  GUID guid;
  // Which out parameters a row passes, and which of them the failed call clears
  // (the rest it leaves as they were).
  enum : unsigned { kBag = 1, kTags = 2, kNames = 4, kText = 8, kFlag = 16, kCount = 32 };
  struct Row {
    const char* what;
    std::function<HRESULT()> call;
    unsigned outs;
    unsigned cleared;
  };
  // Across the rows, a text out parameter is cleared only by calls that also hand out a bag or
  // tags. Flags, counts and name enumerators are never written.
  const Row rows[] = {
      {"GetExpertGuid", [&] { return e->GetExpertGuid(&guid); }, 0, 0},
      {"GetDisplayName", [&] { return e->GetDisplayName(&text); }, kText, 0},
      {"GetVersion", [&] { return e->GetVersion(&text); }, kText, 0},
      {"GetExpertName", [&] { return e->GetExpertName(&text); }, kText, 0},
      {"GetAllPropertyBags", [&] { return e->GetAllPropertyBags(collector); }, 0, 0},
      {"ListResourceNames", [&] { return e->ListResourceNames(&names); }, kNames, 0},
      {"GetPropertyBag", [&] { return e->GetPropertyBag(L"x", &bag); }, kBag, kBag},
      {"RefreshPropertyBag", [&] { return e->RefreshPropertyBag(L"x", 1, someTags, 0, &bag); }, kBag, kBag},
      {"SetLocale", [&] { return e->SetLocale(1031); }, 0, 0},
      {"RenameResource", [&] { return e->RenameResource(L"x", L"y", 0, &flag, &text); }, kFlag | kText, 0},
      {"ValidateResource", [&] { return e->ValidateResource(L"x", four, &tags, &text); }, kTags | kText, kTags | kText},
      {"SaveResource", [&] { return e->SaveResource(L"x", four, &flag); }, kFlag, 0},
      {"ListResourceTags", [&] { return e->ListResourceTags(L"x", &tags); }, kTags, kTags},
      {"ValidateNewResource", [&] { return cd->ValidateNewResource(four, &tags, &text); }, kTags | kText,
       kTags | kText},
      {"CreateResource", [&] { return cd->CreateResource(four, &text, &bag); }, kText | kBag, kText | kBag},
      {"DeleteResource", [&] { return cd->DeleteResource(L"x", 0, &flag, &text); }, kFlag | kText, 0},
      {"GetSettableTags", [&] { return ie->GetSettableTags(L"x", &tags); }, kTags, kTags},
      {"ImportResources", [&] { return ie->ImportResources(four, &text, &names, &count); },
       kText | kNames | kCount, 0},
      {"SaveResourceWithText", [&] { return ie->SaveResourceWithText(L"x", four, &flag, &text); },
       kFlag | kText, 0},
  };
  for (const Row& row : rows) {
    // Reset before each row so one row's clearing cannot hide another's.
    bag = reinterpret_cast<IyxSysPropertyBag*>(0x1);
    tags = reinterpret_cast<IyxSysEnumPropertyTag*>(0x1);
    names = reinterpret_cast<IyxSysEnumStringList*>(0x1);
    text = reinterpret_cast<BSTR>(0x1);
    flag = 7;
    count = 7;
    EXPECT_EQ(row.call(), E_UNEXPECTED) << row.what;
    // Checks only the outs the row passes. A cleared out must hold null or 0; every other out must
    // still hold its sentinel.
    const auto expect = [&](unsigned out, auto value, auto passed, auto clearedValue) {
      if (row.outs & out) {
        EXPECT_EQ(value, (row.cleared & out) ? clearedValue : passed) << row.what << " out " << out;
      }
    };
    expect(kBag, bag, reinterpret_cast<IyxSysPropertyBag*>(0x1), static_cast<IyxSysPropertyBag*>(nullptr));
    expect(kTags, tags, reinterpret_cast<IyxSysEnumPropertyTag*>(0x1),
           static_cast<IyxSysEnumPropertyTag*>(nullptr));
    expect(kNames, names, reinterpret_cast<IyxSysEnumStringList*>(0x1),
           static_cast<IyxSysEnumStringList*>(nullptr));
    expect(kText, text, reinterpret_cast<BSTR>(0x1), static_cast<BSTR>(nullptr));
    expect(kFlag, flag, 7, 0);
    expect(kCount, count, 7, 0);
  }
  // Without an expert, GetAllPropertyBags gives the collector nothing.
  EXPECT_TRUE(collector->bags().empty());
  EXPECT_EQ(collector->Release(), 0u);
  // The adapter kept no reference to the bag, so the test's Release returns 0.
  EXPECT_EQ(four->Release(), 0u);
}

TEST(HalvexAdapterLifecycle, AFailedInitializeKeepsTheOldExpert) {
  TestExpertControl::reset();
  std::unique_ptr<simhost::ExpertHost> host(newHost<TestExpert>());
  EXPECT_EQ(host->expert()->Initialize(), S_OK);
  // One more failure makes the next expert construction fail. Initialize answers E_FAIL, yet the
  // earlier expert stays in place and SetLocale still answers S_OK.
  TestExpertControl::failuresLeft = 1;
  EXPECT_EQ(host->expert()->Initialize(), E_FAIL);
  EXPECT_EQ(host->expert()->SetLocale(1), S_OK);
  host.reset();
  EXPECT_EQ(TestExpertControl::live.load(), 0);
}

// The last Release without Shutdown clears the sink before the expert goes, so
// nothing reaches the host from an adapter being destroyed.
TEST(HalvexAdapterLifecycle, LastReleaseWithoutShutdownNotifiesNothing) {
  // Runs once without and once with Shutdown. In both runs, the farewell notice from
  // FarewellExpert's destructor must not reach the sink.
  for (bool viaShutdown : {false, true}) {
    TestExpertControl::reset();
    std::unique_ptr<simhost::ExpertHost> host(newHost<FarewellExpert>());
    simhost::RecordingSink* sink = simhost::RecordingSink::create();
    ASSERT_EQ(host->expert()->Initialize(), S_OK);
    ASSERT_EQ(host->plugPlay()->SetNotificationSink(sink), S_OK);
    if (viaShutdown) {
      EXPECT_EQ(host->expert()->Shutdown(), S_OK);
    }
    host.reset();
    EXPECT_EQ(sink->count(), 0u) << viaShutdown;
    EXPECT_EQ(sink->Release(), 0u);
  }
}

// Over the retry wrapper, as the cable library creates it.
using RetryHostExpert = RetryExpert<TestExpert, TestExpertInfo>;

TEST(HalvexAdapterRetry, PlaceholderAnswersThenTheRetryThreadAnnouncesTheRealResources) {
  TestExpertControl::reset();
  TestExpertControl::setNames({kA});
  // One failure makes the RetryExpert constructor's single attempt fail. The placeholder then
  // answers, and the retry thread starts.
  TestExpertControl::failuresLeft = 1;
  std::unique_ptr<simhost::ExpertHost> host(newHost<RetryHostExpert>());
  simhost::RecordingSink* sink = simhost::RecordingSink::create();
  ASSERT_EQ(host->plugPlay()->SetNotificationSink(sink), S_OK);
  ASSERT_EQ(host->expert()->Initialize(), S_OK);
  // The placeholder: the real identity, no resources, no creation.
  BSTR text = nullptr;
  // The placeholder already answers with the real expert's display name.
  EXPECT_EQ(host->expert()->GetDisplayName(&text), S_OK);
  EXPECT_EQ(simhost::takeBStr(text), L"Test Expert");
  HRESULT hr = S_OK;
  // This listing sets the wrapper's names-requested flag. That is what makes install announce the
  // real names later.
  EXPECT_TRUE(host->listNames(&hr).empty());
  EXPECT_EQ(hr, S_FALSE);
  IyxSysPropertyBag* bag = nullptr;
  EXPECT_EQ(host->expert()->GetPropertyBag(kA.c_str(), &bag), kHrItemNotExist);
  simhost::HostBag* newBag = simhost::HostBag::create();
  // The placeholder offers no creation and answers E_NOTIMPL.
  EXPECT_EQ(host->createDelete()->CreateResource(newBag, &text, &bag), E_NOTIMPL);
  // Import is not offered either; nothing is written to its out pointers.
  IyxSysEnumStringList* imported = reinterpret_cast<IyxSysEnumStringList*>(0x1);
  int32_t count = 7;
  text = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(host->importExport()->ImportResources(newBag, &text, &imported, &count), E_NOTIMPL);
  EXPECT_EQ(text, reinterpret_cast<BSTR>(0x1));
  EXPECT_EQ(imported, reinterpret_cast<IyxSysEnumStringList*>(0x1));
  EXPECT_EQ(count, 7);
  // The wrapper stores the locale and install replays it on the real expert, so locales() later
  // holds 1036 exactly once.
  EXPECT_EQ(host->expert()->SetLocale(1036), S_OK);
  // The retry thread attempts only after a full one-second wait. The fifteen-second bound leaves
  // room for that.
  ASSERT_TRUE(sink->waitForCount(1, 15s));
  const simhost::Delivery got = sink->deliveries()[0];
  EXPECT_EQ(got.kind, kYxSysChangeAdded);
  EXPECT_EQ(got.names, Names{kA});
  // The added-kind notice comes from the retry thread itself, through the synchronous handler, and
  // names the adapter's identity as the expert.
  EXPECT_EQ(got.threadName, "qvckovau");
  EXPECT_EQ(got.expert, host->unknown());
  EXPECT_EQ(TestExpertControl::locales(), std::vector<int>{1036});
  EXPECT_EQ(host->listNames(), Names{kA});
  EXPECT_EQ(host->expert()->Shutdown(), S_OK);
  host.reset();
  newBag->Release();
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(TestExpertControl::live.load(), 0);
}

TEST(HalvexAdapterRetry, ShutdownWhileRetryingReturnsWithoutAnotherAttempt) {
  TestExpertControl::reset();
  // A thousand failures keep every construction failing, so the thread stays in its
  // wait-then-attempt loop.
  TestExpertControl::failuresLeft = 1000;
  std::unique_ptr<simhost::ExpertHost> host(newHost<RetryHostExpert>());
  ASSERT_EQ(host->expert()->Initialize(), S_OK);
  // Waits until the retry thread exists before shutting down.
  EXPECT_TRUE(simhost::ThreadProbe::waitForCount("qvckovau", 1, 10s));
  // Deleting the wrapper signals the stop event, which ends the thread's wait at once, and then
  // joins the thread. So Shutdown returns with no thread left.
  EXPECT_EQ(host->expert()->Shutdown(), S_OK);
  EXPECT_EQ(simhost::ThreadProbe::count("qvckovau"), 0);
  // Only the constructor's attempt is recorded. The stop arrived within the thread's first
  // one-second wait, before its own attempt.
  EXPECT_EQ(TestExpertControl::attempts().size(), 1u);
}

// Notifications from worker threads, through the adapter's synchronous handler.
class HalvexAdapterWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    TestExpertControl::reset();
    TestExpertControl::setNames({kA, kB});
    host.reset(newHost<QueueingExpert>());
    sink = simhost::RecordingSink::create();
    ASSERT_EQ(host->expert()->Initialize(), S_OK);
    ASSERT_EQ(host->plugPlay()->SetNotificationSink(sink), S_OK);
  }
  void TearDown() override {
    // The gate is opened first so that a delivery a test left held cannot block the workers from
    // joining while the host is destroyed.
    sink->openGate();
    host.reset();
    EXPECT_EQ(sink->Release(), 0u);
    // The worker name's first fifteen characters. A count of zero means both workers ended.
    EXPECT_EQ(simhost::ThreadProbe::count("qvckovau::Worke"), 0);
  }
  HRESULT refresh(const std::wstring& name) {
    const uint32_t none = 0;
    IyxSysPropertyBag* bag = nullptr;
    // A zero count with a non-null dummy array, as the tag rules require. Any bag handed out is
    // released here.
    const HRESULT hr = host->expert()->RefreshPropertyBag(name.c_str(), 0, &none, 0, &bag);
    if (bag != nullptr) bag->Release();
    return hr;
  }
  std::unique_ptr<simhost::ExpertHost> host;
  simhost::RecordingSink* sink = nullptr;
};

TEST_F(HalvexAdapterWorkers, DeliveredOnWorkersNeverOnTheCallingThread) {
  // A closed gate makes the sink hold the next delivery. refresh returning S_OK while it is held
  // shows the delivery is not on the calling thread.
  sink->closeGate();
  EXPECT_EQ(refresh(kA), S_OK);  // returns while the sink holds the delivery
  ASSERT_TRUE(sink->waitUntilHeld(10s));
  sink->openGate();
  ASSERT_TRUE(sink->waitForCount(1, 10s));
  const simhost::Delivery got = sink->deliveries()[0];
  EXPECT_EQ(got.kind, kYxSysChangeChanged);
  EXPECT_EQ(got.names, Names{kA});
  EXPECT_EQ(got.threadName, "qvckovau::Worke");
  EXPECT_EQ(got.expert, host->unknown());
}

// Four threads each refresh 25 times, giving 4 × 25 = 100 notices. Threads 0 and 2 use kA, so 2 ×
// 25 = 50 deliveries name kA.
TEST_F(HalvexAdapterWorkers, ConcurrentCallersDeliveriesNeverOverlap) {
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(refresh(t % 2 == 0 ? kA : kB), S_OK);
        EXPECT_EQ(host->listNames().size(), 2u);
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  ASSERT_TRUE(sink->waitForCount(100, 20s));
  // There are two workers, yet no two deliveries may be inside the sink at once.
  EXPECT_FALSE(sink->overlapped());
  int a = 0;
  for (const simhost::Delivery& d : sink->deliveries()) a += d.names == Names{kA} ? 1 : 0;
  EXPECT_EQ(a, 50);
}

// Holds one delivery, queues a second, then shuts down on another thread. Shutdown still pending
// after 100 ms shows it waits for the held delivery.
TEST_F(HalvexAdapterWorkers, ShutdownWaitsForARunningDeliveryAndDropsTheRest) {
  sink->closeGate();
  EXPECT_EQ(refresh(kA), S_OK);
  ASSERT_TRUE(sink->waitUntilHeld(10s));
  EXPECT_EQ(refresh(kB), S_OK);  // queued behind, or held by the other worker
  auto shutdown = std::async(std::launch::async, [this] { return host->expert()->Shutdown(); });
  EXPECT_EQ(shutdown.wait_for(100ms), std::future_status::timeout);
  sink->openGate();
  ASSERT_EQ(shutdown.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(shutdown.get(), S_OK);
  // The held delivery completed; anything that had not started when the sink was
  // cleared was dropped; the workers are gone.
  EXPECT_GE(sink->count(), 1u);
  // The count is 1 or 2, depending on whether the second delivery had begun before the sink was
  // cleared.
  EXPECT_LE(sink->count(), 2u);
  EXPECT_EQ(simhost::ThreadProbe::count("qvckovau::Worke"), 0);
  // Shutdown cleared the sink, leaving only the test's reference.
  EXPECT_EQ(sink->references(), 1u);
}

}  // namespace
}  // namespace halvex
