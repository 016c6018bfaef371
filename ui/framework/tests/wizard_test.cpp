// The create-new wizard base and the item-class table.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

// Tests the item-class table lookup and the create-new wizard base. TestWizard logs each hook that
// runs in `ran` and hands `entries` to the device hook. GetEntries is checked end to end: hook
// choice by category, then AddEntries, then conversion into a task-memory array whose captions and
// icons come either from the entry itself or from a loaded resource module. The tests also check
// that a failed array allocation hands out nothing, and that Create tells the host only about a
// record that was made. The Wizard fixture builds on Scene, so each wizard gets the scene's
// initialised provider and, through it, the explorer's host services.
class ItemClasses : public UiTest {};

TEST_F(ItemClasses, LookupByClassCategoryOrKind) {
  struct Case {
    GUID key;
    const char* name;
    GUID category;
  } cases[] = {
      {{0xBD22EB07, 0xD448, 0x428B, {0xB6, 0x64, 0x9D, 0x4C, 0x0D, 0x01, 0x6D, 0x22}}, "RemoteDevice",
       {0x173E5372, 0xCE57, 0x4352, {0x95, 0xAE, 0xE2, 0x57, 0xA3, 0x60, 0x2D, 0x0D}}},
      {kYxCategoryDevice, "Device", kYxCategoryDevice},
      {{0x5B21E4B0, 0x5363, 0x467D, {0xA2, 0x85, 0xD7, 0xE9, 0xC0, 0x23, 0x03, 0x11}}, "IVIInstrument",
       kYxCategoryIVIInstrument},  // a kind finds the local row
  };
  for (const Case& c : cases) {
    const char* name = nullptr;
    GUID category = GUID_NULL;
    ASSERT_TRUE(yxFindItemClass(c.key, nullptr, &category, &name, nullptr));
    EXPECT_STREQ(name, c.name);
    EXPECT_TRUE(category == c.category) << c.name;
  }
  // A failed lookup must not write its outputs, so this sentinel has to survive the GUID_NULL key.
  GUID untouched = makeGuid(1);
  EXPECT_FALSE(yxFindItemClass(GUID_NULL, &untouched, nullptr, nullptr, nullptr));
  EXPECT_TRUE(untouched == makeGuid(1));
  // The last row sits at index kYxItemClassRows - 1, so this pins both the row count and the
  // table's order.
  EXPECT_EQ(std::string(yxItemClassTable()[kYxItemClassRows - 1].name), "RemoteSoftware");
}

// A wizard whose hooks record which ran and add the entries the test gives.
class TestWizard : public CyxCreateNewWizard {
 public:
  std::vector<std::string> ran;
  std::vector<CyxCreateNewEntry> entries;
  HRESULT createResult = E_FAIL;
  // GetEntries calls this only when its category is kYxCategoryDevice, and it appends the test's
  // entries.
  void AddDeviceEntries(std::vector<CyxCreateNewEntry>& out) override {
    ran.push_back("device");
    out.insert(out.end(), entries.begin(), entries.end());
  }
  HRESULT AddEntries(std::vector<CyxCreateNewEntry>&, GUID) override {
    ran.push_back("entries");
    return S_OK;
  }
  // The id is written only on success. With the default E_FAIL, Create leaves GUID_NULL in the
  // record.
  HRESULT STDMETHODCALLTYPE CreateObject(UINT_PTR, GUID* id) override {
    if (SUCCEEDED(createResult)) *id = makeGuid(0x5E);
    return createResult;
  }
};

class Wizard : public Scene {
 protected:
  // Initialising with the scene's provider gives the wizard host services for Create and a
  // provider for resource loading. The caller owns the one reference.
  CQVComObject<TestWizard>* newWizard() {
    CQVComObject<TestWizard>* wizard = nullptr;
    CQVComObject<TestWizard>::CreateInstance(&wizard);
    wizard->AddRef();
    wizard->Initialize(nullptr, nullptr, nullptr, nullptr, provider);
    return wizard;
  }
};

TEST_F(Wizard, CategoriesEntriesCaptionsAndIcons) {
  auto* wizard = newWizard();
  IyxCreateNewWizard5* w = wizard;
  // Both outputs start as sentinels, so the test can see GetEntries clear them even when it finds
  // no entries.
  ULONG count = 9;
  YX_CREATE_NEW_ENTRY* entries = reinterpret_cast<YX_CREATE_NEW_ENTRY*>(1);
  // A null count pointer is refused before any hook runs, which is why `ran` holds only the next
  // call's hook.
  EXPECT_EQ(w->GetEntries(makeGuid(1), nullptr, &entries), E_POINTER);
  // makeGuid(1) matches no category, so only AddEntries runs. Nothing is collected, and the result
  // is S_OK with count 0 and a null array.
  EXPECT_EQ(w->GetEntries(makeGuid(1), &count, &entries), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(entries, nullptr);
  EXPECT_EQ(wizard->ran, (std::vector<std::string>{"entries"}));
  // `loaded` names its caption and image by id -21, which the test expects to resolve to string
  // and icon 21 of this module.
  win32sim::installModule(L"QvYaxRes.dll", "/x");
  win32sim::addString(L"QvYaxRes.dll", 21, "Cable");
  win32sim::addIcon(L"QvYaxRes.dll", 21);
  CyxCreateNewEntry loaded;
  loaded.captionId = -21;
  loaded.imageId = -21;
  loaded.itemClass = kCableClass;
  loaded.value2 = 4;
  // The test expects own's text and handle to be copied unchanged, which GetEntries does for
  // captionId 0 and imageId -1.
  CyxCreateNewEntry own;
  own.caption = L"Own";
  own.image = reinterpret_cast<HICON>(0x1234);
  wizard->entries = {loaded, own};
  wizard->ran.clear();
  // This goes through vtable slot 3. The device category makes the device hook run before
  // AddEntries.
  ASSERT_EQ((callSlot<HRESULT, GUID, ULONG*, YX_CREATE_NEW_ENTRY**>(w, 3, kYxCategoryDevice, &count, &entries)),
            S_OK);
  EXPECT_EQ(wizard->ran, (std::vector<std::string>{"device", "entries"}));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(textOf(entries[0].caption), L"Cable");
  EXPECT_EQ(win32sim::iconId(entries[0].image), 21u);
  EXPECT_TRUE(entries[0].itemClass == kCableClass);
  EXPECT_EQ(entries[0].value2, 4u);
  EXPECT_EQ(entries[0].reserved, 0u);
  EXPECT_EQ(textOf(entries[1].caption), L"Own");
  EXPECT_EQ(entries[1].image, reinterpret_cast<HICON>(0x1234));
  // The caller owns each caption BSTR and the array block. Without these frees, TearDown finds
  // task memory left.
  for (ULONG i = 0; i < count; ++i) SysFreeString(entries[i].caption);
  CoTaskMemFree(entries);
  // The item's identity is mapped to its category: RemoteDevice has no hook.
  CQVIM item;
  item.identity = GUID{0xBD22EB07, 0xD448, 0x428B, {0xB6, 0x64, 0x9D, 0x4C, 0x0D, 0x01, 0x6D, 0x22}};
  wizard->ran.clear();
  // GetEntriesForItem looks the identity up in the item-class table and uses the row's category.
  // That category has no hook, so only AddEntries runs.
  EXPECT_EQ(w->GetEntriesForItem(&item, &count, &entries), S_OK);
  EXPECT_EQ(wizard->ran, (std::vector<std::string>{"entries"}));
  // kYxCategoryDevice as an identity finds its own table row. The category stays the device
  // category, so the device hook runs even through slot 12 with a GUID_NULL first argument.
  item.identity = kYxCategoryDevice;
  wizard->ran.clear();
  EXPECT_EQ((callSlot<HRESULT, GUID, CQVIM*, ULONG*, YX_CREATE_NEW_ENTRY**>(w, 12, GUID_NULL, &item, &count,
                                                                           &entries)),
            S_OK);
  EXPECT_EQ(wizard->ran, (std::vector<std::string>{"device", "entries"}));
  for (ULONG i = 0; i < count; ++i) SysFreeString(entries[i].caption);
  CoTaskMemFree(entries);
  w->Release();
}

TEST_F(Wizard, AFailedEntryArrayHandsOutNothing) {
  auto* wizard = newWizard();
  CyxCreateNewEntry own;
  own.caption = L"Own";
  wizard->entries = {own, own};
  // The array allocation fails. GetEntries returns E_OUTOFMEMORY with the outputs still cleared
  // from its start.
  win32sim::failTaskMemAlloc(1);
  ULONG count = 9;
  YX_CREATE_NEW_ENTRY* entries = reinterpret_cast<YX_CREATE_NEW_ENTRY*>(1);
  EXPECT_EQ(wizard->GetEntries(kYxCategoryDevice, &count, &entries), E_OUTOFMEMORY);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(entries, nullptr);
  static_cast<IyxCreateNewWizard5*>(wizard)->Release();
}

TEST_F(Wizard, CreateTellsTheHostOnlyAboutACreatedRecord) {
  auto* wizard = newWizard();
  IyxCreateNewWizard5* w = wizard;
  CQVIM record;
  // With the default createResult the creation fails. The record still receives the id, but the
  // host is not told.
  EXPECT_EQ((callSlot<HRESULT, const CQVIM*, const GUID*, UINT_PTR, CQVIM*>(w, 8, nullptr, nullptr, 0, &record)),
            E_FAIL);
  EXPECT_EQ(host->count("services.39"), 0);
  wizard->createResult = S_OK;
  EXPECT_EQ((callSlot<HRESULT, const CQVIM*, const GUID*, UINT_PTR, CQVIM*>(w, 14, nullptr, nullptr, 0, &record)),
            S_OK);
  EXPECT_TRUE(record.identity == makeGuid(0x5E));
  ASSERT_EQ(host->createdRecords().size(), 1u);
  EXPECT_TRUE(host->createdRecords()[0].identity == makeGuid(0x5E));
  // Without services (a wizard of no provider) nothing is told and nothing breaks.
  wizard->Initialize(nullptr, nullptr, nullptr, nullptr, nullptr);
  // Without a provider there are no services to tell, so Create succeeds silently. The count below
  // is still the 1 from the slot 14 call.
  EXPECT_EQ(w->Create(nullptr, nullptr, 0, &record), S_OK);
  EXPECT_EQ(host->count("services.39"), 1);
  // Forwarding slots.
  std::uint32_t out = 9;
  // WizardSlot13 forwards through WizardSlot7 to the base WizardSlot4's E_FAIL, and still writes
  // its zeroed local into out.
  EXPECT_EQ(w->WizardSlot13(0, nullptr, &out, 0), E_FAIL);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR, UINT_PTR>(w, 15, 0, 0)), E_FAIL);
  IUnknown* providerOut = reinterpret_cast<IUnknown*>(1);
  // With no provider, GetProvider answers S_OK with a null interface.
  EXPECT_EQ(w->GetProvider(&providerOut), S_OK);
  EXPECT_EQ(providerOut, nullptr);
  // IyxBindable: slot 3 and slot 5 copy the bound record; slot 4 answers 0 and S_FALSE.
  CQVIM bound;
  bound.identity = makeGuid(0xB0);
  // SetRecord copies the record and throws E_OUTOFMEMORY as an HRESULT if the copy fails.
  wizard->SetRecord(bound);
  void* bindable = nullptr;
  ASSERT_EQ(w->QueryInterface(IID_IyxBindable, &bindable), S_OK);
  CQVIM copy3;
  CQVIM copy5;
  EXPECT_EQ((callSlot<HRESULT, CQVIM*>(bindable, 3, &copy3)), S_OK);
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR>(bindable, 5, reinterpret_cast<UINT_PTR>(&copy5))), S_OK);
  EXPECT_TRUE(copy3 == bound);
  EXPECT_TRUE(copy5 == bound);
  // The sentinel must come back null.
  std::uint32_t* zero = reinterpret_cast<std::uint32_t*>(1);
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t**>(bindable, 4, &zero)), S_FALSE);
  EXPECT_EQ(zero, nullptr);
  EXPECT_EQ((callSlot<HRESULT>(bindable, 6)), S_OK);
  // The IyxBindable reference from QueryInterface is separate from the wizard's own, so both are
  // released.
  static_cast<IUnknown*>(bindable)->Release();
  w->Release();
}

}  // namespace
}  // namespace uitest
