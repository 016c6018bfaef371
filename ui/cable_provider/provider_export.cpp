// The library's only export: the explorer obtains the shared provider, or a new one.
#include "support/core/export.h"
#include "support/kfl/cqv_cs.h"
#include "ui/cable_provider/tProvider.h"

namespace {

// A new provider queried for IyxProvider into *out.
HRESULT createProvider(bool registerInstance, IyxProvider** out) {
  CQVComObject<tProvider>* provider = nullptr;
  HRESULT hr = E_OUTOFMEMORY;
  try {
    hr = CQVComObject<tProvider>::CreateInstance(&provider);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(hr) || provider == nullptr) return E_OUTOFMEMORY;
  if (registerInstance) provider->RegisterInstance();
  // The new provider holds no reference until the query adds the host's.
  hr = provider->QueryInterface(IID_IyxProvider, reinterpret_cast<void**>(out));
  if (FAILED(hr) && provider->referenceCount() == 0) delete provider;
  return hr;
}

}  // namespace

// createNew set: a new provider registered as a separate instance (never the current
// one). Otherwise the current provider, or a new one that becomes current.
extern "C" QV_EXPORT HRESULT WINAPI yxGetProvider(BOOL createNew, IyxProvider** out) {
  Brisklet::CqvCS& lock = CyxProvider::GlobalLock();
  const bool locked = lock.lock(-1);
  HRESULT result = S_OK;
  if (out == nullptr) {
    result = E_POINTER;
  } else if (createNew != 0) {
    result = createProvider(true, out);
  } else {
    *out = nullptr;
    if (CyxProvider* current = CyxProvider::FindProvider(nullptr)) {
      // The shared provider is answered as found, whatever its query gave.
      static_cast<IyxProvider5*>(current)->QueryInterface(IID_IyxProvider, reinterpret_cast<void**>(out));
      result = S_OK;
    } else {
      result = createProvider(false, out);
    }
  }
  if (locked) lock.unlock();
  return result;
}
