// The Windows names the explorer UI framework uses, for the Linux build: the same
// type names, constants and function names with the same parameter lists as the
// system's headers, served by this stand-in (libqv_sim_win32.so, linked only into
// the Linux build). Fixed-width 32-bit types stand where Windows has 32-bit ones
// (LONG, ULONG, DWORD are 32-bit on Windows; `long` is 64-bit here), and
// pointer-width types where Windows has them.
//
// What the stand-in does in place of the system (tests drive it through
// win32_control.h and reset it between cases):
//  - registry: an in-memory HKEY_LOCAL_MACHINE; values may be stored without a
//    terminating NUL, as the real registry allows;
//  - modules: a table of resource libraries by file name, each with a string table,
//    icon ids and a path; NULL is the host executable; every load records its flags.
//    A library of this build carries its own resources by declaring them when it
//    loads (QV_DECLARE_MODULE_RESOURCES below), where a Windows library has them in
//    its resource section; GetModuleHandleExW finds its module by an address in it;
//  - registered names: clipboard formats and window messages share one table of
//    ids from 0xC000 up, as the system's atom table gives them;
//  - the thread's ANSI code page (CP1252 by default, any iconv code page such as
//    CP932 in tests) for CP_ACP / CP_THREAD_ACP conversions;
//  - user locale, key state, small-icon metrics, clipboard format registry;
//  - CoTaskMem, GlobalAlloc and BSTR blocks, each with a live-block counter;
//  - the thread's error information (SetErrorInfo / GetErrorInfo);
//  - MFC's module-state switch as a guard that counts its entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/com/bstr.h"
#include "support/com/com_base.h"

#define WINAPI
#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT
#define QV_WIN32_SIM_API extern "C" __attribute__((visibility("default")))

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t UINT;
typedef std::int32_t INT;
typedef std::int32_t BOOL;
typedef std::int16_t SHORT;
typedef char CHAR;
typedef wchar_t WCHAR;
typedef wchar_t OLECHAR;
typedef WORD LANGID;
typedef DWORD LCID;
typedef WORD CLIPFORMAT;
typedef DWORD REGSAM;
typedef std::size_t SIZE_T;
typedef std::uintptr_t UINT_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::intptr_t INT_PTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

struct HKEY__;
struct HINSTANCE__;
struct HICON__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HICON__* HICON;
typedef HANDLE HGLOBAL;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define MAX_PATH 260

// Registry.
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define KEY_QUERY_VALUE 0x0001u
#define REG_SZ 1u
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_HANDLE 6
#define ERROR_MORE_DATA 234

QV_WIN32_SIM_API LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY out);
QV_WIN32_SIM_API LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY out);
QV_WIN32_SIM_API LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                              LPDWORD size);
QV_WIN32_SIM_API LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                              LPDWORD size);
QV_WIN32_SIM_API LONG WINAPI RegCloseKey(HKEY key);

// Modules and resources.
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define IMAGE_ICON 1u
#define LR_SHARED 0x00008000u
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

QV_WIN32_SIM_API HMODULE WINAPI LoadLibraryW(LPCWSTR name);
// The narrow name is converted with the ANSI code page.
QV_WIN32_SIM_API HMODULE WINAPI LoadLibraryA(LPCSTR name);
QV_WIN32_SIM_API HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
QV_WIN32_SIM_API BOOL WINAPI FreeLibrary(HMODULE module);
QV_WIN32_SIM_API int WINAPI LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int capacity);
QV_WIN32_SIM_API HANDLE WINAPI LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
QV_WIN32_SIM_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);
QV_WIN32_SIM_API int WINAPI GetSystemMetrics(int index);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `name` is an address inside a loaded
// library (or the program, whose module is the one a NULL handle names); otherwise
// the file name of a loaded module (NULL: the program). Without
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module's load count grows, as a
// LoadLibrary would. FALSE and NULL when there is no such module.
QV_WIN32_SIM_API BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* out);

// A library's resources (Linux layer only). The string texts are Unicode, converted
// to the ANSI code page by LoadStringA as the system converts its string tables.
struct QV_STRING_RESOURCE {
  UINT id;
  LPCWSTR text;
};
struct QV_MODULE_RESOURCES {
  const QV_STRING_RESOURCE* strings;
  SIZE_T stringCount;
  const WORD* icons;
  SIZE_T iconCount;
};
// Files `resources` (which must outlive the declaration) under the module of the
// library that holds `addressInLibrary`; the withdrawal at unload forgets them.
QV_WIN32_SIM_API BOOL WINAPI QvDeclareModuleResources(const void* addressInLibrary,
                                                       const QV_MODULE_RESOURCES* resources);
QV_WIN32_SIM_API void WINAPI QvWithdrawModuleResources(const void* addressInLibrary);
// QV_DECLARE_MODULE_RESOURCES(resources): one namespace-scope use in a library's
// resource source (the Linux build's counterpart of its resource script) declares
// `resources` when the library loads and withdraws them when it unloads.
class QvModuleResourcesDeclaration {
 public:
  explicit QvModuleResourcesDeclaration(const QV_MODULE_RESOURCES* resources) {
    QvDeclareModuleResources(this, resources);
  }
  ~QvModuleResourcesDeclaration() { QvWithdrawModuleResources(this); }
  QvModuleResourcesDeclaration(const QvModuleResourcesDeclaration&) = delete;
  QvModuleResourcesDeclaration& operator=(const QvModuleResourcesDeclaration&) = delete;
};
#define QV_DECLARE_MODULE_RESOURCES(resources) \
  static QvModuleResourcesDeclaration qvModuleResourcesDeclaration_(&(resources))

// Locale and text.
#define CP_ACP 0u
#define CP_THREAD_ACP 3u
#define LOCALE_USER_DEFAULT 0x0400u
#define NORM_IGNORECASE 0x00000001u
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#define LANG_ENGLISH 0x09
#define SUBLANG_ENGLISH_US 0x01
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
#define MAKELCID(lgid, srtid) \
  (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) | static_cast<DWORD>(static_cast<WORD>(lgid))))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define SORTIDFROMLCID(lcid) (static_cast<WORD>((static_cast<DWORD>(lcid) >> 16) & 0xf))

QV_WIN32_SIM_API LCID WINAPI GetUserDefaultLCID();
QV_WIN32_SIM_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                                                int capacity);
QV_WIN32_SIM_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                                                int capacity, LPCSTR defaultChar, LPBOOL usedDefault);
QV_WIN32_SIM_API int WINAPI CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int lengthA, LPCWSTR b, int lengthB);

// Keyboard.
#define WM_KEYDOWN 0x0100u
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_DELETE 0x2E
QV_WIN32_SIM_API SHORT WINAPI GetKeyState(int key);

// Clipboard formats, window messages and global memory.
#define CF_TEXT 1
#define CF_UNICODETEXT 13
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
// Registered clipboard formats and window messages: one id per name (compared
// without regard to case) from 0xC000 up, shared by both calls; 0 for an empty name
// or when the range 0xC000-0xFFFF is used up.
QV_WIN32_SIM_API UINT WINAPI RegisterClipboardFormatW(LPCWSTR name);
QV_WIN32_SIM_API UINT WINAPI RegisterWindowMessageW(LPCWSTR name);
QV_WIN32_SIM_API UINT WINAPI RegisterWindowMessageA(LPCSTR name);
QV_WIN32_SIM_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
QV_WIN32_SIM_API HGLOBAL WINAPI GlobalFree(HGLOBAL block);
QV_WIN32_SIM_API SIZE_T WINAPI GlobalSize(HGLOBAL block);

// COM task memory and BSTR.
QV_WIN32_SIM_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
QV_WIN32_SIM_API LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
QV_WIN32_SIM_API void WINAPI CoTaskMemFree(LPVOID block);
QV_WIN32_SIM_API BSTR WINAPI SysAllocString(const OLECHAR* text);
QV_WIN32_SIM_API BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT count);
QV_WIN32_SIM_API void WINAPI SysFreeString(BSTR text);
QV_WIN32_SIM_API UINT WINAPI SysStringLen(BSTR text);

// OLE data transfer.
#define DVASPECT_CONTENT 1u
#define TYMED_NULL 0u
#define TYMED_HGLOBAL 1u
#define DATADIR_GET 1u
#define DATADIR_SET 2u
#define DV_E_FORMATETC (static_cast<HRESULT>(0x80040064u))

struct DVTARGETDEVICE {
  DWORD tdSize;
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  BYTE tdData[1];
};

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};
typedef FORMATETC* LPFORMATETC;

struct STGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    void* pstm;
  };
  IUnknown* pUnkForRelease;
};

// {00000103-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct IEnumFORMATETC : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) = 0;

 protected:
  ~IEnumFORMATETC() = default;
};

// Error information.
// {1CF2B120-547D-101B-8E65-08002B2BD119}
inline constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
// {DF0B3D60-548F-101B-8E65-08002B2BD119}
inline constexpr IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B,
                                              {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
struct IErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};
struct ISupportErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
// The thread's error information: GetErrorInfo hands it over (S_FALSE and NULL
// when there is none) and clears the slot; SetErrorInfo replaces it.
QV_WIN32_SIM_API HRESULT WINAPI GetErrorInfo(ULONG reserved, IErrorInfo** out);
QV_WIN32_SIM_API HRESULT WINAPI SetErrorInfo(ULONG reserved, IErrorInfo* info);

// MFC's module-state switch: AFX_MANAGE_STATE(AfxGetStaticModuleState()) makes the
// provider library's module state current until the end of the scope.
struct AFX_MODULE_STATE;
QV_WIN32_SIM_API AFX_MODULE_STATE* AfxGetStaticModuleState();
class __attribute__((visibility("default"))) AFX_MAINTAIN_STATE2 {
 public:
  explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
  ~AFX_MAINTAIN_STATE2();
  AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
  AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 afxManageStateGuard_(p)
