// The Windows stand-in answers like the system where the framework could be
// careless: registry buffers, string tables, code-page conversions, module loads.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/win32/win32_control.h"

namespace {

// Resetting before and after each test keeps the registry, modules, code page and counters of one
// test out of the next.
class Win32Sim : public ::testing::Test {
 protected:
  void SetUp() override { win32sim::reset(); }
  void TearDown() override { win32sim::reset(); }
};

TEST_F(Win32Sim, RegistryValuesDoNotFitSmallBuffersAndMayLackTheirTerminator) {
  // Passing false stores the six characters without a terminator.
  win32sim::setRegistryValue(L"Software\\K", L"V", L"abcdef", false);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\K", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  char narrow[4];
  DWORD bytes = sizeof(narrow);
  // Four bytes are too few: the call answers ERROR_MORE_DATA and bytes reports the 6 needed.
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, reinterpret_cast<LPBYTE>(narrow), &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 6u);
  char exact[6];
  bytes = sizeof(exact);
  // A buffer of exactly 6 bytes succeeds, because no terminator has to fit.
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, reinterpret_cast<LPBYTE>(exact), &bytes), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(exact, "abcdef", 6), 0);  // no terminator was stored
  EXPECT_EQ(RegQueryValueExW(key, L"missing", nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Other", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Sim, StringTablesCutToTheBufferAndANullHandleIsTheExecutable) {
  // An empty module name registers the executable, which the null handle below reads.
  win32sim::installModule(L"", "/opt/explorer.exe");
  win32sim::addString(L"", 3, "executable");
  win32sim::installModule(L"lib.dll", "/opt/lib.dll");
  win32sim::addString(L"lib.dll", 3, "library text");
  char buffer[5];
  // A 5-char buffer holds 4 characters plus the NUL, so the call returns 4 and the buffer reads
  // "exec".
  EXPECT_EQ(LoadStringA(nullptr, 3, buffer, sizeof(buffer)), 4);
  EXPECT_STREQ(buffer, "exec");
  // The upper-case name finds the module registered as "lib.dll".
  HMODULE lib = LoadLibraryExW(L"LIB.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(LoadStringA(lib, 3, buffer, sizeof(buffer)), 4);
  // An id the table lacks returns 0.
  EXPECT_EQ(LoadStringA(lib, 4, buffer, sizeof(buffer)), 0);
  // Only the library loaded here counts; the installed executable does not.
  EXPECT_EQ(win32sim::loadedModules(), 1);
  EXPECT_TRUE(FreeLibrary(lib));
  EXPECT_FALSE(FreeLibrary(lib));  // not loaded any more
  ASSERT_EQ(win32sim::loadRecords().size(), 1u);
  EXPECT_EQ(win32sim::loadRecords()[0].flags, static_cast<DWORD>(LOAD_LIBRARY_AS_DATAFILE));
  EXPECT_EQ(LoadLibraryW(L"absent.dll"), nullptr);
}

TEST_F(Win32Sim, CodePageConversionsFailOnSmallBuffers) {
  const wchar_t* text = L"\u30B1\u30FC";  // two katakana
  // Under code page 932 each of the two characters takes 2 bytes, and the NUL adds 1, giving 5.
  win32sim::setCodePage(932);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr), 5);
  char small[3];
  // A buffer that is too small returns 0 and writes no partial conversion.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, small, sizeof(small), nullptr, nullptr), 0);
  char fits[5];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, fits, sizeof(fits), nullptr, nullptr), 5);
  wchar_t back[3];
  // CP_THREAD_ACP follows the same code page, so the bytes round-trip to 2 characters plus the
  // NUL.
  EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, fits, -1, back, 3), 3);
  EXPECT_EQ(std::wstring(back), text);
  win32sim::setCodePage(1252);
  // Under code page 1252 the character takes one byte, plus the NUL, giving 2.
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
  // After this call CoTaskMemAlloc returns null, as the next line checks.
  win32sim::failTaskMemAlloc(1);
  EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
  UINT a = RegisterClipboardFormatW(L"QvYAX");
  // Registered formats start at 0xC000. The same name returns the same number and a new name
  // returns a new one.
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(L"QvYAX"), a);
  EXPECT_NE(RegisterClipboardFormatW(L"QvOPC"), a);
  {
    // The guard raises the depth for its scope only, while moduleStateEntries keeps the total
    // count of entries.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    EXPECT_EQ(win32sim::moduleStateDepth(), 1);
  }
  EXPECT_EQ(win32sim::moduleStateDepth(), 0);
  EXPECT_EQ(win32sim::moduleStateEntries(), 1);
  win32sim::setKeyDown(VK_SHIFT, true);
  // A pressed key reads as negative, and a key never pressed reads as 0.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  IErrorInfo* info = nullptr;
  // No error info has been set on this thread yet.
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  IErrorInfo* made = win32sim::makeErrorInfo(GUID_NULL, L"d", L"s", L"h", 1);
  SetErrorInfo(0, made);
  // Dropping our reference is fine because the thread's slot keeps its own.
  made->Release();
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &made), S_FALSE);  // handed over once
  info->Release();
  // Once the caller releases the object it took, no error info objects are left alive.
  EXPECT_EQ(win32sim::liveErrorInfos(), 0);
}

}  // namespace
