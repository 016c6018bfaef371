// What the cable UI provider needs of its platform beyond the framework's platform
// header: its own module (whose string table is the English one), the registered
// refresh message, and loading a language library by its full path.
#pragma once

#include <string>

#include "ui/framework/platform/yx_platform.h"

namespace nQVKOVAUIU100 {

// The provider library's file name.
inline constexpr const wchar_t* kProviderFileName = L"qvkovauiu.yxx";
// The window message by which the explorer is asked to refresh its views.
inline constexpr const wchar_t* kRefreshMessageName = L"QV:YAX:RefreshViewWindows";

// The provider library's module handle, which carries its own string table.
HINSTANCE providerModuleHandle();

// The id of the registered window message kRefreshMessageName (0 on failure).
UINT registerRefreshMessage();

// Loads a localized resource library by its full narrow path; null when it cannot
// be loaded. The library stays loaded for the life of the process.
HMODULE loadLanguageLibrary(const std::string& path);

}  // namespace nQVKOVAUIU100
