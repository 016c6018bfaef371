// The framework over the database-backed storage stand-in (libyxs.so): an item UI
// bound to a stored cable through the explorer deletes it, and its flags come from
// the cable's children.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

// Each test gets a fresh stored graph; storage_ is its handle without an added reference, so it
// must not be released here.
class StoredCables : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    graph_ = &newGraph();
    storage_ = graph_->handle();
  }
  StoredGraph* graph_ = nullptr;
  IyxsStorage* storage_ = nullptr;
};

TEST_F(StoredCables, AnItemBoundToAStoredCableDeletesItAndCommits) {
  GUID id = graph_->addObject(kCableClass);
  long commits = static_cast<long>(storageSim().commitCount());

  explorersim::Explorer& host = newExplorer(storage_);
  auto* provider = newProvider();
  ASSERT_EQ(providerInterface(provider)->Initialize(host.services(), 0, 0, host.hostObject()), S_OK);
  // Binds kItemClass to item UIs over objects of kCableClass, which is what lets the created UI
  // reach the stored cable.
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
  // The new cable has no children, so the has-children flag must be clear.
  EXPECT_EQ(flags & kYxItemHasChildren, 0u);
  EXPECT_EQ(ui->Delete(FALSE), S_OK);
  EXPECT_EQ(storageSim().commitCount(), commits + 1);
  IyxsObject* gone = nullptr;
  EXPECT_EQ(storage_->GetObject(id, &gone), kYxsSimNoObject);
  ui->Release();
  // Teardown order: the item UI is released first, then the explorer's objects are cleared, then
  // the provider is terminated before its last release.
  host.clear();
  providerInterface(provider)->Terminate();
  providerInterface(provider)->Release();
}

}  // namespace
}  // namespace uitest
