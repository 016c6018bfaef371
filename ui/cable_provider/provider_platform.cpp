#include "ui/cable_provider/provider_platform.h"

#include "ui/framework/resources.h"

namespace nQVKOVAUIU100 {

HINSTANCE providerModuleHandle() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&providerModuleHandle), &module);
  return module;
#else
  // The Linux layer keeps a library's resources in its module table under the
  // library's file name, where the Windows loader maps them from the file.
  return LoadLibraryExW(kProviderFileName, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
#endif
}

UINT registerRefreshMessage() {
#if defined(_WIN32)
  return RegisterWindowMessageW(kRefreshMessageName);
#else
  // The Linux layer has no window messages: the id is taken from the range the
  // system gives registered messages (0xC000 to 0xFFFF), the same for the process.
  return 0xC000u;
#endif
}

HMODULE loadLanguageLibrary(const std::string& path) {
#if defined(_WIN32)
  return LoadLibraryA(path.c_str());
#else
  // The Linux layer loads by wide name; the narrow path is widened byte by byte with
  // the thread's ANSI code page, as the system would.
  return LoadLibraryW(yxWidenThreadAnsi(path.c_str()).c_str());
#endif
}

}  // namespace nQVKOVAUIU100
