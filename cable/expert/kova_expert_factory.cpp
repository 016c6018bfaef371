/*
 * Exports the C entry point through which the host obtains the cable expert, built as an adapter
 * over a retry wrapper over KOVASysExpert, and turns every exception raised on the way into a
 * failure HRESULT.
 */
#include "cable/expert/kova_expert_factory.h"

#include <new>

#include "cable/expert/kova_sys_expert.h"
#include "cable/expert_framework/expert_adapter.h"
#include "cable/expert_framework/retry_expert.h"

namespace nQVCKOVA100 {
using KOVASysApiExpert =
    CQVComObject<halvex::ExpertAdapter<halvex::RetryExpert<KOVASysExpert, KOVASysExpertInfo>>>;
}  // namespace nQVCKOVA100

extern "C" QV_EXPORT HRESULT createKOVASysApiExpert(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    nQVCKOVA100::KOVASysApiExpert* created = nullptr;
    const HRESULT hr = nQVCKOVA100::KOVASysApiExpert::CreateInstance(&created);
    if (hr < 0) return hr;
    created->AddRef();
    *out = static_cast<IyxSysExpert3*>(created);
    return S_OK;
  } catch (int hr) {
    return hr < 0 ? hr : E_FAIL;  // never success with a null object
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
