// Reference counting for the COM objects of the Windows stand-ins (storage,
// system-configuration framework): a count that starts at 1 for the creator, a
// live-object counter of the stand-in's own, and the answer of QueryInterface.
#pragma once

#include <objbase.h>

#include <atomic>

namespace simwin {

// The objects of one stand-in alive; `Live` is a tag type per stand-in.
template <class Live>
std::atomic<long>& liveObjects() {
  static std::atomic<long> count{0};
  return count;
}

// An object answering `Interfaces`, destroyed by its last Release.
template <class Live, class... Interfaces>
class Counted : public Interfaces... {
 public:
  Counted() { ++liveObjects<Live>(); }
  virtual ~Counted() { --liveObjects<Live>(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// Answers a query with `self` as interface I, with a reference added.
template <class I, class T>
HRESULT answer(T* self, void** out) {
  I* p = static_cast<I*>(self);
  p->AddRef();
  *out = p;
  return S_OK;
}

// The QueryInterface of an object that answers IUnknown only (as interface I).
template <class I, class T>
HRESULT answerUnknownOnly(T* self, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
  return answer<I>(self, out);
}

}  // namespace simwin
