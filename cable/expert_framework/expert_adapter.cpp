// Non-template helpers of the expert adapter.
#include "cable/expert_framework/expert_adapter.h"

namespace halvex {

HRESULT toBStr(const std::wstring& text, BSTR* target) noexcept {
  if (target == nullptr) {
    return E_POINTER;
  }
  *target = allocBStrLen(text.data(), static_cast<uint32_t>(text.size()));
  return *target == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace halvex
