// qvkovauiu.yxx meets qvckovau.dll as the configuration explorer makes it meet it:
// the store is imported delay-loaded, so it is loaded at the first use of the store
// and not before; and where it is missing, that first use fails as any storage
// failure does (the storage message, a failed result, nothing written) while the
// explorer lives on. This program imports neither the store nor the storage
// libraries, so whatever loads them is the provider.
//
// Run from two installations: StoreOnFirstUse.* with the store and the storage
// beside the program, StoreMissing.* with the storage but without the store.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cable/store/kova_store.h"
#include "cable/store/yxs_storage.h"
#include "sim/explorer/report_writer.h"
#include "sim/explorer/win/provider_host.h"

namespace {

using namespace providerhost;
using explorersim::Explorer;

// The explorer with the provider loaded from its installation and initialised.
class StoreLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registerInstallation(programFolder()));
    HMODULE library = loadProvider();
    ASSERT_NE(library, nullptr) << "error " << GetLastError();
    PFN_yxGetProvider entry = providerEntry(library);
    ASSERT_NE(entry, nullptr);
    host_ = std::make_unique<Explorer>();
    host_->answerMessages(IDOK);
    provider_ = initialisedProvider(entry, *host_);
    ASSERT_NE(provider_, nullptr);
  }

  void TearDown() override {
    endProvider(provider_);
    host_.reset();
  }

  // The wizard's create on the local system, as the explorer calls it.
  HRESULT createThroughTheWizard() {
    CQVIM target;
    IyxCreateNewWizard* wizard = localWizard(provider_, *host_, target);
    if (wizard == nullptr) return E_UNEXPECTED;
    CQVIM record;
    const HRESULT created = wizard->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record);
    wizard->Release();
    return created;
  }

  std::unique_ptr<Explorer> host_;
  IyxProvider* provider_ = nullptr;
};

bool loaded(const wchar_t* library) { return GetModuleHandleW(library) != nullptr; }

// The number of cables in the local storage, counted through the storage library
// that the store loaded (-1 when it is not loaded or cannot be read).
int localCableCount() {
  HMODULE yxs = GetModuleHandleW(L"yxs.dll");
  if (yxs == nullptr) return -1;
  auto open = reinterpret_cast<tYxsGetConfiguration>(
      reinterpret_cast<void*>(GetProcAddress(yxs, "yxsGetConfiguration")));
  IyxsStorage* storage = nullptr;
  if (open == nullptr || open(L"", &storage) < 0 || storage == nullptr) return -1;
  int count = -1;
  IUnknown* handle = nullptr;
  IyxsEnumObjectIds* ids = nullptr;
  if (storage->OpenClass(nQVCKOVA100::kCableClassId, 1, 0, &handle) >= 0 &&
      storage->EnumObjects(handle, &ids) >= 0 && ids != nullptr) {
    count = 0;
    GUID id{};
    uint32_t fetched = 0;
    while (ids->Next(1, &id, &fetched) == S_OK && fetched == 1) ++count;
  }
  if (ids != nullptr) ids->Release();
  if (handle != nullptr) handle->Release();
  storage->Release();
  return count;
}

using StoreOnFirstUse = StoreLoadTest;

TEST_F(StoreOnFirstUse, TheWizardsCreateLoadsTheStore) {
  EXPECT_FALSE(loaded(L"qvckovau.dll")) << "the provider's load must not load the store";
  CQVIM target;
  IyxCreateNewWizard* wizard = localWizard(provider_, *host_, target);
  ASSERT_NE(wizard, nullptr);
  ULONG count = 0;
  YX_CREATE_NEW_ENTRY* entries = nullptr;
  ASSERT_EQ(wizard->GetEntriesForTarget(kDeviceCategory, &target, &count, &entries), S_OK);
  ASSERT_EQ(count, 1u);
  SysFreeString(entries[0].caption);
  CoTaskMemFree(entries);
  EXPECT_FALSE(loaded(L"qvckovau.dll")) << "offering the entry needs no store";

  CQVIM record;
  EXPECT_EQ(wizard->Create(&target, &nQVCKOVA100::kCableClassId, 0, &record), S_OK);
  wizard->Release();
  EXPECT_TRUE(host_->messages().empty());
  EXPECT_TRUE(loaded(L"qvckovau.dll"));
  EXPECT_EQ(localCableCount(), 1);
}

// The explorer of an installation without the cable store: its own configuration
// storage (the storage library loaded as the explorer has it) is there.
class StoreMissing : public StoreLoadTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadLibraryW(L"qvckovau.dll"), nullptr) << "qvckovau.dll must not be on this test's search path";
    HMODULE yxs = LoadLibraryW(L"yxs.dll");
    ASSERT_NE(yxs, nullptr);
    auto open = reinterpret_cast<tYxsGetConfiguration>(
        reinterpret_cast<void*>(GetProcAddress(yxs, "yxsGetConfiguration")));
    ASSERT_NE(open, nullptr);
    StoreLoadTest::SetUp();
    ASSERT_EQ(open(L"", &storage_), S_OK);
    host_->addStorage(storage_);
  }

  void TearDown() override {
    StoreLoadTest::TearDown();
    if (storage_ != nullptr) storage_->Release();
  }

  // A cable stored by another storage client (the store is what is missing, not
  // the cables).
  GUID storedCable() {
    IyxsObject* object = nullptr;
    GUID id{};
    EXPECT_EQ(storage_->CreateObject(nQVCKOVA100::kCableClassId, 0, &object), S_OK);
    if (object == nullptr) return id;
    EXPECT_EQ(object->GetID(&id), S_OK);
    object->Release();
    EXPECT_EQ(storage_->Commit(0, 0), S_OK);
    return id;
  }

  IyxsStorage* storage_ = nullptr;
};

const std::wstring kStorageMessage =
    L"The Create New operation failed because the connection to the YAX storage failed.";

TEST_F(StoreMissing, TheWizardsCreateFailsWithTheStorageMessage) {
  // Twice: a failed first use leaves nothing behind that the next one trips on.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(createThroughTheWizard(), E_FAIL) << "attempt " << attempt;
    ASSERT_EQ(host_->messages().size(), static_cast<size_t>(attempt));
    EXPECT_EQ(host_->messages().back().text, kStorageMessage);
    EXPECT_EQ(host_->messages().back().caption, L"Create New Failed");
  }
  EXPECT_FALSE(loaded(L"qvckovau.dll"));
}

TEST_F(StoreMissing, ACableItemsReportFailsAndWritesNothing) {
  const GUID cable = storedCable();
  IyxItemUI* ui = nullptr;
  IUnknown* item = showCable(provider_, *host_, cable, &ui);
  ASSERT_NE(item, nullptr);
  IyxReportable* reportable = nullptr;
  ASSERT_EQ(item->QueryInterface(IID_IyxReportable, reinterpret_cast<void**>(&reportable)), S_OK);
  auto* report = explorersim::RecordingReport::Create();
  EXPECT_TRUE(FAILED(reportable->WriteReport(0, 0, 0, static_cast<IyxReportWriter*>(report))));
  EXPECT_TRUE(report->keys.empty());
  EXPECT_TRUE(report->tables.empty());
  static_cast<IyxReportWriter*>(report)->Release();
  reportable->Release();
  ui->Release();
  item->Release();
  EXPECT_FALSE(loaded(L"qvckovau.dll"));
}

}  // namespace
