#include "ui/cable_provider/provider_platform.h"

namespace nQVKOVAUIU100 {

HINSTANCE providerModuleHandle() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&providerModuleHandle), &module);
  return module;
}

UINT registerRefreshMessage() { return RegisterWindowMessageW(kRefreshMessageName); }

HMODULE loadLanguageLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }

}  // namespace nQVKOVAUIU100
