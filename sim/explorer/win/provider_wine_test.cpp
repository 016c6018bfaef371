// qvkovauiu.yxx as the configuration explorer drives it under Wine: loaded with
// LoadLibrary from the installation's "UI Providers" folder (the installation path
// in the real registry), its decorated export, initialised with the test explorer
// host; provider description, item classes and item types; the create-new wizard's
// entry with its caption from the string table (or the German language library)
// and its icon from the explorer's resource libraries; creating a cable through
// the wizard and deleting it with the Delete key and its confirmation, over the
// delay-loaded qvckovau.dll and the storage stand-in.
//
// The same tests run in an English and in a German user locale (LC_ALL of the
// Wine process); each expects the texts and icons of its language.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "cable/store/kova_store.h"
#include "sim/explorer/win/provider_host.h"
#include "sim/yxs/win/yxs_memory_control.h"
#include "ui/cable_provider/tests/explorer_host.h"

namespace {

using namespace providerhost;
using kovauitest::ExplorerHost;
using kovauitest::ExplorerObject;
using nQVOSTRAS100::tStatus;

// What the user sees in the locale of the run.
struct Language {
  bool german;
  std::wstring cableCaption;
  std::wstring confirmation;  // for "KOVACable0"
  std::wstring confirmationCaption;
  COLORREF iconColour;  // 0x00RRGGBB of the explorer library that serves the icons
};

Language languageOfThisRun() {
  const bool german = PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID())) == LANG_GERMAN;
  if (german) {
    return {true, L"QV-KOVA-Kabel", L"Soll das QV-KOVA-Kabel 'KOVACable0' wirklich gel\u00f6scht werden?",
            L"L\u00f6schen des QV-KOVA-Kabels best\u00e4tigen", 0xFF0000};
  }
  return {false, L"QV-KOVA Cable", L"Are you sure you want to delete the QV-KOVA cable 'KOVACable0'?",
          L"Confirm QV-KOVA Cable Deletion", 0x0000FF};
}

std::wstring take(BSTR text) {
  std::wstring value = text != nullptr ? text : L"";
  SysFreeString(text);
  return value;
}

std::wstring guidText(const GUID& id) {
  wchar_t text[39] = {};
  StringFromGUID2(id, text, 39);
  return text;
}

// The property bag the explorer keeps for a shown cable: served by the expert
// "kova", with the cable's object id and resource name. Only reads are served.
class CableBag final : public IyxSysPropertyBag {
 public:
  explicit CableBag(const GUID& cable) : cable_(cable), name_(guidText(cable)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IyxSysPropertyBag)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IyxSysPropertyBag*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTags(IyxSysEnumPropertyTag**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE HasProperty(uint32_t tag) override {
    return tag == kExperts || tag == kExpertName || tag == kObjectId || tag == kResourceName ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyType(uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveProperty(uint32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBool(uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetInt(uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetUnsigned(uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDouble(uint32_t, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGuid(uint32_t, GUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetString(uint32_t, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBool(uint32_t, int32_t*) override { return kAbsent; }
  HRESULT STDMETHODCALLTYPE GetInt(uint32_t tag, int32_t* out) override {
    if (out == nullptr) return E_POINTER;
    if (tag != kExperts) return kAbsent;
    *out = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUnsigned(uint32_t, uint32_t*) override { return kAbsent; }
  HRESULT STDMETHODCALLTYPE GetDouble(uint32_t, double*) override { return kAbsent; }
  HRESULT STDMETHODCALLTYPE GetGuid(uint32_t tag, GUID* out) override {
    if (out == nullptr) return E_POINTER;
    if (tag != kObjectId) return kAbsent;
    *out = cable_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(uint32_t tag, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (tag == kExpertName) *out = SysAllocString(L"kova");
    if (tag == kResourceName) *out = SysAllocString(name_.c_str());
    return *out != nullptr ? S_OK : kAbsent;
  }

 private:
  ~CableBag() = default;
  static constexpr uint32_t kExperts = 0x101C000;      // number of experts serving the resource
  static constexpr uint32_t kExpertName = 0x101E000;   // the first expert's name
  static constexpr uint32_t kObjectId = 0x1022000;
  static constexpr uint32_t kResourceName = 0x1045000;
  static constexpr HRESULT kAbsent = static_cast<HRESULT>(0x80040371u);
  ULONG count_ = 1;
  GUID cable_;
  std::wstring name_;
};

// The local cables and their names, read through qvckovau.dll.
std::vector<std::wstring> localCableNames() {
  std::vector<std::wstring> names;
  tStatus status;
  nQVCKOVA100::tKOVASession session(L"", status);
  nQVCKOVA100::tKOVAReaderWithLock reader(session, status);
  if (status.code != 0) return names;
  GUID ids[16];
  size_t count = 16;
  reader.reader->listCables(ids, &count, status);
  for (size_t i = 0; i < count && status.code == 0; ++i) {
    wchar_t name[64] = {};
    size_t length = 64;
    reader.reader->getCableName(ids[i], name, &length, status);
    names.push_back(name);
  }
  return names;
}

class ExplorerWineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(registerInstallation(programFolder()));
    library_ = loadProvider();
  }

  void SetUp() override {
    ASSERT_NE(library_, nullptr) << "error " << GetLastError();
    entry_ = providerEntry(library_);
    ASSERT_NE(entry_, nullptr);
    storageObjects_ = yxsSim_liveObjects();
    hostObjects_ = kovauitest::HostUnknown::live();
    host_ = std::make_unique<ExplorerHost>();
    host_->addStorage(L"");
    ASSERT_EQ(entry_(FALSE, &provider_), S_OK);
    ASSERT_EQ(provider_->Initialize(host_->services(), 0, 0, host_->hostObject()), S_OK);
  }

  // Every storage, host and framework object the provider was given or made is
  // released, and every storage text given back.
  void TearDown() override {
    if (provider_ != nullptr) {
      provider_->Terminate();
      provider_->Release();
    }
    host_.reset();
    EXPECT_EQ(yxsSim_liveObjects(), storageObjects_) << "storage objects left alive";
    EXPECT_EQ(yxsSim_liveTexts(), 0) << "storage texts not given back";
    EXPECT_EQ(kovauitest::HostUnknown::live(), hostObjects_) << "host objects not given back";
    using tLive = long (*)();
    auto frameworkObjects = reinterpret_cast<tLive>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"qvsysapi.dll"), "qvsysSim_liveObjects")));
    ASSERT_NE(frameworkObjects, nullptr);
    EXPECT_EQ(frameworkObjects(), 0) << "framework objects left alive";
  }

  // The create-new wizard of the local system's Device category node.
  IyxCreateNewWizard* localWizard(CQVIM& target) {
    target = CQVIM();
    target.itemClass = kDeviceCategory;
    target.identity = kProviderGuid;
    host_->addItem(target, nullptr, L"");
    IUnknown* object = nullptr;
    EXPECT_EQ(provider_->HostCreateItemUI(&target, nullptr, &object), S_OK);
    if (object == nullptr) return nullptr;
    void* wizard = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IyxCreateNewWizard, &wizard), S_OK);
    object->Release();
    return static_cast<IyxCreateNewWizard*>(wizard);
  }

  // A local cable the explorer shows: the item's own IUnknown (which keeps the
  // aggregated item alive; `outer` is the explorer object) and its item UI, whose
  // reference is the explorer object's.
  IUnknown* showCable(const GUID& cable, IyxItemUI** ui) {
    *ui = nullptr;
    CQVIM record;
    record.itemClass = kCableItemClass;
    record.identity = cable;
    CableBag* bag = new CableBag(cable);
    ExplorerObject* object = host_->addItem(record, bag, L"");
    bag->Release();
    IUnknown* resource = static_cast<IyxSystemObjectSource*>(object);
    IUnknown* item = nullptr;
    EXPECT_EQ(provider_->HostCreateNthItemUI(&record, resource, 0, resource, &item), S_OK);
    if (item == nullptr) return nullptr;
    EXPECT_EQ(item->QueryInterface(IID_IyxItemUI, reinterpret_cast<void**>(ui)), S_OK);
    return item;
  }

  static HMODULE library_;
  PFN_yxGetProvider entry_ = nullptr;
  std::unique_ptr<ExplorerHost> host_;
  int64_t storageObjects_ = 0;
  int64_t hostObjects_ = 0;
  IyxProvider* provider_ = nullptr;
  const Language language_ = languageOfThisRun();
};

HMODULE ExplorerWineTest::library_ = nullptr;

TEST_F(ExplorerWineTest, DescribesItselfItsItemClassesAndItemTypes) {
  YX_PROVIDER_INFO info{};
  ASSERT_EQ(provider_->GetProviderInfo(&info), S_OK);
  EXPECT_EQ(info.version, 7u);
  EXPECT_TRUE(IsEqualGUID(info.provider, kProviderGuid));
  EXPECT_EQ(info.value1, 1u);
  EXPECT_EQ(info.value2, 1u);

  GUID* classes = nullptr;
  ULONG count = 0;
  ASSERT_EQ(provider_->GetItemClasses(&classes, &count), S_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_TRUE(IsEqualGUID(classes[0], kRemoteDeviceCategory));
  EXPECT_TRUE(IsEqualGUID(classes[1], kCableItemClass));
  EXPECT_TRUE(IsEqualGUID(classes[2], kCableItemClass));
  EXPECT_TRUE(IsEqualGUID(classes[3], kDeviceCategory));
  CoTaskMemFree(classes);

  YX_ITEM_TYPE* types = nullptr;
  count = 7;
  EXPECT_TRUE(SUCCEEDED(provider_->GetItemTypes(&types, &count)));
  EXPECT_EQ(count, 0u);
  CoTaskMemFree(types);

  BSTR name = nullptr;
  EXPECT_EQ(provider_->HostGetItemClassName(&kCableItemClass, &name), E_FAIL);
}

TEST_F(ExplorerWineTest, LanguageOfTheUserLocale) {
  // The German language library at the computed path replaces the provider's own
  // strings in a German locale and is not loaded otherwise.
  EXPECT_EQ(GetModuleHandleW(L"qvkovauideuu.dll") != nullptr, language_.german);
}

TEST_F(ExplorerWineTest, CreatesACableThroughTheWizardAndDeletesItWithConfirmation) {
  CQVIM target;
  IyxCreateNewWizard* wizard = localWizard(target);
  ASSERT_NE(wizard, nullptr);
  ULONG count = 0;
  YX_CREATE_NEW_ENTRY* entries = nullptr;
  ASSERT_EQ(wizard->GetEntriesForTarget(kDeviceCategory, &target, &count, &entries), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(take(entries[0].caption), language_.cableCaption);
  EXPECT_TRUE(IsEqualGUID(entries[0].itemClass, nQVCKOVA100::kCableClassId));
  ASSERT_NE(entries[0].image, nullptr);
  EXPECT_EQ(iconColour(entries[0].image), language_.iconColour);
  CoTaskMemFree(entries);

  CQVIM record;
  ASSERT_EQ(wizard->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), S_OK);
  wizard->Release();
  EXPECT_TRUE(host_->messages().empty());
  ASSERT_EQ(localCableNames(), std::vector<std::wstring>{L"KOVACable0"});

  tStatus status;
  GUID cable{};
  {
    nQVCKOVA100::tKOVASession session(L"", status);
    nQVCKOVA100::tKOVAReaderWithLock reader(session, status);
    ASSERT_TRUE(reader.reader->findCableByName(L"KOVACable0", &cable, status));
  }
  IyxItemUI* ui = nullptr;
  IUnknown* item = showCable(cable, &ui);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(ui, nullptr);

  // No keeps the cable; yes deletes it.
  host_->answerWith(IDNO);
  EXPECT_EQ(ui->OnKey(WM_KEYDOWN, VK_DELETE, 0), S_FALSE);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].text, language_.confirmation);
  EXPECT_EQ(host_->messages()[0].caption, language_.confirmationCaption);
  EXPECT_EQ(localCableNames().size(), 1u);
  host_->answerWith(IDYES);
  ui->OnKey(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(host_->messages().size(), 2u);
  EXPECT_TRUE(localCableNames().empty());
  ui->Release();
  item->Release();
}

}  // namespace
