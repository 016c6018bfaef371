// The item UI base and the item infos, as the explorer drives them through the
// provider: creation and binding, every slot's default, names, flags, keys, help,
// delegation, deletion.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

class ItemInfos : public Scene {};

// Each record name is tried against a fresh storage object; every case but the last yields an
// item, and the last answers S_FALSE with no item.
TEST_F(ItemInfos, LocalAndRemoteRecordsMatchTheirInfos) {
  struct Case {
    const wchar_t* name;
    bool created;
  } cases[] = {{nullptr, true}, {L"", true}, {L"PXI-1", true}, {L"127.0.0.1::RT::x", true}, {L"127.0.0.1", false}};
  for (const Case& c : cases) {
    GUID id = graph->addObject(kStoredItemClass, L"c");
    CQVIM record = recordOf(id, c.name);
    IUnknown* resource = explorerObject(record, id);
    HRESULT hr = E_FAIL;
    IUnknown* item = create(record, resource, 0, &hr);
    EXPECT_EQ(hr, c.created ? S_OK : S_FALSE) << (c.name == nullptr ? L"(null)" : c.name);
    EXPECT_EQ(item != nullptr, c.created);
    if (item != nullptr) {
      TestItem& ui = static_cast<CQVComPolyObject<TestItem>*>(item)->contained();
      // While the item lives the provider finds it by its record, and it knows its expert name,
      // object id and the resource it was bound to.
      EXPECT_EQ(provider->LookupItem(record), &ui);
      EXPECT_EQ(ui.ExpertName(), L"kova");
      EXPECT_TRUE(ui.ObjectId() == id);
      EXPECT_TRUE(IsEqualObject(ui.HostItemUI(), resource));
      item->Release();
      EXPECT_EQ(provider->LookupItem(record), nullptr);  // the item left the provider's items
    }
  }
}

TEST_F(ItemInfos, CreationAndBindingRunInTheProviderLibrarysModuleState) {
  GUID id = graph->addObject(kStoredItemClass, L"c");
  CQVIM record = recordOf(id);
  IUnknown* resource = explorerObject(record, id);
  long entries = win32sim::moduleStateEntries();
  IUnknown* item = create(record, resource);
  ASSERT_NE(item, nullptr);
  // The local info was asked whether it can bind, then created the item.
  EXPECT_EQ(win32sim::moduleStateEntries(), entries + 2);
  // The depth back at 0 shows each entry was matched by a leave.
  EXPECT_EQ(win32sim::moduleStateDepth(), 0);
  item->Release();
}

TEST_F(ItemInfos, RefusalsOfTheDeviceInfo) {
  GUID id = graph->addObject(kStoredItemClass, L"c");
  CQVIM record = recordOf(id);
  // The expert list lacks "kova".
  EXPECT_EQ(create(record, explorerObject(record, id, {L"other", L"daq"})), nullptr);
  // Skip 1 never creates a storage item.
  EXPECT_EQ(create(record, explorerObject(record, id), 1), nullptr);
  // A storage object of another class.
  const GUID otherClass = yxsgraphdd::kOtherClass;
  GUID other = graph->addObject(otherClass, L"o");
  CQVIM otherRecord = recordOf(other);
  EXPECT_EQ(create(otherRecord, explorerObject(otherRecord, other)), nullptr);
  // The provider's device filter.
  provider->rejectDevices = true;
  EXPECT_EQ(create(record, explorerObject(record, id)), nullptr);
  provider->rejectDevices = false;
  // A resource without a property bag.
  EXPECT_EQ(create(record, host->services()), nullptr);
  // A record of class GUID_NULL with no wildcard info.
  CQVIM wild;
  IUnknown* out = nullptr;
  // A default record has a null class; with no wildcard info registered nothing is created,
  // S_FALSE is answered and the provider holds no item.
  EXPECT_EQ(yxpCreateItemUIFromInfos<TestProvider>(wild, nullptr, &out, provider), S_FALSE);
  EXPECT_EQ(provider->ItemCount(), 0u);
}

TEST_F(ItemInfos, AnItemAggregatedInTheExplorersOuterObjectSharesItsIdentityAndCount) {
  GUID id = graph->addObject(kStoredItemClass, L"c");
  CQVIM record = recordOf(id);
  IUnknown* resource = explorerObject(record, id);
  explorersim::Aggregator* outer = explorersim::Aggregator::Create();
  IUnknown* inner = nullptr;
  // The explorer's outer object is passed as the controlling unknown; SetInner lets the aggregator
  // forward queries to the item it got back.
  ASSERT_EQ(providerInterface(provider)->HostCreateNthItemUI(&record, resource, 0, outer, &inner), S_OK);
  outer->SetInner(inner);
  // Through the outer object the item's interfaces answer, and every interface of
  // the item (also of its sub-objects) answers the outer object as IUnknown.
  IyxCommand* command = nullptr;
  ASSERT_EQ(outer->QueryInterface(IID_IyxCommand, reinterpret_cast<void**>(&command)), S_OK);
  IUnknown* identity = nullptr;
  // The command part is a sub-object whose IUnknown calls go to its owner, and the owner's
  // identity is the outer object, so IUnknown from any part is the aggregator itself.
  ASSERT_EQ(command->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
  identity->Release();
  IyxItemUI5* ui = nullptr;
  // From the command part the query reaches the main interface too, since every part answers
  // through the same owner.
  ASSERT_EQ(command->QueryInterface(IID_IyxItemUI5, reinterpret_cast<void**>(&ui)), S_OK);
  BSTR name = nullptr;
  EXPECT_EQ(ui->GetName(&name), S_OK);
  EXPECT_EQ(textOf(name), L"c");
  SysFreeString(name);
  ui->Release();
  command->Release();
  static_cast<IUnknown*>(outer)->Release();  // the inner item goes with it
  // Releasing the outer object freed the item, and with it its entry in the provider.
  EXPECT_EQ(provider->LookupItem(record), nullptr);
}

TEST_F(ItemInfos, OutputsAreClearedBeforeAnyEarlyAnswer) {
  auto* item = newItem();
  // Each output starts non-null, so each check proves the method cleared it before answering
  // early: S_FALSE, S_FALSE, E_NOTIMPL and E_FAIL in turn.
  BSTR name = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(item->GetName(&name), S_FALSE);  // no storage object
  EXPECT_EQ(name, nullptr);
  IEnumQVIM* rebound = reinterpret_cast<IEnumQVIM*>(1);
  EXPECT_EQ(item->GetReboundRecord(&rebound), S_FALSE);
  EXPECT_EQ(rebound, nullptr);
  BSTR expert = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(item->GetExpertName(&expert), E_NOTIMPL);
  EXPECT_EQ(expert, nullptr);
  IyxsObject* object = reinterpret_cast<IyxsObject*>(1);
  EXPECT_EQ(item->GetStorageObject(&object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  static_cast<IyxItemUI5*>(item)->Release();
}

// An item type with no additions, used where an info only needs something to create.
class NodeWizard : public CyxCreateNewWizard {};

TEST_F(ItemInfos, TheProvidersOwnNodesAreMadeByDirectInfosOnly) {
  // A direct info: registered under kItemClass with the provider's own GUID as its identity, so
  // only a record with both that class and that identity matches it.
  yxpRegisterItemInfo<TestProvider>(kItemClass, new CyxpBindableItemInfoT<NodeWizard, TestProvider>(kProviderGuid));
  CQVIM node;
  node.itemClass = kItemClass;
  node.identity = kProviderGuid;
  IUnknown* out = nullptr;
  ASSERT_EQ(providerInterface(provider)->HostCreateItemUI(&node, nullptr, &out), S_OK);
  IyxCreateNewWizard* wizard = nullptr;
  ASSERT_EQ(out->QueryInterface(IID_IyxCreateNewWizard, reinterpret_cast<void**>(&wizard)), S_OK);
  CQVIM bound;
  IyxBindable* bindable = nullptr;
  ASSERT_EQ(out->QueryInterface(IID_IyxBindable, reinterpret_cast<void**>(&bindable)), S_OK);
  EXPECT_EQ(bindable->GetItemRecord(&bound), S_OK);
  // The created item is bound to exactly the record it was made for.
  EXPECT_TRUE(bound == node);
  bindable->Release();
  wizard->Release();
  out->Release();
  CQVIM other = node;
  other.identity = makeGuid(1);
  // The same class with another identity finds no direct info and answers S_FALSE.
  EXPECT_EQ(providerInterface(provider)->HostCreateItemUI(&other, nullptr, &out), S_FALSE);
  // The walk of slot 14 never uses a direct info.
  EXPECT_EQ(create(node, nullptr), nullptr);
}

TEST_F(ItemInfos, TheClassListNamesANullKeyOnlyForAnInfoWithoutAnInterfaceFilter) {
  // Registered after the fixture's two infos under kItemClass, in this order.
  struct Row {
    GUID key;
    GUID filter;
  };
  // A non-null key that the expected list below places last, after kItemClass.
  const GUID later = makeGuid(0xD0000);
  const Row rows[] = {
      {GUID_NULL, IID_IyxItemUI3},  // not listed
      {later, IID_IyxItemUI3},      // listed: only a null key depends on the filter
      {GUID_NULL, GUID_NULL},       // listed
      {makeGuid(1), GUID_NULL},     // listed
      {GUID_NULL, makeGuid(0x1F)},  // not listed
      {GUID_NULL, GUID_NULL},       // listed
  };
  // Each info gets its filter before registration, and the filter reads back unchanged.
  for (const Row& row : rows) {
    auto* info = new CyxpBindableItemInfoT<NodeWizard, TestProvider>(kProviderGuid);
    info->SetInterfaceFilter(row.filter);
    EXPECT_TRUE(info->InterfaceFilter() == row.filter);
    yxpRegisterItemInfo<TestProvider>(row.key, info);
  }
  // Appended after what the list already holds, in the registry's key order.
  std::vector<GUID> classes = {kCableClass};
  yxpAppendItemInfoClasses<TestProvider>(classes);
  // Traced: kCableClass stays first, then the registry in key order: the null keys of rows 3 and 6
  // (rows 1 and 5 carry a filter and are left out), makeGuid(1), the fixture's two kItemClass
  // infos, then `later`, listed despite its filter.
  const std::vector<GUID> expected = {kCableClass, GUID_NULL, GUID_NULL, makeGuid(1), kItemClass, kItemClass, later};
  ASSERT_EQ(classes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(classes[i] == expected[i]) << "entry " << i;
  }
}

class ItemUI : public Scene {};

TEST_F(ItemUI, DefaultSlotsThroughTheTable) {
  Cable cable = addCable(L"c1");
  // Through a raw pointer each slot is called by its table index, not by name.
  void* ui = cable.ui;
  // Both outputs start at 7; they are the out-parameters of slots 26, 31, 38, 40 and 44.
  std::uint32_t a = 7, b = 7;
  struct Row {
    int slot;
    HRESULT expected;
    std::function<HRESULT()> call;
  };
  std::vector<Row> rows = {
      {23, S_FALSE, [&] { return callSlot<HRESULT, UINT_PTR>(ui, 23, 0); }},
      {26, S_FALSE, [&] { return callSlot<HRESULT, std::uint32_t*, std::uint32_t*>(ui, 26, &a, &b); }},
      {28, S_FALSE, [&] { return callSlot<HRESULT, UINT_PTR, UINT_PTR, UINT_PTR>(ui, 28, 0, 0, 0); }},
      {31, S_FALSE, [&] { return callSlot<HRESULT, std::uint32_t*>(ui, 31, &a); }},
      {33, S_FALSE, [&] { return callSlot<HRESULT, UINT_PTR>(ui, 33, 0); }},
      {34, S_FALSE, [&] { return callSlot<HRESULT, UINT_PTR, UINT_PTR>(ui, 34, 0, 0); }},
      {38, E_NOTIMPL, [&] { return callSlot<HRESULT, std::uint32_t*>(ui, 38, &a); }},
      {40, S_OK, [&] { return callSlot<HRESULT, std::uint32_t*, std::uint32_t*>(ui, 40, &a, &b); }},
      {42, S_OK, [&] { return callSlot<HRESULT, UINT_PTR>(ui, 42, 0); }},
      {44, S_OK, [&] { return callSlot<HRESULT, std::uint32_t*>(ui, 44, &a); }},
      {46, E_NOTIMPL, [&] { return callSlot<HRESULT, UINT_PTR>(ui, 46, 0); }},
      {47, E_NOTIMPL, [&] { return callSlot<HRESULT, UINT_PTR, UINT_PTR>(ui, 47, 0, 0); }},
      {48, E_NOTIMPL, [&] { return callSlot<HRESULT, UINT_PTR>(ui, 48, 0); }},
  };
  for (const Row& row : rows) EXPECT_EQ(row.call(), row.expected) << "slot " << row.slot;
  // The values are unsigned, so the sum is zero only if both are; the last slots to receive them,
  // 44 for a and 40 for b, left zero.
  EXPECT_EQ(a + b, 0u);
  // Sub-interfaces.
  void* persist = nullptr;
  cable.ui->QueryInterface(IID_IyxPersistableItem2, &persist);
  // Default answers of the persistence part: slot 3 S_FALSE, slots 4 and 7 E_NOTIMPL.
  EXPECT_EQ((callSlot<HRESULT>(persist, 3)), S_FALSE);
  EXPECT_EQ((callSlot<HRESULT>(persist, 4)), E_NOTIMPL);
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR, UINT_PTR>(persist, 7, 0, 0)), E_NOTIMPL);
  static_cast<IUnknown*>(persist)->Release();
  void* bindable = nullptr;
  cable.ui->QueryInterface(IID_IyxBindable2, &bindable);
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR>(bindable, 5, 0)), S_FALSE);
  // The bindable part: slot 5 answers S_FALSE, slot 7 S_OK.
  EXPECT_EQ((callSlot<HRESULT>(bindable, 7)), S_OK);
  static_cast<IUnknown*>(bindable)->Release();
  void* expert = nullptr;
  cable.ui->QueryInterface(IID_IyxDeviceOverride, &expert);
  BSTR name = nullptr;
  // The device-override part's slot 3 answers the expert name as a BSTR the caller frees.
  EXPECT_EQ((callSlot<HRESULT, BSTR*>(expert, 3, &name)), S_OK);
  EXPECT_EQ(textOf(name), L"kova");
  SysFreeString(name);
  static_cast<IUnknown*>(expert)->Release();
  void* report = nullptr;
  cable.ui->QueryInterface(IID_IyxReportable, &report);
  EXPECT_EQ((callSlot<HRESULT, BSTR*>(report, 4, &name)), S_OK);  // GetName
  EXPECT_EQ(textOf(name), L"c1");
  SysFreeString(name);
  static_cast<IUnknown*>(report)->Release();
  IUnknown* providerOut = nullptr;
  EXPECT_EQ((callSlot<HRESULT, IUnknown**>(ui, 45, &providerOut)), S_OK);
  // Slot 45 answers the item's provider, the same COM object the fixture holds.
  EXPECT_TRUE(IsEqualObject(providerOut, providerInterface(provider)));
  providerOut->Release();
  cable.ui->Release();
}

TEST_F(ItemUI, NamesAreReadAndWrittenThroughTheStorage) {
  Cable cable = addCable(L"first");
  BSTR name = nullptr;
  // Slot 3 reads the name from the storage object.
  EXPECT_EQ((callSlot<HRESULT, BSTR*>(cable.ui, 3, &name)), S_OK);
  EXPECT_EQ(textOf(name), L"first");
  SysFreeString(name);
  EXPECT_EQ(cable.ui->SetName(nullptr), E_POINTER);
  // Slot 4 writes the name and commits it, so nothing is left pending.
  EXPECT_EQ((callSlot<HRESULT, const wchar_t*>(cable.ui, 4, L"second")), S_OK);
  EXPECT_EQ(graph->name(cable.id), L"second");
  EXPECT_FALSE(graph->pending());
  graph->failNext("Commit", E_FAIL);
  // A failed commit answers its error and reverts the change, so the stored name is still
  // "second".
  EXPECT_EQ(cable.ui->SetName(L"third"), E_FAIL);
  EXPECT_EQ(graph->name(cable.id), L"second");  // reverted
  graph->failNext("GetString", E_FAIL);
  name = reinterpret_cast<BSTR>(1);
  // A failed read answers its error and leaves the output null, not the non-null value it came in
  // with.
  EXPECT_EQ(cable.ui->GetName(&name), E_FAIL);
  EXPECT_EQ(name, nullptr);
  cable.ui->Release();
}

TEST_F(ItemUI, FlagsNotificationsImagesAndHelp) {
  Cable cable = addCable(L"c");
  std::uint32_t flags = 0;
  EXPECT_EQ(cable.ui->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags, kYxItemInitialFlags);
  GUID child = graph->addObject(kStoredItemClass, L"child");
  graph->link(cable.id, child);
  // Once the object has a child, slot 17 adds kYxItemHasChildren to the initial flags.
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t*>(cable.ui, 17, &flags)), S_OK);
  EXPECT_EQ(flags, kYxItemInitialFlags | kYxItemHasChildren);
  // Slot 18 replaces the flags: after setting 3 they read back as exactly 3, not combined with the
  // initial flags.
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t>(cable.ui, 18, 3u)), S_OK);
  cable.ui->GetFlags(&flags);
  EXPECT_EQ(flags, 3u);

  for (std::uint32_t kind = 0; kind <= 9; ++kind) {
    // Slot 19 accepts notification kinds 0 to 8 with S_OK; kind 9 answers S_FALSE.
    EXPECT_EQ((callSlot<HRESULT, std::uint32_t, UINT_PTR>(cable.ui, 19, kind, 0)), kind <= 8 ? S_OK : S_FALSE);
  }

  HICON icon = reinterpret_cast<HICON>(1);
  // With no image set the id is -1, so loading fails and the icon output is cleared; kind 4 fails
  // the same way.
  EXPECT_EQ(cable.ui->GetImage(0, &icon), E_FAIL);  // id -1
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(cable.ui->GetImage(4, &icon), E_FAIL);
  win32sim::installModule(L"QvYaxRes.dll", "/x");
  win32sim::addIcon(L"QvYaxRes.dll", 3);
  // A negative id names an icon in the resource module: -3 loads icon 3 once it is installed.
  cable.item->setImage(1, -3);
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t, HICON*>(cable.ui, 5, 1u, &icon)), S_OK);
  EXPECT_EQ(win32sim::iconId(icon), 3u);

  BSTR text = nullptr;
  std::uint32_t id = 0;
  // With no texts set, help kind 0 answers S_FALSE.
  EXPECT_EQ(cable.ui->GetHelp(0, &text, &id), S_FALSE);
  cable.item->setTexts(L"zero", 10, L"one", 11);
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t, BSTR*, std::uint32_t*>(cable.ui, 21, 1u, &text, &id)), S_OK);
  EXPECT_EQ(textOf(text), L"one");
  EXPECT_EQ(id, 11u);
  SysFreeString(text);
  // Kind 2 is rejected as E_INVALIDARG; kind 3 with no help id answers S_FALSE.
  EXPECT_EQ(cable.ui->GetHelp(2, &text, &id), E_INVALIDARG);
  EXPECT_EQ(cable.ui->GetHelp(3, &text, &id), S_FALSE);
  win32sim::installModule(L"qvkovauiu.yxx", "C:\\Program Files\\Q\\qvkovauiu.yxx");
  // Registers the module handle whose path kind 3 answers once a help id (77) is set.
  yxSetModuleHandles(nullptr, win32sim::moduleHandle(L"qvkovauiu.yxx"));
  cable.item->setHelp(77, L"");
  EXPECT_EQ(cable.ui->GetHelp(3, &text, &id), S_OK);
  EXPECT_EQ(textOf(text), L"C:\\Program Files\\Q\\qvkovauiu.yxx");
  EXPECT_EQ(id, 77u);
  SysFreeString(text);
  // Clears the module handles and the registry so later tests start without them.
  yxSetModuleHandles(nullptr, nullptr);
  yxResetRegistryForTests();
  cable.ui->Release();
}

TEST_F(ItemUI, TheDeleteKeyDeletesOnlyWhenAllowed) {
  Cable cable = addCable(L"c");
  // Slot 20 with the Delete key answers S_FALSE and leaves the object while deleting is not
  // allowed.
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t, std::uint32_t, UINT_PTR>(cable.ui, 20, WM_KEYDOWN, VK_DELETE, 0)),
            S_FALSE);
  EXPECT_TRUE(graph->exists(cable.id));
  cable.item->setDeleteKey(true);
  // Once allowed, the same key deletes the object and the deletion is committed.
  EXPECT_EQ(cable.ui->OnKey(WM_KEYDOWN, VK_DELETE, 0), S_OK);
  EXPECT_FALSE(graph->committedExists(cable.id));
  cable.ui->Release();
}

TEST_F(ItemUI, DeletionRemovesTheTreeAndCommitsOrRevertsEverything) {
  struct Case {
    const char* what;
    std::string failing;
    int skip;
    HRESULT expected;
    bool deleted;
  } cases[] = {
      {"success", "", 0, S_OK, true},
      {"the object's own removal fails", "RemoveObject", 2, kYxsSimInjected, false},  // after both children
      {"unlinking from the parent fails half-way", "RemoveFromReferenceArray", 1, kYxsSimInjected, false},
      {"the commit fails", "Commit", 0, kYxsSimInjected, false},
      {"reading the children fails", "GetReferenceArray", 2, kYxsSimInjected, false},
  };
  for (const Case& c : cases) {
    Cable parent = addCable(L"parent");
    Cable cable = addCable(L"cable");
    GUID child1 = graph->addObject(kStoredItemClass, L"k1");
    GUID child2 = graph->addObject(kStoredItemClass, L"k2");
    graph->link(parent.id, cable.id);
    graph->link(cable.id, child1);
    graph->link(cable.id, child2);
    // failNext fails one call of the named operation after `skip` successful ones; RemoveObject
    // with skip 2 lets both children go first and fails on the cable itself.
    if (!c.failing.empty()) graph->failNext(c.failing, kYxsSimInjected, 1, c.skip);
    // Slot 24 deletes the cable with its two children and unlinks it from the parent; any failure
    // must leave the committed graph as it was.
    EXPECT_EQ((callSlot<HRESULT, BOOL>(cable.ui, 24, FALSE)), c.expected) << c.what;
    // Nothing half-done is left for the next commit.
    EXPECT_FALSE(graph->pending()) << c.what;
    EXPECT_EQ(graph->committedExists(cable.id), !c.deleted) << c.what;
    EXPECT_EQ(graph->committedExists(child1), !c.deleted) << c.what;
    // On failure the parent keeps its one child entry; on success it keeps none.
    EXPECT_EQ(graph->array(parent.id, kYxsChildrenTag).size(), c.deleted ? 0u : 1u) << c.what;
    cable.ui->Release();
    parent.ui->Release();
  }
}

TEST_F(ItemUI, APureHostItemIsRemovedByTheHost) {
  auto* item = newItem();
  CQVIM record = recordOf(makeGuid(8));
  item->SetRecord(record);
  // A GUID_NULL object id with no storage object makes this a pure host item.
  item->Initialize(&GUID_NULL, nullptr, nullptr, nullptr, provider);
  // With nothing in storage to remove, Delete asks the host to remove the item's record, which the
  // host records once.
  EXPECT_EQ(static_cast<IyxItemUI5*>(item)->Delete(TRUE), S_OK);
  ASSERT_EQ(host->removedRecords().size(), 1u);
  EXPECT_TRUE(host->removedRecords()[0] == record);
  static_cast<IyxItemUI5*>(item)->Release();
}

TEST_F(ItemUI, AnItemLeavesTheProviderWhenDestroyedAndUnregistersOnlyItsOwnEntry) {
  Cable cable = addCable(L"c");
  CQVIM record = recordOf(cable.id);
  EXPECT_EQ(provider->LookupItem(record), cable.item);
  cable.ui->Release();  // destroyed without slot 39
  EXPECT_EQ(provider->LookupItem(record), nullptr);
  EXPECT_EQ(provider->FindItemUI(&record), nullptr);

  // A second binding of the same record replaces the first; the first one's
  // Unregister leaves the second in place.
  IUnknown* first = create(record, explorerObject(record, cable.id));
  IUnknown* second = create(record, explorerObject(record, cable.id));
  TestItem& secondItem = static_cast<CQVComPolyObject<TestItem>*>(second)->contained();
  IyxItemUI5* firstUI = nullptr;
  first->QueryInterface(IID_IyxItemUI5, reinterpret_cast<void**>(&firstUI));
  // Slot 39 of the first removes only an entry that is still its own, so the second stays
  // findable.
  EXPECT_EQ((callSlot<HRESULT>(firstUI, 39)), S_OK);
  EXPECT_EQ(provider->LookupItem(record), &secondItem);
  CyxItemUI* found = provider->FindItemUI(&record);
  EXPECT_EQ(found, &secondItem);
  // FindItemUI answers with a reference, released through ReleaseItem.
  if (found != nullptr) found->ReleaseItem();
  firstUI->Release();
  first->Release();
  second->Release();
}

TEST_F(ItemUI, AnItemReleasedAfterItsProviderNeverReachesIt) {
  // The direct info the third case below creates its item from.
  yxpRegisterItemInfo<TestProvider>(kItemClass, new CyxpBindableItemInfoT<TestItem, TestProvider>(kProviderGuid));
  // The item UI of a creation's answer (its reference passed on).
  auto uiOf = [](IUnknown* unknown) {
    IyxItemUI5* ui = nullptr;
    if (unknown != nullptr) {
      unknown->QueryInterface(IID_IyxItemUI5, reinterpret_cast<void**>(&ui));
      unknown->Release();
    }
    return ui;
  };
  struct Case {
    const char* what;
    std::function<std::vector<IyxItemUI5*>()> bind;
  } cases[] = {
      {"it left the items through slot 39",
       [&] {
         Cable cable = addCable(L"c");
         EXPECT_EQ((callSlot<HRESULT>(cable.ui, 39)), S_OK);
         return std::vector<IyxItemUI5*>{cable.ui};
       }},
      {"a later binding of its record replaced its entry",
       [&] {
         GUID id = graph->addObject(kStoredItemClass, L"c");
         CQVIM record = recordOf(id);
         IyxItemUI5* first = uiOf(create(record, explorerObject(record, id)));
         IyxItemUI5* second = uiOf(create(record, explorerObject(record, id)));
         return std::vector<IyxItemUI5*>{first, second};
       }},
      {"a direct info made it and never entered it",
       [&] {
         CQVIM node;
         node.itemClass = kItemClass;
         node.identity = kProviderGuid;
         IUnknown* out = nullptr;
         EXPECT_EQ(providerInterface(provider)->HostCreateItemUI(&node, nullptr, &out), S_OK);
         return std::vector<IyxItemUI5*>{uiOf(out)};
       }},
  };
  for (const Case& c : cases) {
    // Each case needs a live provider; the previous case released it and set it to null.
    if (provider == nullptr) provider = initializedProvider();
    std::vector<IyxItemUI5*> items = c.bind();
    // Explorer shutdown: the provider is terminated and released before the items.
    providerInterface(provider)->Terminate();
    providerInterface(provider)->Release();
    provider = nullptr;
    for (IyxItemUI5* ui : items) {
      ASSERT_NE(ui, nullptr) << c.what;
      // Terminating the provider cut each item's link to it, whether or not the item was still
      // among its items.
      EXPECT_EQ(static_cast<CyxItemUI*>(ui)->Provider(), nullptr) << c.what;
      if (static_cast<CyxItemUI*>(ui)->Provider() == nullptr) {
        IUnknown* out = reinterpret_cast<IUnknown*>(1);
        // With no provider, QueryProvider still answers S_OK but with a null output, and Unbind
        // answers S_FALSE.
        EXPECT_EQ(ui->QueryProvider(&out), S_OK) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        IyxUnBindable* unbindable = nullptr;
        ASSERT_EQ(ui->QueryInterface(IID_IyxUnBindable, reinterpret_cast<void**>(&unbindable)), S_OK);
        EXPECT_EQ(unbindable->Unbind(0, 0), S_FALSE) << c.what;
        unbindable->Release();
      }
      // Its last release leaves no provider's items (ASan: nothing freed is read).
      ui->Release();
    }
  }
}

TEST_F(ItemUI, FindItemUIThroughTheExplorerObjectsOwnRecord) {
  Cable cable = addCable(L"c");
  CQVIM bare;
  bare.identity = cable.id;  // the explorer finds the object by identity
  CyxItemUI* found = provider->FindItemUI(&bare);
  EXPECT_EQ(found, cable.item);
  if (found != nullptr) found->ReleaseItem();
  // The host's count for services.35 shows the lookup asked the host at least once.
  EXPECT_GE(host->count("services.35"), 1);
  cable.ui->Release();
}

TEST_F(ItemUI, ReboundRecordAndReferencedItem) {
  Cable parent = addCable(L"p");
  Cable cable = addCable(L"c");
  graph->link(parent.id, cable.id);
  // Index 0 answers the parent item with a reference the caller releases through ReleaseItem;
  // index 1 has nothing.
  CyxItemUI* referenced = cable.item->GetReferencedItemUI(0);
  EXPECT_EQ(referenced, parent.item);
  if (referenced != nullptr) referenced->ReleaseItem();
  EXPECT_EQ(cable.item->GetReferencedItemUI(1), nullptr);
  IyxBindable2* bindable = nullptr;
  cable.ui->QueryInterface(IID_IyxBindable2, reinterpret_cast<void**>(&bindable));
  IEnumQVIM* rebound = nullptr;
  ASSERT_EQ(bindable->GetReboundRecord(&rebound), S_OK);  // the record filled from storage differs
  CQVIM fresh;
  EXPECT_EQ(rebound->Next(1, &fresh, nullptr), S_OK);
  // The rebound record carries the storage record class and the cable's id.
  EXPECT_TRUE(fresh.itemClass == kYxStorageRecordClass);
  EXPECT_TRUE(fresh.identity == cable.id);
  rebound->Release();
  bindable->Release();
  cable.ui->Release();
  parent.ui->Release();
}

}  // namespace
}  // namespace uitest
