// The item UI's list answers: child records collected from further item UIs,
// value lists, attributes and their enumerator, unbinding, the command query.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

// A further item UI that answers child records and counts what it is asked.
class ChildSource : public TestItem {
 public:
  // Records this source hands back, copied out on each call.
  std::vector<CQVIM> children;
  // The flags of the last GetChildRecords call, so a test can see what the caller passed on.
  std::uint32_t askedFlags = 0;
  // Answers a CoTaskMemAlloc array the caller owns, one copied record per child; with no children
  // it answers S_FALSE with a zero count and a null array.
  HRESULT STDMETHODCALLTYPE GetChildRecords(std::uint32_t flags, ULONG* count, CQVIM** records) override {
    askedFlags = flags;
    *count = static_cast<ULONG>(children.size());
    *records = nullptr;
    if (children.empty()) return S_FALSE;
    *records = static_cast<CQVIM*>(CoTaskMemAlloc(children.size() * sizeof(CQVIM)));
    for (std::size_t i = 0; i < children.size(); ++i) CQVIM::CopyOut(children[i], &(*records)[i]);
    return S_OK;
  }
};

// Its value list echoes the value asked for first, then 2 and 3, so a test can see that the value
// reached the override.
class ValueItem : public TestItem {
 public:
  HRESULT FillValueList(UINT_PTR value, std::vector<std::uint32_t>& values) override {
    values = {static_cast<std::uint32_t>(value), 2, 3};
    return S_OK;
  }
  std::vector<IyxItemUIAttribute*> attributes;
  // Hands out the attributes the test placed in `attributes`, in that order.
  void FillAttributes(std::vector<CqvComPtr<IyxItemUIAttribute>>& out) override {
    for (IyxItemUIAttribute* a : attributes) out.push_back(CqvComPtr<IyxItemUIAttribute>(a));
  }
};

// An attribute object; `answers` decides whether it answers its identifier.
class TestAttribute : public IyxItemUIAttribute, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  // IUnknown is answered from the map directly, but the attribute interface goes through answer(),
  // so an instance can refuse it.
  QV_BEGIN_COM_MAP(TestAttribute)
  QV_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IyxItemUIAttribute)
  QV_COM_INTERFACE_ENTRY_FUNC(IID_IyxItemUIAttribute, 0, &TestAttribute::answer)
  QV_END_COM_MAP()
  bool answers = true;
  // Refuses with E_NOINTERFACE when `answers` is false; otherwise returns itself with one added
  // reference, as a successful query must.
  static HRESULT answer(void* object, REFIID, void** out, std::uintptr_t) {
    auto* self = static_cast<TestAttribute*>(object);
    if (!self->answers) return E_NOINTERFACE;
    *out = static_cast<IyxItemUIAttribute*>(self);
    static_cast<IyxItemUIAttribute*>(self)->AddRef();
    return S_OK;
  }
  // Returns the object holding one reference, which the caller releases.
  static TestAttribute* Create(bool answers) {
    CQVComObject<TestAttribute>* a = nullptr;
    CQVComObject<TestAttribute>::CreateInstance(&a);
    a->AddRef();
    a->answers = answers;
    return a;
  }
};

// Records what the item passes to UnbindItemUI so a test can check it arrived unchanged.
class UnbindingProvider : public TestProvider {
 public:
  void* unboundInfo = nullptr;
  UINT_PTR unboundA = 0;
  HRESULT UnbindItemUI(void* info, UINT_PTR a, UINT_PTR) override {
    unboundInfo = info;
    unboundA = a;
    return S_OK;
  }
};

class ItemLists : public UiTest {};

TEST_F(ItemLists, ChildRecordsFromEveryFurtherItemUI) {
  auto* item = newItem();
  auto* first = newItem<ChildSource>();
  auto* second = newItem<ChildSource>();
  CQVIM a;
  a.identity = makeGuid(1);
  a.name = SysAllocString(L"pxi");
  CQVIM b;
  b.identity = makeGuid(2);
  first->children = {a};
  second->children = {a, b};
  item->ItemRouter().Add(static_cast<IyxItemUI5*>(first));
  item->ItemRouter().Add(static_cast<IyxItemUI5*>(second));
  ULONG count = 0;
  CQVIM* records = nullptr;
  // Slot 7 with flags 1 gathers from both further item UIs in router order: the first's one
  // record, then the second's two, 1 + 2 = 3.
  ASSERT_EQ((callSlot<HRESULT, std::uint32_t, ULONG*, CQVIM**>(static_cast<IyxItemUI5*>(item), 7, 1u, &count,
                                                                &records)),
            S_OK);
  // Each source is asked with the caller's flags plus kYxBuildDelegated.
  EXPECT_EQ(first->askedFlags, 1u | kYxBuildDelegated);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(textOf(records[0].name), L"pxi");
  EXPECT_TRUE(records[2].identity == makeGuid(2));
  // The caller owns each record's contents and the array, so it clears every record before freeing
  // the array.
  for (ULONG i = 0; i < count; ++i) records[i].Clear();
  CoTaskMemFree(records);
  // A failure to grow the array frees everything collected so far.
  win32sim::failTaskMemAlloc(1, 3);
  // After the failed growth the answer has a zero count and a null array.
  EXPECT_EQ(item->GetChildRecords(0, &count, &records), E_OUTOFMEMORY);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(count, 0u);
  static_cast<IyxItemUI5*>(first)->Release();
  static_cast<IyxItemUI5*>(second)->Release();
  static_cast<IyxItemUI5*>(item)->Release();
  auto* lonely = newItem();
  // An item with no further item UIs has nothing to collect and answers S_FALSE.
  EXPECT_EQ(lonely->GetChildRecords(0, &count, &records), S_FALSE);
  static_cast<IyxItemUI5*>(lonely)->Release();
}

TEST_F(ItemLists, ValueListsAndAttributes) {
  auto* item = newItem<ValueItem>();
  std::uint32_t* values = nullptr;
  ULONG count = 0;
  // Slot 29 with the value 7 answers three values as a task-memory array the caller frees; the
  // first is the 7 passed in.
  ASSERT_EQ((callSlot<HRESULT, UINT_PTR, std::uint32_t**, ULONG*>(static_cast<IyxItemUI5*>(item), 29, 7, &values,
                                                                  &count)),
            S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(values[0], 7u);
  CoTaskMemFree(values);
  // The non-null starting value shows the output is cleared when no attributes exist and the
  // answer is S_FALSE.
  IyxEnumItemUIAttributes* attributes = reinterpret_cast<IyxEnumItemUIAttributes*>(1);
  EXPECT_EQ(item->EnumAttributes(&attributes), S_FALSE);
  EXPECT_EQ(attributes, nullptr);
  // Attributes: one that answers the attribute interface, one that does not.
  TestAttribute* answering = TestAttribute::Create(true);
  TestAttribute* silent = TestAttribute::Create(false);
  item->attributes = {answering, silent};
  // The test drops its own references right after the enumerator is made, so the entries fetched
  // below stay alive only through the enumerator.
  ASSERT_EQ((callSlot<HRESULT, IyxEnumItemUIAttributes**>(static_cast<IyxItemUI5*>(item), 41, &attributes)), S_OK);
  static_cast<IyxItemUIAttribute*>(answering)->Release();
  static_cast<IyxItemUIAttribute*>(silent)->Release();
  IyxItemUIAttribute* got[3] = {};
  ULONG fetched = 0;
  // Asking for three with two entries held answers S_FALSE and fetched 2; the second is null
  // because that attribute's query for the interface fails.
  EXPECT_EQ(attributes->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], static_cast<IyxItemUIAttribute*>(answering));
  EXPECT_EQ(got[1], nullptr);  // does not answer {AF025DC3}
  got[0]->Release();
  EXPECT_EQ(attributes->Reset(), S_OK);
  // Skipping past the two entries answers S_FALSE.
  EXPECT_EQ(attributes->Skip(3), S_FALSE);
  IyxEnumItemUIAttributes* clone = nullptr;
  ASSERT_EQ(attributes->Clone(&clone), S_OK);
  attributes->Release();  // the clone keeps the vector through its source
  EXPECT_EQ(clone->Reset(), S_OK);
  // Skipping exactly the two entries succeeds.
  EXPECT_EQ(clone->Skip(2), S_OK);
  clone->Release();
  static_cast<IyxItemUI5*>(item)->Release();
}

TEST_F(ItemLists, UnbindGoesToTheProviderWithTheItemInfo) {
  CQVComObject<UnbindingProvider>* provider = nullptr;
  CQVComObject<UnbindingProvider>::CreateInstance(&provider);
  provider->AddRef();
  auto* item = newItem();
  int info = 0;
  // The item info pointer set here is what UnbindItemUI should receive.
  item->SetItemInfo(&info);
  item->Initialize(nullptr, nullptr, nullptr, nullptr, provider);
  void* unbindable = nullptr;
  ASSERT_EQ(item->QueryInterface(IID_IyxUnBindable, &unbindable), S_OK);
  // Slot 3 is the first method after IUnknown; the provider gets the item info and the first
  // argument, 5.
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR, UINT_PTR>(unbindable, 3, 5, 6)), S_OK);
  EXPECT_EQ(provider->unboundInfo, &info);
  EXPECT_EQ(provider->unboundA, 5u);
  static_cast<IUnknown*>(unbindable)->Release();
  static_cast<IyxItemUI5*>(item)->Release();
  static_cast<IyxProvider5*>(provider)->Release();
}

TEST_F(ItemLists, AQueryTheHookHandledIsNotPassedOn) {
  class QueryItem : public TestItem {
   public:
    // Replaces the item's command with one whose QueryCommand hook answers S_OK, so the query
    // counts as handled by the item.
    class HandlingCommand : public CyxCommand {
     public:
      using CyxCommand::CyxCommand;
      HRESULT QueryCommand(void*) override { return S_OK; }
    };
    HandlingCommand command{this};
    // UseCommand runs in the constructor, before any call can reach the item.
    QueryItem() { UseCommand(&command); }
  };
  auto* item = newItem<QueryItem>();
  auto* delegate = newItem();
  item->Command()->Router().Add(delegate->Command());
  // With the hook handling the query, slot 22 answers S_FALSE even though a delegate sits in the
  // router.
  EXPECT_EQ((callSlot<HRESULT, void*>(static_cast<IyxItemUI5*>(item), 22, nullptr)), S_FALSE);
  static_cast<IyxItemUI5*>(delegate)->Release();
  static_cast<IyxItemUI5*>(item)->Release();
}

TEST_F(ItemLists, HelpOfKindThreeWithoutAModulePathFails) {
  auto* item = newItem();
  // A nonzero help id with an empty text: help kind 3 then needs a module path, none is set here,
  // so it fails and leaves the text null.
  item->setHelp(5, L"");
  BSTR text = nullptr;
  std::uint32_t id = 0;
  EXPECT_EQ(item->GetHelp(3, &text, &id), E_FAIL);
  EXPECT_EQ(text, nullptr);
  static_cast<IyxItemUI5*>(item)->Release();
}

}  // namespace
}  // namespace uitest
