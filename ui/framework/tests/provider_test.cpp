// The provider base as the explorer drives it: raw slots, initialisation and
// termination, the current provider and the registry, the list returns.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

class Provider : public UiTest {};

// COM identity rule: every interface listed here must answer IID_IUnknown with the very pointer
// obtained first, so the host can compare providers by identity whichever interface it holds.
TEST_F(Provider, AnswersItsIdentifiersWithOneIdentity) {
  auto* provider = newProvider();
  IUnknown* unknown = nullptr;
  // Reference point for the identity checks; the reference this query takes is given back after
  // the loop.
  ASSERT_EQ(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  for (const IID* iid : {&IID_IyxProvider, &IID_IyxProvider2, &IID_IyxProvider3, &IID_IyxProvider4,
                         &IID_IyxProvider5, &IID_IyxQuestionableProvider, &IID_IyxObjectDeleter, &IID_IyxReportable,
                         &IID_IyxTechSupport, &IID_IyxBatchPopupMenu, &IID_IyxBatchMenu, &IID_IyxBatchToolbar,
                         &IID_IyxBatchCommand}) {
    IUnknown* answered = nullptr;
    // ASSERT ends the test at the first interface not answered, before answered is used below.
    ASSERT_EQ(provider->QueryInterface(*iid, reinterpret_cast<void**>(&answered)), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(answered->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, unknown);
    // Both references taken in this pass are released, so the count is back to its starting value
    // when the loop ends.
    identity->Release();
    answered->Release();
  }
  unknown->Release();
  // Gives back the reference newProvider handed out, which ends the provider.
  providerInterface(provider)->Release();
}

// Slots are called by vtable index as the host calls them, bypassing the C++ declarations; indexes
// start at 3 because 0 to 2 are the IUnknown methods.
TEST_F(Provider, RawSlotsTheHostCalls) {
  auto* provider = newProvider();
  provider->classes = {makeGuid(1), makeGuid(2)};
  StoredGraph& graph = newGraph();
  explorersim::Explorer& host = newExplorer(&graph);
  void* p = providerInterface(provider);
  // Slot 3 has the argument shape of Initialize in the next test: host services, two zeros, host
  // object.
  EXPECT_EQ((callSlot<HRESULT, IUnknown*, std::uint32_t, std::uint32_t, IUnknown*>(p, 3, host.services(), 0u, 0u,
                                                                                   host.hostObject())),
            S_OK);
  // A value written through slot 6 is read back through slot 5 (0x55 in, 0x55 out), so the two
  // slots share one stored number.
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t>(p, 6, 0x55u)), S_OK);
  std::uint32_t shared = 0;
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t*>(p, 5, &shared)), S_OK);
  EXPECT_EQ(shared, 0x55u);
  // Slot 7 answers E_NOTIMPL for these arguments.
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t, std::uint32_t, std::uint32_t>(p, 7, 1u, 2u, 3u)), E_NOTIMPL);
  // Starting at 7 shows that slot 9 really writes its output (0) rather than leaving it.
  std::uint32_t out9 = 7;
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR, std::uint32_t*>(p, 9, 0, &out9)), S_OK);
  EXPECT_EQ(out9, 0u);
  GUID* classes = nullptr;
  ULONG count = 0;
  // Slot 10 returns a CoTaskMem copy of provider->classes set above; the caller owns it and frees
  // it with CoTaskMemFree.
  EXPECT_EQ((callSlot<HRESULT, GUID**, ULONG*>(p, 10, &classes, &count)), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_TRUE(classes[1] == makeGuid(2));
  CoTaskMemFree(classes);
  YX_PROVIDER_INFO info;
  // hostGuid is filled by the caller and must come back unchanged, while slot 11 fills the rest:
  // version 7, flags 0, the provider GUID, and 1 in both values.
  info.hostGuid = makeGuid(77);
  EXPECT_EQ((callSlot<HRESULT, YX_PROVIDER_INFO*>(p, 11, &info)), S_OK);
  EXPECT_EQ(info.version, 7u);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_TRUE(info.provider == kProviderGuid);
  EXPECT_TRUE(info.hostGuid == makeGuid(77));
  EXPECT_EQ(info.value1, 1u);
  EXPECT_EQ(info.value2, 1u);
  // Both outputs start at 5 and are expected to be reset by slot 12, so their sum is 0.
  std::uint32_t a = 5, b = 5;
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t*, std::uint32_t*, UINT_PTR>(p, 12, &a, &b, 0)), S_OK);
  EXPECT_EQ(a + b, 0u);
  EXPECT_EQ((callSlot<HRESULT, IUnknown*>(p, 15, host.extraHost())), S_OK);
  BSTR name = nullptr;
  // Slot 16 fails with E_FAIL for kItemClass; name is reused later as the out argument of the
  // reportable interface.
  EXPECT_EQ((callSlot<HRESULT, const GUID*, BSTR*>(p, 16, &kItemClass, &name)), E_FAIL);
  EXPECT_EQ((callSlot<HRESULT>(p, 19)), E_NOTIMPL);
  IUnknown* extension = nullptr;
  // Slots 21 and 22 each hand out a reference the caller must release.
  EXPECT_EQ((callSlot<HRESULT, IUnknown**>(p, 21, &extension)), S_OK);
  ASSERT_NE(extension, nullptr);
  extension->Release();
  IyxHostServices* services = nullptr;
  EXPECT_EQ((callSlot<HRESULT, IyxHostServices**>(p, 22, &services)), S_OK);
  EXPECT_NE(services, nullptr);
  services->Release();
  // Slot 23 has slot 10's shape, and its array is freed the same way although its count is not
  // checked.
  EXPECT_EQ((callSlot<HRESULT, GUID**, ULONG*>(p, 23, &classes, &count)), S_OK);
  CoTaskMemFree(classes);
  // Slot 24 and then slot 4 both succeed with no arguments; slot 4 comes last among the provider's
  // own slots.
  EXPECT_EQ((callSlot<HRESULT>(p, 24)), S_OK);
  EXPECT_EQ((callSlot<HRESULT>(p, 4)), S_OK);
  // Sub-interfaces.
  void* deleter = nullptr;
  // Each sub-interface counts its own slots from 3 and is released through IUnknown once its calls
  // are done.
  provider->QueryInterface(IID_IyxObjectDeleter, &deleter);
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR, UINT_PTR, UINT_PTR>(deleter, 3, 0, 0, 0)), S_OK);
  // With all-zero arguments the deleter answers S_OK at slot 3 and S_FALSE at slot 4.
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR, UINT_PTR, UINT_PTR>(deleter, 4, 0, 0, 0)), S_FALSE);
  static_cast<IUnknown*>(deleter)->Release();
  void* report = nullptr;
  provider->QueryInterface(IID_IyxReportable, &report);
  EXPECT_EQ((callSlot<HRESULT, BSTR*>(report, 4, &name)), E_NOTIMPL);
  static_cast<IUnknown*>(report)->Release();
  void* batch = nullptr;
  provider->QueryInterface(IID_IyxBatchToolbar, &batch);
  // A null IUnknown argument makes the toolbar's slot 3 return E_POINTER.
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t, IUnknown*, std::uint32_t>(batch, 3, 0u, nullptr, 0u)), E_POINTER);
  EXPECT_EQ((callSlot<HRESULT>(batch, 4)), E_NOTIMPL);
  static_cast<IUnknown*>(batch)->Release();
  void* command = nullptr;
  provider->QueryInterface(IID_IyxBatchCommand, &command);
  // Snapshot of the simulator's module-state entry counter, so the switch made by the command call
  // can be counted.
  long entries = win32sim::moduleStateEntries();
  // A default command key gives S_FALSE, yet exactly one module-state entry happens on the way.
  EXPECT_EQ((callSlot<HRESULT, yxCommandKey, UINT_PTR>(command, 3, yxCommandKey{}, 0)), S_FALSE);
  EXPECT_EQ(win32sim::moduleStateEntries(), entries + 1);  // switched for the provider's hook
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR, UINT_PTR>(command, 6, 0, 0)), S_FALSE);
  static_cast<IUnknown*>(command)->Release();
  providerInterface(provider)->Release();
}

TEST_F(Provider, InitializeNeedsHostAndServicesAndTerminateLetsGoOfThem) {
  auto* provider = newProvider();
  // The explorer is built without storage.
  explorersim::Explorer& host = newExplorer(static_cast<IyxsStorage*>(nullptr));
  IyxProvider5* p = providerInterface(provider);
  EXPECT_EQ(p->Initialize(nullptr, 0, 0, host.hostObject()), E_POINTER);
  EXPECT_EQ(p->Initialize(host.services(), 0, 0, nullptr), E_POINTER);
  // Neither E_POINTER call keeps a host object.
  EXPECT_EQ(provider->GetHostObject(), nullptr);
  // A host object that does not answer IyxHostObject: S_OK, no host object.
  EXPECT_EQ(p->Initialize(host.services(), 0, 0, host.extraHost()), S_OK);
  // That pointer still gives S_OK, but the static current host object stays null.
  EXPECT_EQ(CyxProvider::GetCurrentHostObject(), nullptr);
  EXPECT_EQ(p->Initialize(host.services(), 0, 0, host.hostObject()), S_OK);
  // Once a pointer that answers IyxHostObject is passed, the current host object is set.
  EXPECT_NE(CyxProvider::GetCurrentHostObject(), nullptr);
  EXPECT_EQ(p->SetExtraHostInterface(host.extraHost()), S_OK);
  EXPECT_EQ(p->SetExtraHostInterface(host.services()), S_OK);  // the first one stays
  EXPECT_EQ(provider->GetExtraHostInterface(), host.extraHost());
  EXPECT_EQ(p->Terminate(), S_OK);
  EXPECT_EQ(provider->GetHostObject(), nullptr);
  EXPECT_EQ(provider->GetExtraHostInterface(), nullptr);
  // The services may be gone after Terminate: nothing hands them out or uses them.
  EXPECT_EQ(provider->GetHostServices(), nullptr);
  // The out pointer starts at a nonzero value, so the S_OK call is seen to write nullptr after
  // Terminate.
  IyxHostServices* services = reinterpret_cast<IyxHostServices*>(1);
  EXPECT_EQ(p->QueryHostServices(&services), S_OK);
  EXPECT_EQ(services, nullptr);
  CQVIM record;
  EXPECT_EQ(provider->FindItemUI(&record), nullptr);
  // The explorer counts calls by name; no "services.35" call shows FindItemUI stopped before
  // reaching the services.
  EXPECT_EQ(host.count("services.35"), 0);
  p->Release();
}

TEST_F(Provider, CurrentProviderAndRegistry) {
  // A: the shared provider; B: a separate instance; C: the next shared one.
  auto* a = newProvider();
  // FindProvider(nullptr) returns the current provider, which is A as soon as A is created.
  EXPECT_EQ(CyxProvider::FindProvider(nullptr), a);
  auto* b = newProvider();
  {
    // RegisterInstance runs with the global lock held for the call.
    Brisklet::CqvCS& lock = CyxProvider::GlobalLock();
    lock.lock(-1);
    b->RegisterInstance();
    lock.unlock();
  }
  // Registering B clears the current provider, so a null lookup finds nothing.
  EXPECT_EQ(CyxProvider::FindProvider(nullptr), nullptr);
  auto* c = newProvider();
  // Creating C makes it current.
  EXPECT_EQ(CyxProvider::FindProvider(nullptr), c);
  // The displaced shared provider's last release leaves C current.
  providerInterface(a)->Release();
  EXPECT_EQ(CyxProvider::FindProvider(nullptr), c);
  // A registered instance released to 0 leaves the current provider and the registry.
  CQVIM record;
  record.identity = makeGuid(5);
  // With identity 5 entered into the registered B, a lookup by that record finds B.
  b->EnterItem(record, nullptr);
  EXPECT_EQ(CyxProvider::FindProvider(&record), b);
  c->EnterItem(record, nullptr);  // the shared provider is not in the registry
  // Releasing B's last reference takes it out of the registry, so the record lookup below gives
  // null, while C stays current.
  providerInterface(b)->Release();
  EXPECT_EQ(CyxProvider::FindProvider(nullptr), c);
  EXPECT_EQ(CyxProvider::FindProvider(&record), nullptr);
  providerInterface(c)->Release();
  // After C's last release, no provider is current.
  EXPECT_EQ(CyxProvider::FindProvider(nullptr), nullptr);
}

TEST_F(Provider, ListReturns) {
  auto* provider = newProvider();
  IyxProvider5* p = providerInterface(provider);
  // Starting values show that an empty class list gives S_FALSE and a count of 0 but leaves the
  // array pointer as it was.
  GUID* classes = reinterpret_cast<GUID*>(1);
  ULONG count = 9;
  EXPECT_EQ(p->GetItemClasses(&classes, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(classes, reinterpret_cast<GUID*>(1));  // untouched
  YX_ITEM_TYPE* types = nullptr;
  EXPECT_EQ(p->GetItemTypes(&types, &count), S_FALSE);
  EXPECT_EQ(types, nullptr);
  // Each entry holds a name, a GUID and further classes; "Bare" has none, so its classes pointer
  // comes back null, not as an empty allocation.
  provider->types = {{L"Cable", makeGuid(1), {makeGuid(2), makeGuid(3)}}, {L"Bare", makeGuid(4), {}}};
  ASSERT_EQ(p->GetItemTypes(&types, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(textOf(types[0].name), L"Cable");
  EXPECT_EQ(types[0].classCount, 2u);
  EXPECT_TRUE(types[0].classes[1] == makeGuid(3));
  EXPECT_EQ(types[1].classes, nullptr);
  // The caller owns the result: each name is a BSTR for SysFreeString, and each class array and
  // the outer array are CoTaskMem blocks.
  for (ULONG i = 0; i < count; ++i) {
    SysFreeString(types[i].name);
    CoTaskMemFree(types[i].classes);
  }
  CoTaskMemFree(types);
  p->Release();
}

TEST_F(Provider, AFailedItemTypeListHandsOutNothing) {
  auto* provider = newProvider();
  provider->types = {{L"A", makeGuid(1), {makeGuid(2)}}, {L"B", makeGuid(3), {makeGuid(4)}}};
  // The array and the first type's classes are allocated, the second type's not.
  win32sim::failTaskMemAlloc(1, 2);
  // Starting values show the failure resets both outputs, types to null and count to 0.
  YX_ITEM_TYPE* types = reinterpret_cast<YX_ITEM_TYPE*>(1);
  ULONG count = 9;
  EXPECT_EQ(providerInterface(provider)->GetItemTypes(&types, &count), E_OUTOFMEMORY);
  EXPECT_EQ(types, nullptr);
  EXPECT_EQ(count, 0u);
  // No CoTaskMem block remains live, so the blocks allocated before the failure were freed again.
  EXPECT_EQ(win32sim::liveTaskMemBlocks(), 0);
  providerInterface(provider)->Release();
}

TEST_F(Provider, QuestionableItems) {
  auto* provider = newProvider();
  IyxQuestionableProvider* q = nullptr;
  ASSERT_EQ(provider->QueryInterface(IID_IyxQuestionableProvider, reinterpret_cast<void**>(&q)), S_OK);
  // Both outputs start non-null; the empty S_FALSE return sets them to null, unlike
  // GetItemClasses, which leaves its pointer.
  GUID* guids = reinterpret_cast<GUID*>(1);
  std::uint32_t* values = reinterpret_cast<std::uint32_t*>(1);
  ULONG count = 9;
  EXPECT_EQ(q->GetQuestionableItems(&guids, &values, &count), S_FALSE);
  EXPECT_EQ(guids, nullptr);
  EXPECT_EQ(values, nullptr);
  provider->questionableGuids = {makeGuid(1)};
  EXPECT_EQ(q->GetQuestionableItems(&guids, &values, &count), E_FAIL);  // lengths differ
  provider->questionableValues = {42};
  // One GUID and one value make the lengths match, so both arrays are returned and each must be
  // freed by the caller.
  ASSERT_EQ(q->GetQuestionableItems(&guids, &values, &count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(values[0], 42u);
  CoTaskMemFree(guids);
  CoTaskMemFree(values);
  win32sim::failTaskMemAlloc(1, 1);  // the second array fails
  EXPECT_EQ(q->GetQuestionableItems(&guids, &values, &count), E_OUTOFMEMORY);
  // After the failure guids is null and count 0, so the array that was allocated is not handed
  // out.
  EXPECT_EQ(guids, nullptr);
  EXPECT_EQ(count, 0u);
  q->Release();
  providerInterface(provider)->Release();
}

// Test provider that counts how often its override table is filled; each fill puts the handle 0x77
// under id 1.
class IconProvider : public TestProvider {
 public:
  int iconFills = 0;
  void FillIconOverrides() override {
    ++iconFills;
    m_iconOverrides[1] = reinterpret_cast<HICON>(0x77);
  }
};

TEST_F(Provider, IconsFromOverridesThenFromTheResourceHandleWithTheModuleStateSwitched) {
  win32sim::installModule(L"qvkovauiu.yxx", "/opt/q/qvkovauiu.yxx");
  win32sim::addIcon(L"qvkovauiu.yxx", 2);
  HMODULE module = win32sim::moduleHandle(L"qvkovauiu.yxx");
  // Both module handles point at the simulated module that holds icon 2.
  yxSetModuleHandles(module, module);
  CQVComObject<IconProvider>* provider = nullptr;
  CQVComObject<IconProvider>::CreateInstance(&provider);
  // This reference is balanced by the Release near the end.
  provider->AddRef();
  EXPECT_EQ(provider->LoadIcon(1), reinterpret_cast<HICON>(0x77));
  long entries = win32sim::moduleStateEntries();
  // Id 2 is not an override, so it comes from the module, with one module-state entry on the way.
  HICON icon = provider->LoadIcon(2);
  EXPECT_EQ(win32sim::iconId(icon), 2u);
  EXPECT_EQ(win32sim::moduleStateEntries(), entries + 1);
  EXPECT_EQ(provider->LoadIcon(3), nullptr);
  // Three LoadIcon calls but one fill: the overrides are filled once and then reused.
  EXPECT_EQ(provider->iconFills, 1);
  // Own icons without a provider argument come through the current provider.
  HICON own = nullptr;
  EXPECT_EQ(yxLoadResourceIcon(nullptr, 1, &own), S_OK);
  EXPECT_EQ(own, reinterpret_cast<HICON>(0x77));
  static_cast<IyxProvider5*>(provider)->Release();
  // Without a current provider, straight from the resource handle (state switched).
  entries = win32sim::moduleStateEntries();
  EXPECT_EQ(yxLoadResourceIcon(nullptr, 2, &own), S_OK);
  EXPECT_EQ(win32sim::iconId(own), 2u);
  EXPECT_EQ(win32sim::moduleStateEntries(), entries + 1);
  // Module handles are cleared so later tests do not load from this module.
  yxSetModuleHandles(nullptr, nullptr);
}

TEST_F(Provider, IsRemoteTarget) {
  auto* provider = newProvider();
  struct Case {
    const wchar_t* name;
    bool remote;
  } cases[] = {{nullptr, false}, {L"", false}, {L"127.0.0.1", false}, {L"127.0.0.1::RT::x", true}, {L"pxi1", true}};
  for (const Case& c : cases) {
    CQVIM r;
    r.name = c.name == nullptr ? nullptr : SysAllocString(c.name);
    EXPECT_EQ(provider->IsRemoteTarget(r, nullptr), c.remote);
  }
  providerInterface(provider)->Release();
}

}  // namespace
}  // namespace uitest
