// The system-configuration framework as the cable UI provider reaches it: a framework
// object per use (`qvsysInstantiateFramework`, never kept), a device's resource found
// by its object id on a system, resource texts resolved, resources saved, and the
// version of the "kova" expert of a system. Negative HRESULTs are thrown.
#pragma once

#include <optional>
#include <string>

#include "ui/cable_provider/qvsys_framework.h"
#include "ui/framework/com_ptr.h"

namespace nQVKOVAUIU100 {

// Thrown when a system has no "kova" expert.
inline constexpr HRESULT kNoKovaExpert = static_cast<HRESULT>(0x80040374u);

// The name by which the provider designates the local system to the framework.
inline constexpr const wchar_t* kLocalHostName = L"localhost";

// A new framework object.
CqvComPtr<IqvsysFramework> instantiateFramework();

// The one resource of the system `systemName` whose object id (0x1022000) is `id`, as
// a property bag; null when there is none. More than one match throws E_FAIL.
CqvComPtr<IyxSysPropertyBag> findResourceByObjectId(const std::wstring& systemName, const GUID& id);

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
