// The storage deletion walk and the storage error type.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

// Tests yxsDeleteObjectTree and the storage helpers' error reporting against a StoredGraph. The
// fixture keeps the storage's notifier interface, and each test adds and links objects, injects
// failures with failNext, and checks which objects remain and how many calls were made. With its
// last argument false, a helper returns the failing HRESULT; with true, it throws a CyxsException.
// That exception names the failing interface method and copies any error information the failing
// call set.
class DeletionWalk : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    graph = &newGraph();
    IyxsStorage* storage = graph->storage();
    // Only the notifier is kept; the storage reference is dropped at once. The notifier is
    // released in TearDown so the storage object count can return to its baseline.
    storage->QueryInterface(IID_IyxsStorageNotifier, reinterpret_cast<void**>(&notifier));
    storage->Release();
  }
  void TearDown() override {
    notifier->Release();
    UiTest::TearDown();
  }
  const GUID cls = yxsgraphdd::kPlainClass;
  StoredGraph* graph = nullptr;
  IyxsStorageNotifier* notifier = nullptr;
};

TEST_F(DeletionWalk, AnObjectWithoutChildrenReadsItsIdAndGoes) {
  GUID id = graph->addObject(cls);
  EXPECT_EQ(yxsDeleteObjectTree(notifier, graph->object(id), false), S_OK);
  EXPECT_FALSE(graph->exists(id));
  // The walk reads the object's id exactly once before removing it.
  EXPECT_EQ(graph->calls("GetID"), 1);
}

TEST_F(DeletionWalk, ChildrenFirstAndAFailingChildDoesNotStopItsParent) {
  GUID parent = graph->addObject(cls);
  GUID child1 = graph->addObject(cls);
  GUID child2 = graph->addObject(cls);
  GUID shared = graph->addObject(cls);
  GUID other = graph->addObject(cls);
  graph->link(parent, child1);
  graph->link(parent, child2);
  graph->link(parent, shared);
  graph->link(other, shared);
  // Children are removed before their parent, so the first RemoveObject call is child1's.
  graph->failNext("RemoveObject", kYxsSimInjected, 1);  // child1's own removal
  // The walk still reports S_OK, and the parent goes even though one child stayed.
  EXPECT_EQ(yxsDeleteObjectTree(notifier, graph->object(parent), false), S_OK);
  EXPECT_FALSE(graph->exists(parent));
  EXPECT_TRUE(graph->exists(child1));
  EXPECT_FALSE(graph->exists(child2));
  // A child that another parent still holds goes with the tree.
  EXPECT_FALSE(graph->exists(shared));
}

TEST_F(DeletionWalk, AFailingArrayReadKeepsTheObjectAndCarriesTheErrorInformation) {
  GUID id = graph->addObject(cls);
  // The trailing true attaches error information. The next test's plain failNext leaves those
  // texts empty.
  graph->failNext("GetReferenceArray", static_cast<HRESULT>(0x80070005u), 1, 0, true);
  // With throwing off, the read's HRESULT comes back unchanged and the object is not removed.
  EXPECT_EQ(yxsDeleteObjectTree(notifier, graph->object(id), false), static_cast<HRESULT>(0x80070005u));
  EXPECT_TRUE(graph->exists(id));
  graph->failNext("GetReferenceArray", kYxsSimInjected, 1, 0, true);
  try {
    // Passing true makes the same failure throw instead of return.
    yxsDeleteObjectTree(notifier, graph->object(id), true);
    FAIL() << "no exception";
  } catch (const CyxsException& e) {
    EXPECT_STREQ(e.what(), "IyxsObject::GetReferenceArray");
    EXPECT_EQ(e.Result(), kYxsSimInjected);
    EXPECT_EQ(e.Description(), kYxsSimErrorDescription);
    EXPECT_EQ(e.Source(), kYxsSimErrorSource);
    EXPECT_EQ(e.HelpFile(), kYxsSimErrorHelpFile);
    EXPECT_EQ(e.HelpContext(), kYxsSimErrorHelpContext);
    EXPECT_TRUE(e.ErrorGuid() == kYxsSimErrorGuid);
    // A copied exception keeps the same texts.
    CyxsException copy(e);
    EXPECT_EQ(copy.Description(), e.Description());
  }
  // Handling the exception must leave no error-information object alive.
  EXPECT_EQ(win32sim::liveErrorInfos(), 0);
}

TEST_F(DeletionWalk, WithoutErrorInformationTheTextsStayEmpty) {
  GUID id = graph->addObject(cls);
  IyxsObject* object = graph->object(id);
  graph->failNext("GetID", kYxsSimInjected);
  try {
    // yxsGetID throws on failure, and what() names the interface method that failed.
    yxsGetID(object, nullptr);
    FAIL() << "no exception";
  } catch (const CyxsException& e) {
    EXPECT_STREQ(e.what(), "IyxsObject::GetID");
    EXPECT_TRUE(e.Description().empty());
    EXPECT_TRUE(e.ErrorGuid() == GUID_NULL);
  }
  graph->failNext("RemoveObject", kYxsSimInjected);
  try {
    yxsRemoveObject(notifier, id, nullptr);
    FAIL() << "no exception";
  } catch (const CyxsException& e) {
    EXPECT_STREQ(e.what(), "IyxsStorage::RemoveObject");
  }
  object->Release();
}

TEST_F(DeletionWalk, UnlinkRemovesBothEntries) {
  GUID parent = graph->addObject(cls);
  GUID child = graph->addObject(cls);
  graph->link(parent, child);
  // Unlinking clears both sides: the child entry in the parent and the parent entry in the child.
  EXPECT_EQ(yxsUnlink(graph->object(parent), graph->object(child), 0, false), S_OK);
  EXPECT_TRUE(graph->array(parent, kYxsChildrenTag).empty());
  EXPECT_TRUE(graph->array(child, kYxsParentsTag).empty());
  std::vector<IyxsObject*> none;
  // Collecting from an empty array succeeds and adds nothing to the vector.
  EXPECT_EQ(yxsCollectReferences(graph->object(parent), kYxsChildrenTag, none, false), S_OK);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace uitest
