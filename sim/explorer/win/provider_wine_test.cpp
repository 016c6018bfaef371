// qvkovauiu.yxx as the configuration explorer drives it under Wine: loaded with
// LoadLibrary from the installation's "UI Providers" folder (the installation path
// in the real registry), its decorated export, initialised with the explorer host
// stand-in of the Linux tests; provider description, item classes and item types; the create-new wizard's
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
#include "sim/explorer/explorer_host.h"
#include "sim/yxs/win/yxs_memory_control.h"

extern "C" HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);

namespace {

using namespace providerhost;
using explorersim::Explorer;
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
    hostObjects_ = explorersim::liveObjects();
    host_ = std::make_unique<Explorer>();
    IyxsStorage* storage = nullptr;
    ASSERT_EQ(yxsGetConfiguration(L"", &storage), S_OK);
    host_->addStorage(storage);
    storage->Release();
    host_->answerMessages(IDNO);
    provider_ = initialisedProvider(entry_, *host_);
    ASSERT_NE(provider_, nullptr);
  }

  // Every storage, host and framework object the provider was given or made is
  // released, and every storage text given back.
  void TearDown() override {
    endProvider(provider_);
    host_.reset();
    EXPECT_EQ(yxsSim_liveObjects(), storageObjects_) << "storage objects left alive";
    EXPECT_EQ(yxsSim_liveTexts(), 0) << "storage texts not given back";
    EXPECT_EQ(explorersim::liveObjects(), hostObjects_) << "host objects not given back";
    using tLive = long (*)();
    auto frameworkObjects = reinterpret_cast<tLive>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"qvsysapi.dll"), "qvsysSim_liveObjects")));
    ASSERT_NE(frameworkObjects, nullptr);
    EXPECT_EQ(frameworkObjects(), 0) << "framework objects left alive";
  }

  IyxCreateNewWizard* localWizard(CQVIM& target) { return providerhost::localWizard(provider_, *host_, target); }
  IUnknown* showCable(const GUID& cable, IyxItemUI** ui) { return providerhost::showCable(provider_, *host_, cable, ui); }

  static HMODULE library_;
  PFN_yxGetProvider entry_ = nullptr;
  std::unique_ptr<Explorer> host_;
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
  host_->answerMessages(IDNO);
  EXPECT_EQ(ui->OnKey(WM_KEYDOWN, VK_DELETE, 0), S_FALSE);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].text, language_.confirmation);
  EXPECT_EQ(host_->messages()[0].caption, language_.confirmationCaption);
  EXPECT_EQ(localCableNames().size(), 1u);
  host_->answerMessages(IDYES);
  ui->OnKey(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(host_->messages().size(), 2u);
  EXPECT_TRUE(localCableNames().empty());
  ui->Release();
  item->Release();
}

}  // namespace
