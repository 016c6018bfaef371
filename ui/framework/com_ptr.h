// CqvComPtr: the smart COM pointer the framework and the providers use, with its
// helpers for object identity and for the explorer objects' property bags and
// system objects.
#pragma once

#include <utility>

#include "cable/expert_framework/yxsys_interfaces.h"
#include "ui/framework/platform/yx_platform.h"
#include "ui/framework/yx_interfaces.h"

template <class T>
class CqvComPtr {
 public:
  CqvComPtr() noexcept = default;
  // Takes a new reference on `p`.
  explicit CqvComPtr(T* p) noexcept : m_p(p) {
    if (m_p != nullptr) {
      m_p->AddRef();
    }
  }
  CqvComPtr(const CqvComPtr& other) noexcept : CqvComPtr(other.m_p) {}
  CqvComPtr(CqvComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  CqvComPtr& operator=(CqvComPtr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~CqvComPtr() { Reset(); }

  // Adopts a pointer that already carries a reference.
  static CqvComPtr Attach(T* p) noexcept {
    CqvComPtr ptr;
    ptr.m_p = p;
    return ptr;
  }
  // Clears the pointer, then releases it.
  void Reset() noexcept {
    T* p = std::exchange(m_p, nullptr);
    if (p != nullptr) {
      p->Release();
    }
  }
  T* Detach() noexcept { return std::exchange(m_p, nullptr); }
  T* Get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  // For out-parameters: releases what is held first.
  T** Out() noexcept {
    Reset();
    return &m_p;
  }
  void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }

  // `object` queried for `iid` (null when it does not answer or is null).
  static CqvComPtr Query(IUnknown* object, REFIID iid) noexcept {
    CqvComPtr ptr;
    if (object != nullptr) {
      void* out = nullptr;
      if (SUCCEEDED(object->QueryInterface(iid, &out))) {
        ptr.m_p = static_cast<T*>(out);
      }
    }
    return ptr;
  }

 private:
  T* m_p = nullptr;
};

// True when both pointers are equal, false when only one is null, otherwise true
// exactly when both answer the same IUnknown identity.
bool IsEqualObject(IUnknown* a, IUnknown* b) noexcept;
// The object's IyxSysPropertyBag (a reference added); throws the HRESULT of a
// failed query (E_FAIL for a null object).
IyxSysPropertyBag* QueryItemResource(IUnknown* object);
// The object's IyxSystemObjectSource (a reference added), or null.
IyxSystemObjectSource* QuerySystemObjectSource(IUnknown* object) noexcept;
