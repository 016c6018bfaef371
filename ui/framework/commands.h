// Commands and routing: the router of further handlers, the item UI's command
// sub-object CyxCommand (IyxCommand, IyxCommand2) and the provider's
// CyxBatchCommand (IyxBatchCommand).
//
// Routing rule: the object's own hook runs first (where the method has one), then
// the routed handlers in the order they were added, until an answer settles the
// request as each method says. A request that comes back to a method of an object
// while that same method of that object is routing on the same thread (two items
// that delegate to each other) is answered at once and not passed on, so the
// items cannot call each other without end; every other call (another method,
// another sub-object, another thread) is answered as usual.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/framework/sub_object.h"
#include "ui/framework/yx_interfaces.h"

// Further handlers of one interface, in the order they were added, each holding a
// reference.
template <class I>
class CyxRouter {
 public:
  CyxRouter() = default;
  CyxRouter(const CyxRouter&) = delete;
  CyxRouter& operator=(const CyxRouter&) = delete;
  // Nulls each entry, then releases it.
  ~CyxRouter() { Clear(); }

  // Appends `handler` with a reference added (null is ignored).
  void Add(I* handler) {
    if (handler == nullptr) {
      return;
    }
    m_handlers.push_back(handler);
    handler->AddRef();
  }
  // Releases every handler.
  void Clear() noexcept {
    std::vector<I*> handlers;
    handlers.swap(m_handlers);
    for (I*& handler : handlers) {
      I* held = handler;
      handler = nullptr;
      held->Release();
    }
  }
  std::size_t Count() const noexcept { return m_handlers.size(); }
  I* At(std::size_t i) const noexcept { return m_handlers[i]; }
  const std::vector<I*>& Handlers() const noexcept { return m_handlers; }

 private:
  std::vector<I*> m_handlers;
};

// The routed methods that guard against coming back to themselves.
enum class CyxRoutedMethod {
  kInvokeCommand,
  kQueryCommandInfo,
  kGetCommandState,
  kSetCommandState,
  kBuild,
  kChildRecords,
  kItemSlot8,
  kKey,
};

// Marks `method` of `object` as routing on the calling thread while the scope
// lives. Reentered(): the same method of the same object is already routing
// further out on this thread (a delegate passed the request back).
class CyxRoutingScope {
 public:
  CyxRoutingScope(const void* object, CyxRoutedMethod method) noexcept;
  ~CyxRoutingScope();
  CyxRoutingScope(const CyxRoutingScope&) = delete;
  CyxRoutingScope& operator=(const CyxRoutingScope&) = delete;
  bool Reentered() const noexcept { return m_reentered; }

 private:
  const void* m_object;
  CyxRoutedMethod m_method;
  const CyxRoutingScope* m_outer;
  bool m_reentered = false;
};

class CyxItemUI;
class CyxProvider;

// The command sub-object of an item UI. A derived item overrides ExecCommand,
// QueryCommand, GetCommandState and SetCommandState of a class derived from this
// one and installs it with CyxItemUI::UseCommand.
class CyxCommand : public CyxSubObject<IyxCommand2> {
 public:
  explicit CyxCommand(CyxItemUI* item) noexcept;
  virtual ~CyxCommand() = default;

  QV_BEGIN_COM_MAP(CyxCommand)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCommand, IyxCommand2)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxCommand2, IyxCommand2)
  QV_END_COM_MAP()

  // 3: ExecCommand, then (while the answer is S_FALSE) each handler's slot 3.
  HRESULT STDMETHODCALLTYPE InvokeCommand(yxCommandKey key) override;
  // 4: when QueryCommand answers S_FALSE, the handlers until one answers S_OK;
  // otherwise S_FALSE.
  HRESULT STDMETHODCALLTYPE QueryCommandInfo(void* query) override;
  // 5: state = 0; the handlers until one answers S_OK; the last answer (S_FALSE
  // without handlers).
  HRESULT STDMETHODCALLTYPE GetCommandState(yxCommandKey key, std::uint32_t* state) override;
  // 6: previous = 0; routed like slot 5.
  HRESULT STDMETHODCALLTYPE SetCommandState(yxCommandKey key, std::uint32_t state, std::uint32_t* previous) override;
  // 7, 8: the hooks CommandHook7 and CommandHook8.
  HRESULT STDMETHODCALLTYPE CommandSlot7(UINT_PTR value) override;
  HRESULT STDMETHODCALLTYPE CommandSlot8(UINT_PTR value) override;

  // Own hooks (S_FALSE: not handled).
  virtual HRESULT ExecCommand(yxCommandKey key);
  virtual HRESULT QueryCommand(void* query);
  virtual HRESULT CommandHook7(UINT_PTR value);
  virtual HRESULT CommandHook8(UINT_PTR value);

  CyxRouter<IyxCommand>& Router() noexcept { return m_router; }
  CyxItemUI* Item() const noexcept { return m_item; }

 private:
  CyxItemUI* m_item;
  CyxRouter<IyxCommand> m_router;
};

// The provider's command sub-object for several items at once.
class CyxBatchCommand : public CyxSubObject<IyxBatchCommand> {
 public:
  explicit CyxBatchCommand(CyxProvider* provider) noexcept;
  virtual ~CyxBatchCommand() = default;

  QV_BEGIN_COM_MAP(CyxBatchCommand)
  QV_COM_INTERFACE_ENTRY_IID(IID_IyxBatchCommand, IyxBatchCommand)
  QV_END_COM_MAP()

  HRESULT STDMETHODCALLTYPE BatchInvoke(yxCommandKey key, UINT_PTR value) override;  // 3: hook 7
  HRESULT STDMETHODCALLTYPE BatchSlot4(UINT_PTR a, UINT_PTR b) override;             // 4: hook 8
  HRESULT STDMETHODCALLTYPE BatchSlot5(UINT_PTR a, UINT_PTR b) override;             // 5: hook 9
  HRESULT STDMETHODCALLTYPE BatchSlot6(UINT_PTR a, UINT_PTR b) override;             // 6: hook 10

  // Own hooks (S_FALSE).
  virtual HRESULT BatchExec(yxCommandKey key, UINT_PTR value);
  virtual HRESULT BatchHook8(UINT_PTR a, UINT_PTR b);
  virtual HRESULT BatchHook9(UINT_PTR a, UINT_PTR b);
  virtual HRESULT BatchHook10(UINT_PTR a, UINT_PTR b);

  CyxProvider* Provider() const noexcept { return m_provider; }

 private:
  CyxProvider* m_provider;
};
