// The Windows stand-in answers like the system where the framework could be
// careless: registry buffers, string tables, code-page conversions, module loads,
// libraries that carry their own resources, registered names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/win32/win32_control.h"

namespace {

class Win32Sim : public ::testing::Test {
 protected:
  void SetUp() override { win32sim::reset(); }
  void TearDown() override { win32sim::reset(); }
};

TEST_F(Win32Sim, RegistryValuesDoNotFitSmallBuffersAndMayLackTheirTerminator) {
  win32sim::setRegistryValue(L"Software\\K", L"V", L"abcdef", false);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\K", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  char narrow[4];
  DWORD bytes = sizeof(narrow);
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, reinterpret_cast<LPBYTE>(narrow), &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 6u);
  char exact[6];
  bytes = sizeof(exact);
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, reinterpret_cast<LPBYTE>(exact), &bytes), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(exact, "abcdef", 6), 0);  // no terminator was stored
  EXPECT_EQ(RegQueryValueExW(key, L"missing", nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Other", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Sim, StringTablesCutToTheBufferAndANullHandleIsTheExecutable) {
  win32sim::installModule(L"", "/opt/explorer.exe");
  win32sim::addString(L"", 3, "executable");
  win32sim::installModule(L"lib.dll", "/opt/lib.dll");
  win32sim::addString(L"lib.dll", 3, "library text");
  char buffer[5];
  EXPECT_EQ(LoadStringA(nullptr, 3, buffer, sizeof(buffer)), 4);
  EXPECT_STREQ(buffer, "exec");
  HMODULE lib = LoadLibraryExW(L"LIB.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(LoadStringA(lib, 3, buffer, sizeof(buffer)), 4);
  EXPECT_EQ(LoadStringA(lib, 4, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(win32sim::loadedModules(), 1);
  EXPECT_TRUE(FreeLibrary(lib));
  EXPECT_FALSE(FreeLibrary(lib));  // not loaded any more
  ASSERT_EQ(win32sim::loadRecords().size(), 1u);
  EXPECT_EQ(win32sim::loadRecords()[0].flags, static_cast<DWORD>(LOAD_LIBRARY_AS_DATAFILE));
  EXPECT_EQ(LoadLibraryW(L"absent.dll"), nullptr);
}

TEST_F(Win32Sim, CodePageConversionsFailOnSmallBuffers) {
  const wchar_t* text = L"\u30B1\u30FC";  // two katakana
  win32sim::setCodePage(932);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr), 5);
  char small[3];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, small, sizeof(small), nullptr, nullptr), 0);
  char fits[5];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, fits, sizeof(fits), nullptr, nullptr), 5);
  wchar_t back[3];
  EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, fits, -1, back, 3), 3);
  EXPECT_EQ(std::wstring(back), text);
  win32sim::setCodePage(1252);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00E4", -1, nullptr, 0, nullptr, nullptr), 2);
}

TEST_F(Win32Sim, MemoryCountersClipboardFormatsAndTheModuleState) {
  void* block = CoTaskMemAlloc(8);
  HGLOBAL global = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 3);
  BSTR text = SysAllocString(L"abc");
  EXPECT_EQ(win32sim::liveTaskMemBlocks(), 1);
  EXPECT_EQ(win32sim::liveGlobalBlocks(), 1);
  EXPECT_EQ(GlobalSize(global), 3u);
  EXPECT_EQ(SysStringLen(text), 3u);
  CoTaskMemFree(block);
  GlobalFree(global);
  SysFreeString(text);
  EXPECT_EQ(win32sim::liveTaskMemBlocks(), 0);
  EXPECT_EQ(win32sim::liveGlobalBlocks(), 0);
  win32sim::failTaskMemAlloc(1);
  EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
  UINT a = RegisterClipboardFormatW(L"QvYAX");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(L"QvYAX"), a);
  EXPECT_NE(RegisterClipboardFormatW(L"QvOPC"), a);
  {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    EXPECT_EQ(win32sim::moduleStateDepth(), 1);
  }
  EXPECT_EQ(win32sim::moduleStateDepth(), 0);
  EXPECT_EQ(win32sim::moduleStateEntries(), 1);
  win32sim::setKeyDown(VK_SHIFT, true);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  IErrorInfo* made = win32sim::makeErrorInfo(GUID_NULL, L"d", L"s", L"h", 1);
  SetErrorInfo(0, made);
  made->Release();
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &made), S_FALSE);  // handed over once
  info->Release();
  EXPECT_EQ(win32sim::liveErrorInfos(), 0);
}

void functionOfTheProgram() {}

TEST_F(Win32Sim, NarrowLibraryNamesAreConvertedWithTheAnsiCodePage) {
  win32sim::installModule(L"C:\\Pfad\\L\u00F6schen.dll", "/opt/l.dll");
  win32sim::installModule(L"C:\\\u30B1.dll", "/opt/k.dll");
  HMODULE german = LoadLibraryA("c:\\pfad\\L\xF6schen.dll");
  EXPECT_EQ(german, win32sim::moduleHandle(L"C:\\Pfad\\L\u00F6schen.dll"));
  win32sim::setCodePage(932);
  EXPECT_EQ(LoadLibraryA("C:\\\x83\x50.dll"), win32sim::moduleHandle(L"C:\\\u30B1.dll"));
  EXPECT_EQ(LoadLibraryA("C:\\absent.dll"), nullptr);
  auto loads = win32sim::loadRecords();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0].name, L"c:\\pfad\\L\u00F6schen.dll");
  EXPECT_EQ(loads[0].flags, 0u);
  EXPECT_TRUE(loads[1].loaded);
  EXPECT_FALSE(loads[2].loaded);
  EXPECT_EQ(win32sim::loadedModules(), 2);
}

TEST_F(Win32Sim, ALibraryCarriesTheResourcesItDeclaredUntilItUnloads) {
  void* library = dlopen(RESOURCE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto address = reinterpret_cast<const void* (*)()>(dlsym(library, "resourceLibraryAddress"));
  ASSERT_NE(address, nullptr);
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(address()), &module));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(win32sim::loadedModules(), 0) << "an unchanged reference count";

  // Its string table, in the thread's code page, and its icon.
  char buffer[32];
  EXPECT_EQ(LoadStringA(module, 7, buffer, sizeof(buffer)), 5);
  EXPECT_STREQ(buffer, "seven");
  EXPECT_EQ(LoadStringA(module, 8, buffer, sizeof(buffer)), 7);
  EXPECT_STREQ(buffer, "L\xF6schen");
  EXPECT_EQ(LoadStringA(module, 10, buffer, sizeof(buffer)), 0);
  win32sim::setCodePage(932);
  EXPECT_EQ(LoadStringA(module, 9, buffer, sizeof(buffer)), 4);
  EXPECT_STREQ(buffer, "\x83\x50\x81\x5B");
  auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(300), IMAGE_ICON, 16, 16, LR_SHARED));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(win32sim::iconId(icon), 300u);
  EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(301), IMAGE_ICON, 16, 16, LR_SHARED), nullptr);

  // Its file as the loader mapped it, found by name too (a counted reference).
  char path[512] = {};
  EXPECT_GT(GetModuleFileNameA(module, path, sizeof(path)), 0u);
  EXPECT_STREQ(path, RESOURCE_LIBRARY_PATH);
  const std::string file = std::string(path).substr(std::string(path).find_last_of('/') + 1);
  HMODULE byName = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(0, std::wstring(file.begin(), file.end()).c_str(), &byName));
  EXPECT_EQ(byName, module);
  EXPECT_EQ(win32sim::loadedModules(), 1);
  EXPECT_TRUE(FreeLibrary(byName));

  // The library stays with its resources across a reset of the tests' state.
  win32sim::reset();
  EXPECT_EQ(LoadStringA(module, 7, buffer, sizeof(buffer)), 5);

  // An address in the program names the executable's module, once there is one.
  HMODULE program = nullptr;
  const auto* inProgram = reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&functionOfTheProgram));
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, inProgram, &program));
  EXPECT_EQ(program, nullptr);
  win32sim::installModule(L"", "/opt/explorer.exe");
  win32sim::addString(L"", 7, "program");
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, inProgram, &program));
  EXPECT_EQ(LoadStringA(program, 7, buffer, sizeof(buffer)), 7);

  // Unloading withdraws the resources.
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(LoadStringA(module, 7, buffer, sizeof(buffer)), 0);
  EXPECT_FALSE(GetModuleHandleExW(0, std::wstring(file.begin(), file.end()).c_str(), &byName));
}

TEST_F(Win32Sim, RegisteredWindowMessagesAndClipboardFormatsShareOneTableOfIds) {
  const UINT refresh = RegisterWindowMessageW(L"QV:YAX:RefreshViewWindows");
  EXPECT_GE(refresh, 0xC000u);
  EXPECT_LE(refresh, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(L"qv:yax:refreshviewwindows"), refresh) << "names ignore case";
  EXPECT_EQ(RegisterWindowMessageA("QV:YAX:REFRESHVIEWWINDOWS"), refresh);
  EXPECT_EQ(RegisterClipboardFormatW(L"QV:YAX:RefreshViewWindows"), refresh) << "one table for both";
  const UINT other = RegisterWindowMessageW(L"another message");
  EXPECT_GE(other, 0xC000u);
  EXPECT_NE(other, refresh);
  EXPECT_NE(RegisterClipboardFormatW(L"a format"), other);
  EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
  // The system keeps the ids for the session: a reset of the tests' state keeps them.
  win32sim::reset();
  EXPECT_EQ(RegisterWindowMessageW(L"QV:YAX:RefreshViewWindows"), refresh);
}

TEST_F(Win32Sim, RegisteredIdsEndAt0xFFFF) {
  // In a child process: the ids used up stay used up for the process.
  EXPECT_EXIT(
      {
        UINT last = 0;
        for (int i = 0;; ++i) {
          const std::wstring name = L"name " + std::to_wstring(i);
          const UINT id = RegisterWindowMessageW(name.c_str());
          if (id == 0) break;
          if (id <= last || i > 0x4000) std::_Exit(1);
          last = id;
        }
        const bool full = last == 0xFFFFu && RegisterWindowMessageW(L"one more") == 0 &&
                          RegisterWindowMessageW(L"NAME 7") != 0;
        std::_Exit(full ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
