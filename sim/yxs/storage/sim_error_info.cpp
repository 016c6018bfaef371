/*
 * Sets the calling thread's error information through the platform's SetErrorInfo, found at run
 * time with dlsym in the images already loaded into the process. ErrorInfo is a reference-counted
 * IErrorInfo whose GUID, texts and help context come from the control header's kYxsSimError*
 * constants. Its texts are copied into platform strings with SysAllocString, which the caller
 * frees. setThreadErrorInfo creates one, hands it to SetErrorInfo and then drops its own
 * reference.
 */
#include "sim/yxs/storage/sim_error_info.h"

#include <dlfcn.h>

#include <atomic>

#include "sim/yxs/yxs_sim_control.h"

namespace yxssim {
namespace {

// {1CF2B120-547D-101B-8E65-08002B2BD119}
constexpr IID kIID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

using SetErrorInfoFn = HRESULT (*)(uint32_t, IErrorInfo*);
using SysAllocStringFn = wchar_t* (*)(const wchar_t*);

struct Platform {
  SetErrorInfoFn setErrorInfo = nullptr;
  SysAllocStringFn sysAllocString = nullptr;
};

// Both symbols are looked up once, in a thread-safe static initialiser; a symbol that is absent
// stays null for the life of the process.
const Platform& platform() {
  static const Platform p = [] {
    Platform found;
    found.setErrorInfo = reinterpret_cast<SetErrorInfoFn>(dlsym(RTLD_DEFAULT, "SetErrorInfo"));
    found.sysAllocString = reinterpret_cast<SysAllocStringFn>(dlsym(RTLD_DEFAULT, "SysAllocString"));
    return found;
  }();
  return p;
}

class ErrorInfo final : public IErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Only IUnknown and IErrorInfo are answered, both with the same pointer.
    if (iid != IID_IUnknown && iid != kIID_IErrorInfo) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IErrorInfo*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // refs_ starts at 1 for the creator, and the object deletes itself when the last reference goes.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = kYxsSimErrorGuid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(wchar_t** text) override { return copy(kYxsSimErrorSource, text); }
  HRESULT STDMETHODCALLTYPE GetDescription(wchar_t** text) override { return copy(kYxsSimErrorDescription, text); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(wchar_t** text) override { return copy(kYxsSimErrorHelpFile, text); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(uint32_t* context) override {
    if (context == nullptr) return E_POINTER;
    *context = kYxsSimErrorHelpContext;
    return S_OK;
  }

 private:
  // A null result from SysAllocString becomes E_OUTOFMEMORY, with *out left null.
  static HRESULT copy(const wchar_t* text, wchar_t** out) {
    if (out == nullptr) return E_POINTER;
    *out = platform().sysAllocString(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  std::atomic<ULONG> refs_{1};
};

}  // namespace

void setThreadErrorInfo() {
  const Platform& p = platform();
  // Both functions must exist; otherwise nothing is set, and the caller still returns its failing
  // HRESULT.
  if (p.setErrorInfo == nullptr || p.sysAllocString == nullptr) return;
  auto* info = new ErrorInfo();
  p.setErrorInfo(0, info);
  // SetErrorInfo keeps its own reference, so the creating reference is given up here.
  info->Release();
}

}  // namespace yxssim
