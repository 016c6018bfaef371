// An expert library for the host stand-in to load: the framework over the test
// expert, behind one creation export and one control export, everything else hidden.
#include <new>
#include <string>
#include <vector>

#include "cable/expert_framework/expert_adapter.h"
#include "cable/expert_framework/retry_expert.h"
#include "cable/expert_framework/tests/test_expert.h"
#include "support/core/export.h"

namespace {
using Adapter = CQVComObject<halvex::ExpertAdapter<
    halvex::RetryExpert<halvex::testing::TestExpert, halvex::testing::TestExpertInfo>>>;
}  // namespace

// Creates one expert object with one reference for the caller.
extern "C" QV_EXPORT HRESULT createHalvexTestExpert(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    Adapter* object = nullptr;
    const HRESULT hr = Adapter::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->AddRef();
    *out = static_cast<IyxSysExpert3*>(object);
    return S_OK;
  } catch (int hr) {
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// The test expert's controls inside this library: its resources and how many
// constructions fail first.
extern "C" QV_EXPORT void halvexTestModule_configure(int failures, const wchar_t* const* names, int count) {
  halvex::testing::TestExpertControl::reset();
  halvex::testing::TestExpertControl::setNames(std::vector<std::wstring>(names, names + count));
  halvex::testing::TestExpertControl::failuresLeft = failures;
}
