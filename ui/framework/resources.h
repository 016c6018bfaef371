// The explorer's registry values and resource libraries, and the provider's own
// resources: the install path, the localized library name, and the string and
// icon loading that captions and images use. Negative ids name the explorer's
// shared resources, ids of 0 and above the provider's own.
#pragma once

#include <cstdint>
#include <string>

#include "support/kfl/string_base.h"
#include "ui/framework/platform/yx_platform.h"

class CyxProvider;

// Registry key of the explorer (HKEY_LOCAL_MACHINE).
inline constexpr const wchar_t* kYxExplorerKey = L"Software\\Quorvane\\Orbisca";
// The explorer's resource libraries.
inline constexpr const wchar_t* kYxSharedResourceLibrary = L"QvYaxRes.dll";
inline constexpr const wchar_t* kYxLastResourceLibrary = L"YxYax.dll";
// How resource libraries are loaded: as data, never run.
inline constexpr DWORD kYxResourceLoadFlags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
// Characters read from a string table (including the NUL).
inline constexpr int kYxStringBuffer = 1024;

// The provider library's module handles, set by its application object (and the
// resource handle by its language loader).
void yxSetModuleHandles(HINSTANCE instance, HINSTANCE resources) noexcept;
void yxSetResourceHandle(HINSTANCE resources) noexcept;
HINSTANCE yxGetInstanceHandle() noexcept;
HINSTANCE yxGetResourceHandle() noexcept;

// The narrow "SelfRegisteredPath" of the explorer (after the registry fallbacks),
// or null when it is empty. The registry is read once per process.
const char* yxGetHostInstallPath();
// One of the registry copies by value name, narrow or wide (after the fallbacks);
// empty when absent.
std::string yxRegistryNarrow(const wchar_t* valueName);
std::wstring yxRegistryWide(const wchar_t* valueName);
// Forgets the registry read (tests only: the next call reads again).
void yxResetRegistryForTests();

// The language suffix ("DEU", ... or "" for English) and the normalised locale of
// `lcid` (sort id kept).
const wchar_t* yxLanguageSuffix(LCID lcid) noexcept;
LCID yxNormalizeLocale(LCID lcid) noexcept;

// *lcid == (LCID)-1 is replaced by the user's normalised default. A given locale
// that is not normalised: out = name, E_FAIL. English: out = name. Otherwise the
// alternative (or name) with the suffix inserted before its last ".". S_OK.
HRESULT yxLocalizedFileName(const wchar_t* name, const wchar_t* alternative, qv::kfl::WideString& out,
                            LCID* lcid);
// The localized "QvYaxRes.dll" for the user's locale; *language = its primary
// language (-1 when that failed).
void yxLocalizedResourceLibrary(qv::kfl::WideString& out, std::int16_t* language);

// The text of string `id` in *out (a new BSTR, or null); true when not empty.
bool yxLoadResourceString(int id, BSTR* out, CyxProvider* provider);
// The icon `id`: S_OK with it, E_NOTIMPL with null; E_POINTER for a null out.
HRESULT yxLoadResourceIcon(CyxProvider* provider, int id, HICON* out);
// The provider's own string and icon: through the current provider, or straight
// from the resource handle.
void yxLoadOwnString(std::wstring& out, int id);
HICON yxLoadOwnIcon(int id);

// String `id` of `module` read with the narrow loader (kYxStringBuffer characters)
// and widened with the thread's ANSI code page; "" when missing.
std::wstring yxReadNarrowString(HINSTANCE module, int id);
// Text conversions with the thread's ANSI code page.
std::wstring yxWidenThreadAnsi(const char* text);
