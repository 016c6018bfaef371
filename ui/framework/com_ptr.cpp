/*
 * Identity and query helpers for CqvComPtr: identity compares the objects' IUnknown pointers, and
 * both queries return an added reference, one throwing the failed HRESULT, the other returning
 * null.
 */
#include "ui/framework/com_ptr.h"

bool IsEqualObject(IUnknown* a, IUnknown* b) noexcept {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  // Two different interface pointers of one object answer the same IUnknown, so they compare equal
  // here.
  CqvComPtr<IUnknown> x = CqvComPtr<IUnknown>::Query(a, IID_IUnknown);
  CqvComPtr<IUnknown> y = CqvComPtr<IUnknown>::Query(b, IID_IUnknown);
  return x && y && x.Get() == y.Get();
}

IyxSysPropertyBag* QueryItemResource(IUnknown* object) {
  if (object == nullptr) throw static_cast<HRESULT>(E_FAIL);
  void* bag = nullptr;
  HRESULT hr = object->QueryInterface(IID_IyxSysPropertyBag, &bag);
  if (FAILED(hr)) throw hr;
  return static_cast<IyxSysPropertyBag*>(bag);
}

IyxSystemObjectSource* QuerySystemObjectSource(IUnknown* object) noexcept {
  return CqvComPtr<IyxSystemObjectSource>::Query(object, IID_IyxSystemObjectSource).Detach();
}
