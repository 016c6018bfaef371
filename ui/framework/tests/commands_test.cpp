// Commands, menus and delegation: the routing rules, the entry records handed to
// the builder, and items that delegate to each other.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

yxCommandKey key(std::uint32_t n, std::uint32_t index = 0) { return commandKey(n, index); }

class Commands : public UiTest {};

TEST_F(Commands, RoutingRulesPerMethod) {
  auto* item = newItem();
  CyxCommand* command = item->Command();
  IyxCommand* asHost = command;
  // Without handlers and without an override.
  EXPECT_EQ(asHost->InvokeCommand(key(1)), S_FALSE);
  std::uint32_t state = 9;
  EXPECT_EQ(asHost->GetCommandState(key(1), &state), S_FALSE);
  EXPECT_EQ(state, 0u);
  ScriptedCommand* first = ScriptedCommand::Create(S_FALSE);
  ScriptedCommand* second = ScriptedCommand::Create(S_OK);
  ScriptedCommand* third = ScriptedCommand::Create(S_OK);
  command->Router().Add(first);
  command->Router().Add(second);
  command->Router().Add(third);
  long entries = win32sim::moduleStateEntries();
  EXPECT_EQ((callSlot<HRESULT, yxCommandKey>(asHost, 3, key(1))), S_OK);
  EXPECT_EQ(win32sim::moduleStateEntries(), entries + 1);
  EXPECT_EQ(item->execCalls, 2);  // once without handlers, once now
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(second->calls, 1);
  EXPECT_EQ(third->calls, 0);  // the walk stopped at the first answer that settles it
  EXPECT_EQ((callSlot<HRESULT, yxCommandKey, std::uint32_t*>(asHost, 5, key(1), &state)), S_OK);
  EXPECT_EQ(state, 5u);
  EXPECT_EQ(third->calls, 0);
  EXPECT_EQ((callSlot<HRESULT, void*>(asHost, 4, nullptr)), S_OK);
  // A hook that handles the request: InvokeCommand returns its answer, the query
  // answers S_FALSE without asking the handlers.
  item->execAnswer = S_OK;
  int before = first->calls;
  EXPECT_EQ(asHost->InvokeCommand(key(1)), S_OK);
  EXPECT_EQ(first->calls, before);
  // Slots 7 and 8 go to the hooks.
  EXPECT_EQ((callSlot<HRESULT, UINT_PTR>(asHost, 7, 0)), S_FALSE);
  first->Release();
  second->Release();
  third->Release();
  static_cast<IyxItemUI5*>(item)->Release();
}

// The four command methods of the host's interface, by slot.
HRESULT callCommand(IyxCommand* command, int slot, std::uint32_t* state) {
  switch (slot) {
    case 3: return command->InvokeCommand(key(1));
    case 4: return command->QueryCommandInfo(nullptr);
    case 5: return command->GetCommandState(key(1), state);
    default: return command->SetCommandState(key(1), 1, state);
  }
}

// A delegate that, the first time it is asked through slot `outer`, asks the item
// it serves through slot `nested` (as the host does while the item's request
// runs, e.g. during a confirmation), keeps that answer and passes (S_FALSE).
class Nesting : public IyxCommand2, public virtual CQVComObjectRootEx<CQVComMultiThreadModelNoCS> {
 public:
  QV_BEGIN_COM_MAP(Nesting)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCommand, IyxCommand2)
  QV_END_COM_MAP()
  IyxCommand* item = nullptr;  // no reference: the item's router holds this handler
  int outer = 0;
  int nested = 0;
  HRESULT nestedAnswer = E_UNEXPECTED;
  std::uint32_t nestedState = 99;
  HRESULT STDMETHODCALLTYPE InvokeCommand(yxCommandKey) override { return visit(3); }
  HRESULT STDMETHODCALLTYPE QueryCommandInfo(void*) override { return visit(4); }
  HRESULT STDMETHODCALLTYPE GetCommandState(yxCommandKey, std::uint32_t*) override { return visit(5); }
  HRESULT STDMETHODCALLTYPE SetCommandState(yxCommandKey, std::uint32_t, std::uint32_t*) override { return visit(6); }
  HRESULT STDMETHODCALLTYPE CommandSlot7(UINT_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CommandSlot8(UINT_PTR) override { return E_NOTIMPL; }

 private:
  HRESULT visit(int slot) {
    if (slot == outer && !done_) {
      done_ = true;
      nestedAnswer = callCommand(item, nested, &nestedState);
    }
    return S_FALSE;
  }
  bool done_ = false;
};

TEST_F(Commands, AMethodComingBackToItselfAnswersAtOnceWhileTheOthersAreRouted) {
  const int slots[] = {3, 4, 5, 6};
  for (int outer : slots) {
    for (int nested : slots) {
      auto* item = newItem();
      IyxCommand* command = item->Command();
      CQVComObject<Nesting>* nesting = nullptr;
      ASSERT_EQ(CQVComObject<Nesting>::CreateInstance(&nesting), S_OK);
      nesting->AddRef();
      nesting->item = command;
      nesting->outer = outer;
      nesting->nested = nested;
      ScriptedCommand* answering = ScriptedCommand::Create(S_OK);
      item->Command()->Router().Add(nesting);
      item->Command()->Router().Add(answering);
      std::uint32_t state = 0;
      EXPECT_EQ(callCommand(command, outer, &state), S_OK) << outer << " around " << nested;
      const bool itself = outer == nested;
      EXPECT_EQ(nesting->nestedAnswer, itself ? S_FALSE : S_OK) << outer << " around " << nested;
      if (nested >= 5) {
        // The state (slot 5) or previous state (slot 6): 0 unless a handler wrote it.
        EXPECT_EQ(nesting->nestedState, nested == 5 && !itself ? 5u : 0u) << outer << " around " << nested;
      }
      nesting->Release();
      answering->Release();
      static_cast<IyxItemUI5*>(item)->Release();
    }
  }
}

TEST_F(Commands, WhileTheItemsOwnCommandRunsItsStatesAndMenusAreAnswered) {
  auto* item = newItem();
  ScriptedCommand* answering = ScriptedCommand::Create(S_OK);
  item->Command()->Router().Add(answering);
  CyxCommandRow row;
  row.caption = L"row";
  item->popupRows = {row};
  HRESULT stateAnswer = E_UNEXPECTED;
  std::uint32_t state = 0;
  explorersim::RecordingBuilder* builder = explorersim::RecordingBuilder::Create();
  // The item's own command asks the host for a confirmation; meanwhile the host
  // refreshes its toolbar and menu for the item.
  item->duringExec = [&] {
    stateAnswer = static_cast<IyxCommand*>(item->Command())->GetCommandState(key(2), &state);
    static_cast<IyxItemUI5*>(item)->BuildContextMenu(0, builder);
  };
  item->execAnswer = S_OK;
  EXPECT_EQ(static_cast<IyxItemUI5*>(item)->InvokeCommand(key(1)), S_OK);
  EXPECT_EQ(stateAnswer, S_OK);
  EXPECT_EQ(state, 5u);
  EXPECT_EQ(builder->entries.size(), 1u);
  item->duringExec = nullptr;
  builder->Release();
  answering->Release();
  static_cast<IyxItemUI5*>(item)->Release();
}

TEST_F(Commands, EntryRecordsMasksPositionsAndTexts) {
  win32sim::installModule(L"QvYaxRes.dll", "/x");
  win32sim::addString(L"QvYaxRes.dll", 12, "Delete");
  win32sim::addIcon(L"QvYaxRes.dll", 12);
  auto* provider = newProvider();
  provider->overrides[100] = L"Reserve lines";
  struct Case {
    const char* what;
    CyxCommandRow row;
    std::uint32_t flags;
    bool used;
    std::uint32_t mask;
    std::wstring caption;
    std::uint32_t position;
  };
  CyxCommandRow plain;
  CyxCommandRow command;
  command.command = key(3, 1);
  command.captionId = -12;
  command.imageId = -12;
  CyxCommandRow grouped;
  grouped.group = key(4);
  grouped.position = 30;
  grouped.captionId = 100;
  CyxCommandRow texts;
  texts.caption = L"Own";
  texts.secondText = L"Hint";
  texts.extra1 = 1;
  texts.extra2 = 2;
  CyxCommandRow ownOnly;
  ownOnly.rowFlags = kYxRowOwnItemOnly;
  CyxCommandRow missing;
  missing.captionId = -99;  // loaded empty: the caption still counts as given
  std::vector<Case> cases = {
      {"plain", plain, 0, true, 0x4C, L"", 0},
      {"command, caption and image", command, 0, true, 0x4C | 1 | 2 | 16, L"Delete", 1},
      {"grouped keeps its position", grouped, 0, true, 0x4C | 2 | 32, L"Reserve lines", 30},
      {"own texts and extras", texts, 0, true, 0x4C | 2 | 128 | 256, L"Own", 2},
      {"own-item row as a delegate", ownOnly, kYxBuildDelegated, false, 0, L"", 0},
      {"own-item row for the item", ownOnly, 0, true, 0x4C, L"", 3},
      {"missing caption", missing, 0, true, 0x4C | 2, L"", 4},
  };
  explorersim::RecordingBuilder* builder = explorersim::RecordingBuilder::Create();
  std::uint32_t counter = 0;
  for (const Case& c : cases) {
    const CyxCommandRow* row = &c.row;
    std::size_t before = builder->entries.size();
    yxAddCommandEntry(c.flags, row, builder, &counter, provider);
    EXPECT_EQ(row, nullptr) << c.what;
    ASSERT_EQ(builder->entries.size(), before + (c.used ? 1 : 0)) << c.what;
    if (!c.used) continue;
    const explorersim::BuiltEntry& e = builder->entries.back();
    EXPECT_EQ(e.mask, c.mask) << c.what;
    EXPECT_EQ(e.caption, c.caption) << c.what;
    EXPECT_EQ(e.position, c.position) << c.what;
    EXPECT_EQ(e.commandFlag, yxIsNullCommandKey(c.row.command) ? 0u : 2u) << c.what;
  }
  EXPECT_EQ(builder->entries[3].secondText, L"Hint");
  EXPECT_EQ(builder->entries[3].extra2, 2u);
  EXPECT_EQ(win32sim::iconId(builder->entries[1].image), 12u);
  builder->Release();
  providerInterface(provider)->Release();
}

class Delegation : public Scene {};

TEST_F(Delegation, AnItemBuildsItsRowsThenItsDelegatesRows) {
  Cable target = addCable(L"target");
  CyxCommandRow targetRow;
  targetRow.caption = L"target row";
  CyxCommandRow targetOwn;
  targetOwn.caption = L"only for the target";
  targetOwn.rowFlags = kYxRowOwnItemOnly;
  target.item->popupRows = {targetRow, targetOwn};
  host->setItemUIOfObject(target.id, target.ui);
  // The item's storage object refers to the target (a kind-5 member).
  GUID id = graph->addObject(kStoredItemClass, L"item");
  graph->setReference(id, kPeerMember, target.id);
  CQVIM record = recordOf(id);
  IUnknown* unknown = create(record, explorerObject(record, id));
  ASSERT_NE(unknown, nullptr);
  TestItem& item = static_cast<CQVComPolyObject<TestItem>*>(unknown)->contained();
  CyxCommandRow own;
  own.caption = L"own row";
  item.popupRows = {own, own};
  IyxItemUI5* ui = nullptr;
  unknown->QueryInterface(IID_IyxItemUI5, reinterpret_cast<void**>(&ui));
  unknown->Release();
  explorersim::RecordingBuilder* builder = explorersim::RecordingBuilder::Create();
  EXPECT_EQ(ui->BuildContextMenu(0, nullptr), E_POINTER);
  EXPECT_EQ((callSlot<HRESULT, std::uint32_t, IyxCommandBuilder*>(ui, 13, 0u, builder)), S_OK);
  ASSERT_EQ(builder->entries.size(), 3u);
  EXPECT_EQ(builder->entries[0].position, 0u);
  EXPECT_EQ(builder->entries[1].position, 1u);
  EXPECT_EQ(builder->entries[2].caption, L"target row");
  EXPECT_EQ(builder->entries[2].position, 0u);  // the delegate counts on its own
  // Commands reach the delegate too.
  target.item->execAnswer = S_OK;
  EXPECT_EQ(ui->InvokeCommand(key(1)), S_OK);
  EXPECT_EQ(target.item->execCalls, 1);
  builder->Release();
  ui->Release();
  target.ui->Release();
}

TEST_F(Delegation, ItemsThatListEachOtherAnswerWithoutEndlessCallsAndAreFreed) {
  GUID a = graph->addObject(kStoredItemClass, L"a");
  GUID b = graph->addObject(kStoredItemClass, L"b");
  graph->addToArray(a, kPeersMember, b);
  graph->addToArray(b, kPeersMember, a);
  // Both items exist before either initialises its delegates.
  auto* itemA = newItem();
  auto* itemB = newItem();
  host->setItemUIOfObject(a, static_cast<IyxItemUI5*>(itemA));
  host->setItemUIOfObject(b, static_cast<IyxItemUI5*>(itemB));
  IyxsObject* objectA = graph->object(a);
  IyxsObject* objectB = graph->object(b);
  itemA->SetRecord(recordOf(a));
  itemB->SetRecord(recordOf(b));
  itemA->Initialize(&a, objectA, nullptr, nullptr, provider);
  itemB->Initialize(&b, objectB, nullptr, nullptr, provider);
  objectA->Release();
  objectB->Release();
  ASSERT_EQ(itemA->Command()->Router().Count(), 1u);
  ASSERT_EQ(itemB->Command()->Router().Count(), 1u);
  host->clear();
  CyxCommandRow row;
  row.caption = L"row";
  itemA->popupRows = {row};
  itemB->popupRows = {row};
  explorersim::RecordingBuilder* builder = explorersim::RecordingBuilder::Create();
  EXPECT_EQ(static_cast<IyxItemUI5*>(itemA)->BuildContextMenu(0, builder), S_OK);
  EXPECT_EQ(builder->entries.size(), 2u);  // A's row, then B's; B does not pass it back
  builder->Release();
  EXPECT_EQ(static_cast<IyxItemUI5*>(itemA)->InvokeCommand(key(1)), S_FALSE);
  EXPECT_EQ(itemA->execCalls, 1);
  EXPECT_EQ(itemB->execCalls, 1);
  std::uint32_t state = 0;
  EXPECT_EQ(itemA->Command()->GetCommandState(key(1), &state), S_FALSE);
  EXPECT_EQ(itemA->Command()->SetCommandState(key(1), 1, &state), S_FALSE);
  EXPECT_EQ(itemA->Command()->QueryCommandInfo(nullptr), S_FALSE);
  EXPECT_EQ(static_cast<IyxItemUI5*>(itemB)->OnKey(WM_KEYDOWN, 'A', 0), S_FALSE);
  // The host lets both go: slot 39 lets go of the delegates, so both are freed.
  static_cast<IyxItemUI5*>(itemA)->Unregister();
  static_cast<IyxItemUI5*>(itemB)->Unregister();
  static_cast<IyxItemUI5*>(itemA)->Release();
  static_cast<IyxItemUI5*>(itemB)->Release();
}

}  // namespace
}  // namespace uitest
