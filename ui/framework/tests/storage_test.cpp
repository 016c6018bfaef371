// The framework over the database-backed storage stand-in (libyxs.so): an item UI
// bound to a stored cable through the explorer deletes it, and its flags come from
// the cable's children.
#include <cstdlib>

#include "sim/yxs/tests/yxs_test_support.h"
#include "sim/yxs/yxs_sim_control.h"
#include "ui/framework/tests/ui_test_support.h"

extern "C" {
int32_t yxsInitialize(uint32_t);
HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);
}

namespace uitest {
namespace {

class StoredCables : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    setenv("YXS_SIM_DICTIONARIES", DICTIONARY_PATH, 1);
    setenv("YXS_SIM_DATA", data_.path().c_str(), 1);
    yxsInitialize(0);
    yxsSim_reset();
    ASSERT_EQ(yxsGetConfiguration(L"", &storage_), S_OK);
  }
  void TearDown() override {
    if (storage_ != nullptr) storage_->Release();
    UiTest::TearDown();
  }
  yxstest::TempDir data_;
  IyxsStorage* storage_ = nullptr;
};

TEST_F(StoredCables, AnItemBoundToAStoredCableDeletesItAndCommits) {
  IyxsObject* created = nullptr;
  ASSERT_EQ(storage_->CreateObject(kCableClass, 1, &created), S_OK);
  GUID id{};
  created->GetID(&id);
  created->Release();
  ASSERT_EQ(storage_->Commit(0, 0), S_OK);
  long commits = static_cast<long>(yxsSim_commitCount());

  explorersim::Explorer& host = newExplorer(storage_);
  auto* provider = newProvider();
  ASSERT_EQ(providerInterface(provider)->Initialize(host.services(), 0, 0, host.hostObject()), S_OK);
  yxpRegisterItemInfo<TestProvider>(kItemClass, new CyxpDeviceItemYxsInfoT<TestItem, TestProvider>(
                                                    false, nullptr, L"kova", kCableClass));
  CQVIM record;
  record.itemClass = kItemClass;
  record.identity = id;
  IUnknown* resource = host.addExplorerObject(record, {L"kova"}, {id});
  IUnknown* unknown = nullptr;
  ASSERT_EQ(providerInterface(provider)->HostCreateNthItemUI(&record, resource, 0, nullptr, &unknown), S_OK);
  IyxItemUI5* ui = nullptr;
  unknown->QueryInterface(IID_IyxItemUI5, reinterpret_cast<void**>(&ui));
  unknown->Release();
  std::uint32_t flags = 0;
  EXPECT_EQ(ui->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags & kYxItemHasChildren, 0u);
  EXPECT_EQ(ui->Delete(FALSE), S_OK);
  EXPECT_EQ(yxsSim_commitCount(), commits + 1);
  IyxsObject* gone = nullptr;
  EXPECT_EQ(storage_->GetObject(id, &gone), kYxsSimNoObject);
  ui->Release();
  host.clear();
  providerInterface(provider)->Terminate();
  providerInterface(provider)->Release();
}

}  // namespace
}  // namespace uitest
