/*
 * Routes item commands: each CyxCommand method offers a request to its own hook, then to the
 * router's handlers in order. A thread-local chain of CyxRoutingScope locals catches a request
 * that returns to the same method of the same object. CyxBatchCommand slots forward straight to
 * overridable hooks.
 */
#include "ui/framework/commands.h"

#include "ui/framework/item_ui.h"
#include "ui/framework/provider.h"

namespace {

// The innermost routing scope of the calling thread; each scope links the one
// further out.
thread_local const CyxRoutingScope* t_innermost = nullptr;

}  // namespace

CyxRoutingScope::CyxRoutingScope(const void* object, CyxRoutedMethod method) noexcept
    : m_object(object), m_method(method), m_outer(t_innermost) {
  // Walks outward from the previous innermost scope and stops at the first match. Example: item
  // A's InvokeCommand delegates to B, which delegates back to A; A's second scope finds A's first
  // scope with the same method and is marked reentered.
  for (const CyxRoutingScope* scope = m_outer; scope != nullptr && !m_reentered; scope = scope->m_outer) {
    m_reentered = scope->m_object == object && scope->m_method == method;
  }
  t_innermost = this;
}

CyxRoutingScope::~CyxRoutingScope() { t_innermost = m_outer; }

CyxCommand::CyxCommand(CyxItemUI* item) noexcept : CyxSubObject<IyxCommand2>(item->OwnerUnknown()), m_item(item) {}

HRESULT CyxCommand::InvokeCommand(yxCommandKey key) {
  YX_MANAGE_STATE();
  // A request that comes back through a delegate while this one is being routed
  // has been offered to this object already.
  CyxRoutingScope routing(this, CyxRoutedMethod::kInvokeCommand);
  // S_FALSE on reentry makes the delegate that passed the request back treat it as unhandled and
  // go on to its next handler.
  if (routing.Reentered()) return S_FALSE;
  HRESULT result = ExecCommand(key);
  // Handlers are tried only while the answer stays S_FALSE; S_OK or a failure ends routing and is
  // returned.
  for (std::size_t i = 0; result == S_FALSE && i < m_router.Count(); ++i) {
    result = m_router.At(i)->InvokeCommand(key);
  }
  return result;
}

HRESULT CyxCommand::QueryCommandInfo(void* query) {
  YX_MANAGE_STATE();
  CyxRoutingScope routing(this, CyxRoutedMethod::kQueryCommandInfo);
  if (routing.Reentered()) return S_FALSE;
  // Any answer of QueryCommand other than S_FALSE returns S_FALSE without asking the handlers.
  if (QueryCommand(query) != S_FALSE) return S_FALSE;
  for (std::size_t i = 0; i < m_router.Count(); ++i) {
    if (m_router.At(i)->QueryCommandInfo(query) == S_OK) return S_OK;
  }
  return S_FALSE;
}

HRESULT CyxCommand::GetCommandState(yxCommandKey key, std::uint32_t* state) {
  YX_MANAGE_STATE();
  // The out-value is zeroed before the reentry check, so a reentered or unhandled call still
  // leaves 0.
  if (state != nullptr) *state = 0;
  CyxRoutingScope routing(this, CyxRoutedMethod::kGetCommandState);
  if (routing.Reentered()) return S_FALSE;
  HRESULT result = S_FALSE;
  for (std::size_t i = 0; i < m_router.Count(); ++i) {
    // No own hook here, only handlers answer; a failure is kept but the loop goes on, so the last
    // answer wins unless one gives S_OK.
    result = m_router.At(i)->GetCommandState(key, state);
    if (result == S_OK) break;
  }
  return result;
}

HRESULT CyxCommand::SetCommandState(yxCommandKey key, std::uint32_t state, std::uint32_t* previous) {
  YX_MANAGE_STATE();
  if (previous != nullptr) *previous = 0;
  CyxRoutingScope routing(this, CyxRoutedMethod::kSetCommandState);
  if (routing.Reentered()) return S_FALSE;
  HRESULT result = S_FALSE;
  for (std::size_t i = 0; i < m_router.Count(); ++i) {
    result = m_router.At(i)->SetCommandState(key, state, previous);
    if (result == S_OK) break;
  }
  return result;
}

HRESULT CyxCommand::CommandSlot7(UINT_PTR value) { return CommandHook7(value); }
HRESULT CyxCommand::CommandSlot8(UINT_PTR value) { return CommandHook8(value); }
HRESULT CyxCommand::ExecCommand(yxCommandKey) { return S_FALSE; }
HRESULT CyxCommand::QueryCommand(void*) { return S_FALSE; }
HRESULT CyxCommand::CommandHook7(UINT_PTR) { return S_FALSE; }
HRESULT CyxCommand::CommandHook8(UINT_PTR) { return S_FALSE; }

CyxBatchCommand::CyxBatchCommand(CyxProvider* provider) noexcept
    : CyxSubObject<IyxBatchCommand>(static_cast<IyxProvider5*>(provider)), m_provider(provider) {}

HRESULT CyxBatchCommand::BatchInvoke(yxCommandKey key, UINT_PTR value) {
  YX_MANAGE_STATE();
  return BatchExec(key, value);
}
HRESULT CyxBatchCommand::BatchSlot4(UINT_PTR a, UINT_PTR b) {
  YX_MANAGE_STATE();
  return BatchHook8(a, b);
}
// Unlike slots 3 and 4, slots 5 and 6 call their hooks without YX_MANAGE_STATE.
HRESULT CyxBatchCommand::BatchSlot5(UINT_PTR a, UINT_PTR b) { return BatchHook9(a, b); }
HRESULT CyxBatchCommand::BatchSlot6(UINT_PTR a, UINT_PTR b) { return BatchHook10(a, b); }
HRESULT CyxBatchCommand::BatchExec(yxCommandKey, UINT_PTR) { return S_FALSE; }
HRESULT CyxBatchCommand::BatchHook8(UINT_PTR, UINT_PTR) { return S_FALSE; }
HRESULT CyxBatchCommand::BatchHook9(UINT_PTR, UINT_PTR) { return S_FALSE; }
HRESULT CyxBatchCommand::BatchHook10(UINT_PTR, UINT_PTR) { return S_FALSE; }
