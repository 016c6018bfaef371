// Sub-objects of a framework object (the command, menu and toolbar parts of an
// item UI or a provider): each answers its own interfaces from its own map, while
// its IUnknown is the owner's, so the owner and all its parts share one identity
// and one reference count. The owner's map chains to the sub-object's map with
// yxChainToSubObject.
#pragma once

#include <cstdint>

#include "ui/framework/platform/yx_platform.h"

// The IUnknown methods of a sub-object whose primary interface is I: every call
// goes to the owner's IUnknown.
template <class I>
class CyxSubObject : public I {
 public:
  explicit CyxSubObject(IUnknown* owner) noexcept : m_owner(owner) {}
  CyxSubObject(const CyxSubObject&) = delete;
  CyxSubObject& operator=(const CyxSubObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return m_owner->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_owner->Release(); }

  // The owner's IUnknown (no reference added).
  IUnknown* OwnerUnknown() const noexcept { return m_owner; }

 protected:
  ~CyxSubObject() = default;

 private:
  IUnknown* m_owner;
};

// A function row of an owner's interface map that answers from the map of the
// sub-object that `Member` gives for the owner: `object` is the owner.
template <class Owner, class Sub, Sub* (Owner::*Member)() noexcept>
HRESULT yxChainToSubObject(void* object, REFIID iid, void** out, std::uintptr_t /*value*/) {
  Sub* sub = (static_cast<Owner*>(object)->*Member)();
  if (sub == nullptr) {
    return S_FALSE;
  }
  return CQVComObjectRootBase::internalQueryInterface(sub, Sub::getEntries(), iid, out);
}
