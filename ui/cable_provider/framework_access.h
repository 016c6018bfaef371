// The system-configuration framework as the cable UI provider reaches it: a framework
// object per use (`qvsysInstantiateFramework`, never kept), a device's resource found
// by its object id on a system, resource texts resolved, resources saved, and the
// version of the "kova" expert of a system. Negative HRESULTs are thrown.
#pragma once

#include <optional>
#include <string>

#include "ui/cable_provider/qvsys_framework.h"

namespace nQVKOVAUIU100 {

// Thrown when a system has no "kova" expert.
inline constexpr HRESULT kNoKovaExpert = static_cast<HRESULT>(0x80040374u);

// The name by which the provider designates the local system to the framework.
inline constexpr const wchar_t* kLocalHostName = L"localhost";

// Owns one reference of a COM-style object.
template <class T>
class tComRef {
 public:
  tComRef() noexcept = default;
  // Adopts the reference of `object`.
  explicit tComRef(T* object) noexcept : object_(object) {}
  tComRef(tComRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  tComRef& operator=(tComRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  tComRef(const tComRef&) = delete;
  tComRef& operator=(const tComRef&) = delete;
  ~tComRef() { reset(); }

  void reset() noexcept {
    if (object_ != nullptr) object_->Release();
    object_ = nullptr;
  }
  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // The address for an out-parameter; the held reference is released first.
  T** out() noexcept {
    reset();
    return &object_;
  }
  // Hands the reference over.
  T* detach() noexcept {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T* object_ = nullptr;
};

// A new framework object.
tComRef<IqvsysFramework> instantiateFramework();

// The one resource of the system `systemName` whose object id (0x1022000) is `id`, as
// a property bag; null when there is none. More than one match throws E_FAIL.
tComRef<IyxSysPropertyBag> findResourceByObjectId(const std::wstring& systemName, const GUID& id);

// Whether the framework knows the resource of a resource text (slot 6 not negative).
bool resolvesResourceText(IqvsysFramework* framework, const std::wstring& text);

// Saves the changes made to `resource` (slot 14).
void saveResource(IqvsysFramework* framework, IyxSysPropertyBag* resource);

// The version text of the expert named exactly "kova" on `systemName`; nothing when
// the expert answers no text. No such expert throws kNoKovaExpert.
std::optional<std::wstring> getKovaExpertVersion(IqvsysFramework* framework, const wchar_t* systemName);

// Whether the "kova" experts of the local system and of `targetName` have the same
// version text (code unit by code unit; two missing texts are equal, a missing and
// an empty one are not).
bool kovaExpertVersionsMatch(const wchar_t* targetName);

}  // namespace nQVKOVAUIU100
