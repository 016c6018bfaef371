// Shared fixture and test objects of the UI framework's tests: every test starts
// from a reset Windows stand-in, registry read and storage stand-in (strict, no
// injected faults, counters at zero), and ends with no framework, host or storage
// object alive and no task or global memory block left.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/explorer/explorer_host.h"
#include "sim/host/host.h"
#include "sim/win32/win32_control.h"
#include "sim/yxs/tests/yxs_test_support.h"
#include "sim/yxs/yxs_sim_control.h"
#include "ui/framework/tests/stored_graph.h"
#include "ui/framework/yx_framework.h"

namespace uitest {

using simhost::callSlot;

inline GUID makeGuid(std::uint32_t n) { return GUID{n, 0x1234, 0x5678, {0x9A, 0xBC, 0, 0, 0, 0, 0, 1}}; }

// {534F42D1-D94C-394B-2203-BE3A94D12CC9}, the cable record class.
inline constexpr GUID kCableClass = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
inline const GUID kItemClass = makeGuid(0xC1A55);
inline const GUID kProviderGuid = makeGuid(0x9E0F);

inline yxCommandKey commandKey(std::uint32_t n, std::uint32_t index = 0) { return yxCommandKey{makeGuid(n), index}; }

class TestProvider;

// An item UI with a few rows and hooks the tests set.
class TestItem : public CyxItemUI {
 public:
  std::vector<CyxCommandRow> popupRows;
  HRESULT execAnswer = S_FALSE;
  int execCalls = 0;
  std::function<void()> duringExec;  // runs inside the command hook when set
  void setDeleteKey(bool on) { m_flags = on ? (m_flags | kYxItemDeleteKey) : (m_flags & ~kYxItemDeleteKey); }
  void setImage(int kind, int id) { m_images[kind] = id; }
  void setHelp(int context, const std::wstring& file) {
    m_helpContext = context;
    m_helpFile = file;
  }
  void setTexts(const std::wstring& t0, std::uint32_t v0, const std::wstring& t1, std::uint32_t v1) {
    m_text0 = t0;
    m_value0 = v0;
    m_text1 = t1;
    m_value1 = v1;
  }
  void setFormats(bool feedwell, bool opc) {
    m_supportsFeedwell = feedwell;
    m_supportsOpc = opc;
  }

  TestItem() {
    UseCommand(&m_myCommand);
    UsePopupMenu(&m_myPopup);
  }

 private:
  class ItemCommand : public CyxCommand {
   public:
    using CyxCommand::CyxCommand;
    HRESULT ExecCommand(yxCommandKey) override {
      auto* item = static_cast<TestItem*>(Item());
      ++item->execCalls;
      if (item->duringExec) item->duringExec();
      return item->execAnswer;
    }
  };
  class ItemPopup : public CyxPopupMenu {
   public:
    using CyxPopupMenu::CyxPopupMenu;
    HRESULT AddEntries(std::uint32_t flags, IyxCommandBuilder* builder, std::uint32_t* counter) override {
      auto* item = static_cast<TestItem*>(Item());
      for (const CyxCommandRow& row : item->popupRows) {
        const CyxCommandRow* p = &row;
        yxAddCommandEntry(flags, p, builder, counter, item->Provider());
      }
      return S_OK;
    }
  };
  ItemCommand m_myCommand{this};
  ItemPopup m_myPopup{this};
};

// A host-side command handler with a scripted answer (GetCommandState: state 5
// with S_OK), counting its calls.
class ScriptedCommand : public IyxCommand2, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(ScriptedCommand)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCommand, IyxCommand2)
  QV_END_COM_MAP()
  HRESULT answer = S_FALSE;
  std::atomic<int> calls{0};
  HRESULT STDMETHODCALLTYPE InvokeCommand(yxCommandKey) override { return ++calls, answer; }
  HRESULT STDMETHODCALLTYPE QueryCommandInfo(void*) override { return ++calls, answer; }
  HRESULT STDMETHODCALLTYPE GetCommandState(yxCommandKey, std::uint32_t* state) override {
    ++calls;
    if (answer == S_OK) *state = 5;
    return answer;
  }
  HRESULT STDMETHODCALLTYPE SetCommandState(yxCommandKey, std::uint32_t, std::uint32_t*) override {
    return ++calls, answer;
  }
  HRESULT STDMETHODCALLTYPE CommandSlot7(UINT_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CommandSlot8(UINT_PTR) override { return E_NOTIMPL; }
  // A new handler with one reference.
  static ScriptedCommand* Create(HRESULT answer) {
    CQVComObject<ScriptedCommand>* c = nullptr;
    CQVComObject<ScriptedCommand>::CreateInstance(&c);
    c->AddRef();
    c->answer = answer;
    return c;
  }
};

// A provider built on the framework: classes, types and questionable items as the
// tests set them; item UIs through the registered infos.
class TestProvider : public CyxProvider {
 public:
  std::vector<GUID> classes;
  std::vector<CyxItemType> types;
  std::vector<GUID> questionableGuids;
  std::vector<std::uint32_t> questionableValues;
  std::map<int, std::wstring> overrides;
  int fillCalls = 0;

  GUID GetProviderGuid() override { return kProviderGuid; }
  void GetItemClassGuids(std::vector<GUID>& out) override { out = classes; }
  void GetBindableInterfaceIds(std::vector<GUID>& out) override { out = classes; }
  void GetItemTypeRecords(std::vector<CyxItemType>& out) override { out = types; }
  HRESULT GetQuestionableItems(std::vector<GUID>& guids, std::vector<std::uint32_t>& values) override {
    guids = questionableGuids;
    values = questionableValues;
    return S_OK;
  }
  void FillStringOverrides() override {
    ++fillCalls;
    for (auto& [id, text] : overrides) m_stringOverrides[id] = text;
  }
  HRESULT CreateItemUI(const CQVIM& item, IUnknown* outer, IUnknown** out) override {
    return yxpCreateItemUIFromInfos<TestProvider>(item, outer, out, this);
  }
  HRESULT CreateNthItemUI(const CQVIM& item, IUnknown* resource, std::uint32_t skip, IUnknown* outer,
                          IUnknown** out) override {
    return yxpCreateNthItemUIFromInfos<TestProvider>(item, resource, skip, outer, out, this);
  }
  bool rejectDevices = false;
  bool DeviceFilter(IUnknown*, int) { return !rejectDevices; }
};

// A new provider with one reference.
inline CQVComObject<TestProvider>* newProvider() {
  CQVComObject<TestProvider>* provider = nullptr;
  EXPECT_EQ(CQVComObject<TestProvider>::CreateInstance(&provider), S_OK);
  provider->AddRef();
  return provider;
}

inline IyxProvider5* providerInterface(CQVComObject<TestProvider>* p) { return static_cast<IyxProvider5*>(p); }

// A new item UI (not aggregated) with one reference.
template <class T = TestItem>
CQVComObject<T>* newItem() {
  CQVComObject<T>* item = nullptr;
  EXPECT_EQ(CQVComObject<T>::CreateInstance(&item), S_OK);
  item->AddRef();
  return item;
}

inline std::wstring textOf(BSTR text) { return text == nullptr ? L"" : std::wstring(text, SysStringLen(text)); }

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32sim::reset();
    yxResetRegistryForTests();
    yxSetModuleHandles(nullptr, nullptr);
    CyxProvider::SetSharedHostValue(0);
    baseline_ = yxLiveObjects();
    // The storage must not be kinder than a real one.
    storageSim().reset();
    storageSim().setStrict(1);
  }
  void TearDown() override {
    yxpClearItemInfos<TestProvider>();
    explorers_.clear();
    graphs_.clear();
    EXPECT_EQ(yxLiveObjects(), baseline_) << "framework objects left alive";
    EXPECT_EQ(explorersim::liveObjects(), 0) << "host objects left alive";
    EXPECT_EQ(storageSim().liveObjects(), storageBaseline_) << "storage objects left alive";
    EXPECT_EQ(storageSim().uncommittedAtUnlock(), 0) << "writes left pending at an unlock";
    storageSim().reset();
    EXPECT_EQ(win32sim::liveTaskMemBlocks(), 0) << "task memory left";
    EXPECT_EQ(win32sim::liveGlobalBlocks(), 0) << "global memory left";
    EXPECT_EQ(win32sim::moduleStateDepth(), 0);
    EXPECT_EQ(CyxProvider::FindProvider(nullptr), nullptr) << "a provider stayed current";
  }
  // A storage of `target` in the test's data directory and an explorer over it,
  // both living until the end of the test.
  StoredGraph& newGraph(const std::wstring& target = L"") {
    if (data_ == nullptr) data_ = std::make_unique<yxstest::TempDir>();
    graphs_.push_back(std::make_unique<StoredGraph>(data_->path(), target));
    return *graphs_.back();
  }
  explorersim::Explorer& newExplorer(StoredGraph* graph) {
    explorers_.push_back(std::make_unique<explorersim::Explorer>(graph != nullptr ? graph->handle() : nullptr));
    return *explorers_.back();
  }
  explorersim::Explorer& newExplorer(IyxsStorage* storage) {
    explorers_.push_back(std::make_unique<explorersim::Explorer>(storage));
    return *explorers_.back();
  }
  std::int64_t baseline_ = 0;
  // Taken before any fixture member opens a storage.
  std::int64_t storageBaseline_ = storageSim().liveObjects();

 private:
  std::vector<std::unique_ptr<StoredGraph>> graphs_;
  std::unique_ptr<yxstest::TempDir> data_;
  std::vector<std::unique_ptr<explorersim::Explorer>> explorers_;
};

}  // namespace uitest

namespace uitest {

// The storage class of the tests' items and the members that an item delegates
// through (sim/yxs/tests/graph_classes.h).
using yxsgraphdd::kPeerMember;   // kind 5
using yxsgraphdd::kPeersMember;  // kind 12
using yxsgraphdd::kStoredItemClass;

// An explorer with a storage graph and an initialised provider whose infos create
// TestItems for local and remote cables.
class Scene : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    graph = &newGraph(L"");
    host = &newExplorer(graph);
    provider = initializedProvider();
    yxpRegisterItemInfo<TestProvider>(
        kItemClass, new CyxpDeviceItemYxsInfoT<TestItem, TestProvider>(false, &TestProvider::DeviceFilter, L"kova",
                                                                        kStoredItemClass));
    yxpRegisterItemInfo<TestProvider>(
        kItemClass, new CyxpDeviceItemYxsInfoT<TestItem, TestProvider>(true, &TestProvider::DeviceFilter, L"kova",
                                                                        kStoredItemClass));
  }
  void TearDown() override {
    host->clear();
    if (provider != nullptr) {
      providerInterface(provider)->Terminate();
      providerInterface(provider)->Release();
    }
    UiTest::TearDown();
  }

  // A new provider (one reference) initialised with the host, as the explorer does.
  CQVComObject<TestProvider>* initializedProvider() {
    auto* made = newProvider();
    EXPECT_EQ(providerInterface(made)->Initialize(host->services(), 0, 0, host->hostObject()), S_OK);
    providerInterface(made)->SetExtraHostInterface(host->extraHost());
    return made;
  }
  // The record of a storage item.
  static CQVIM recordOf(const GUID& id, const wchar_t* name = nullptr) {
    CQVIM r;
    r.itemClass = kItemClass;
    r.identity = id;
    if (name != nullptr) r.name = SysAllocString(name);
    return r;
  }
  // The explorer object of a record whose bag names the "KOVA" expert second.
  IUnknown* explorerObject(const CQVIM& record, const GUID& objectId, std::vector<std::wstring> experts = {
                                                                          L"other", L"KOVA"}) {
    return host->addExplorerObject(record, experts, {GUID_NULL, objectId}, L"PXI-1");
  }
  // Asks the provider for the item UI of the record, as the explorer does (slot 14);
  // the answer's IUnknown (one reference) or null.
  IUnknown* create(const CQVIM& record, IUnknown* resource, std::uint32_t skip = 0, HRESULT* result = nullptr) {
    IUnknown* out = nullptr;
    HRESULT hr = providerInterface(provider)->HostCreateNthItemUI(&record, resource, skip, nullptr, &out);
    if (result != nullptr) *result = hr;
    return out;
  }
  // A storage cable with its explorer object and item UI.
  struct Cable {
    GUID id;
    IUnknown* unknown = nullptr;
    TestItem* item = nullptr;
    IyxItemUI5* ui = nullptr;  // one reference
  };
  Cable addCable(const wchar_t* name, bool withItem = true) {
    Cable cable;
    cable.id = graph->addObject(kStoredItemClass, name);
    CQVIM record = recordOf(cable.id);
    IUnknown* resource = explorerObject(record, cable.id);
    if (!withItem) return cable;
    cable.unknown = create(record, resource);
    EXPECT_NE(cable.unknown, nullptr);
    if (cable.unknown != nullptr) {
      cable.item = &static_cast<CQVComPolyObject<TestItem>*>(cable.unknown)->contained();
      cable.unknown->QueryInterface(IID_IyxItemUI5, reinterpret_cast<void**>(&cable.ui));
      cable.unknown->Release();
    }
    return cable;
  }

  StoredGraph* graph = nullptr;
  explorersim::Explorer* host = nullptr;
  CQVComObject<TestProvider>* provider = nullptr;
};

}  // namespace uitest
