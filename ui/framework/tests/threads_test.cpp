// The framework called from several host threads at once: lookups of item UIs
// racing their last release, and one item's commands routed on two threads.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

// A flag one thread raises and others wait for (with the deadline).
class Signal {
 public:
  void raise() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [this] { return raised_; });
  }
  bool raised() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raised_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// An item UI whose destruction runs `duringDestruction` first (set before its
// last release), while the framework still has it entered.
class DyingItem : public TestItem {
 public:
  ~DyingItem() override {
    if (duringDestruction) duringDestruction();
  }
  std::function<void()> duringDestruction;
};

const GUID kDyingClass = makeGuid(0xD1E);

class LookupRace : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    yxpRegisterItemInfo<TestProvider>(
        kDyingClass, new CyxpDeviceItemYxsInfoT<DyingItem, TestProvider>(false, &TestProvider::DeviceFilter, L"kova",
                                                                          kStoredItemClass));
  }
  // A stored item's record and explorer object, and its item UI made by the
  // provider inside `outer` (null: not aggregated): the reference the host
  // releases last, and the item.
  struct Bound {
    CQVIM record;
    GUID id;
    IUnknown* last = nullptr;
    DyingItem* item = nullptr;
  };
  Bound bind(bool aggregated) {
    Bound bound;
    bound.id = graph->addObject(kStoredItemClass, L"c");
    bound.record = recordOf(bound.id);
    bound.record.itemClass = kDyingClass;
    IUnknown* resource = explorerObject(bound.record, bound.id);
    explorersim::Aggregator* outer = aggregated ? explorersim::Aggregator::Create() : nullptr;
    IUnknown* inner = nullptr;
    EXPECT_EQ(providerInterface(provider)->HostCreateNthItemUI(&bound.record, resource, 0, outer, &inner), S_OK);
    if (inner == nullptr) return bound;
    bound.item = &static_cast<CQVComPolyObject<DyingItem>*>(inner)->contained();
    if (outer != nullptr) {
      outer->SetInner(inner);
      bound.last = outer;
    } else {
      bound.last = inner;
    }
    return bound;
  }
};

TEST_F(LookupRace, AnItemWhoseLastReferenceIsGoneIsNotHandedOut) {
  for (bool aggregated : {false, true}) {
    Bound bound = bind(aggregated);
    ASSERT_NE(bound.item, nullptr);
    Signal dying;
    Signal looked;
    // The item's destruction has begun and waits for the lookup on the other
    // thread; its entry is still in the provider's items meanwhile.
    bound.item->duringDestruction = [&] {
      dying.raise();
      looked.wait();
    };
    CyxItemUI* found = nullptr;
    bool lookedUp = false;
    std::thread finder([&] {
      lookedUp = dying.wait();
      if (lookedUp) found = provider->FindItemUI(&bound.record);
      looked.raise();
    });
    bound.last->Release();
    finder.join();
    EXPECT_TRUE(lookedUp);
    // A dying item handed out would be used after it is freed: not touched here.
    EXPECT_EQ(found, nullptr) << (aggregated ? "aggregated" : "alone");
    EXPECT_EQ(provider->LookupItem(bound.record), nullptr);
  }
}

TEST_F(LookupRace, LookupsRacingTheLastReleaseGetALiveItemOrNone) {
  for (int run = 0; run < 100; ++run) {
    Bound bound = bind(run % 2 == 1);
    ASSERT_NE(bound.item, nullptr);
    host->clearRecords();
    std::atomic<int> lookups{0};
    Signal started[2];
    Signal released;
    std::thread finders[2];
    for (int f = 0; f < 2; ++f) {
      finders[f] = std::thread([&, f] {
        int mine = 0;
        bool last = false;
        while (!last) {
          last = released.raised();
          CyxItemUI* found = provider->FindItemUI(&bound.record);
          ++mine;
          started[f].raise();
          if (found != nullptr) {
            // A live item with a reference: its methods answer as usual.
            GUID id = GUID_NULL;
            EXPECT_EQ(static_cast<IyxItemUI5*>(found)->GetObjectId(&id), S_OK);
            EXPECT_TRUE(id == bound.id);
            found->ReleaseItem();
          }
        }
        lookups += mine;
      });
    }
    EXPECT_TRUE(started[0].wait() && started[1].wait());
    bound.last->Release();
    released.raise();
    for (std::thread& finder : finders) finder.join();
    // Whichever thread gave the last reference back, the item left the items.
    EXPECT_EQ(provider->LookupItem(bound.record), nullptr) << "run " << run;
    // Each lookup asked the host once; none of the host's log entries was lost.
    EXPECT_EQ(host->count("services.35"), lookups.load()) << "run " << run;
  }
}

// A delegate that holds its first call until another thread's call came through.
class Holding : public IyxCommand2, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(Holding)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCommand, IyxCommand2)
  QV_END_COM_MAP()
  Signal holding;
  Signal otherDone;
  HRESULT STDMETHODCALLTYPE InvokeCommand(yxCommandKey) override {
    if (!first_.exchange(true)) {
      holding.raise();
      otherDone.wait();
    }
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE QueryCommandInfo(void*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetCommandState(yxCommandKey, std::uint32_t*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetCommandState(yxCommandKey, std::uint32_t, std::uint32_t*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE CommandSlot7(UINT_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CommandSlot8(UINT_PTR) override { return E_NOTIMPL; }

 private:
  std::atomic<bool> first_{false};
};

class PlainItem : public CyxItemUI {};

using RoutingThreads = UiTest;

TEST_F(RoutingThreads, OneItemsCommandRoutedOnTwoThreadsAnswersBoth) {
  auto* item = newItem<PlainItem>();
  CQVComObject<Holding>* holding = nullptr;
  ASSERT_EQ(CQVComObject<Holding>::CreateInstance(&holding), S_OK);
  holding->AddRef();
  ScriptedCommand* answering = ScriptedCommand::Create(S_OK);
  item->Command()->Router().Add(holding);
  item->Command()->Router().Add(answering);
  IyxCommand* command = item->Command();
  HRESULT firstAnswer = E_UNEXPECTED;
  std::thread first([&] { firstAnswer = command->InvokeCommand(commandKey(1)); });
  // While the first thread routes the command, the same command on another
  // thread is no re-entry: it is routed too.
  EXPECT_TRUE(holding->holding.wait());
  EXPECT_EQ(command->InvokeCommand(commandKey(1)), S_OK);
  holding->otherDone.raise();
  first.join();
  EXPECT_EQ(firstAnswer, S_OK);
  EXPECT_EQ(answering->calls, 2);
  holding->Release();
  answering->Release();
  static_cast<IyxItemUI5*>(item)->Release();
}

}  // namespace
}  // namespace uitest
