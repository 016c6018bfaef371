// The Windows stand-in: registry, resource libraries, code pages, locale, key
// state, clipboard formats, task and global memory, BSTR, error information and
// the module-state switch (see windows_sim.h and win32_control.h).
#include <dlfcn.h>
#include <iconv.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/win32/win32_control.h"

namespace {

// A resource library known to the simulation. Its address, cast to HMODULE, is the handle callers
// get, so each record must stay at a fixed address, which the unique_ptr in State provides.
struct Module {
  std::wstring fileName;
  std::string path;
  std::map<unsigned, std::string> strings;  // installed by tests, in the code page
  // Icon ids registered by tests; LoadImageW also accepts ids from the declared table.
  std::set<unsigned> icons;
  // Reference count moved by LoadLibraryExW, GetModuleHandleExW and FreeLibrary; loadedModules
  // sums it over all records.
  int loads = 0;
  // A loaded library of the process: its base address, and the resources it
  // declared (null when none, or after it withdrew them).
  const void* base = nullptr;
  // Only the pointer is kept, so the table it points to must stay valid until
  // QvWithdrawModuleResources clears it.
  const QV_MODULE_RESOURCES* declared = nullptr;
};

// An icon handed out by LoadImageW, whose address is the HICON; it names its module by pointer, so
// the module record must outlive it.
struct IconRecord {
  Module* module;
  unsigned id;
  int cx;
  int cy;
};

struct RegistryValue {
  std::wstring text;
  // False leaves the terminating NUL out of the bytes queryValue returns, in both wide and narrow
  // reads.
  bool terminated = true;
};

// All mutable simulation state except the atomic counters and thread-local values below, guarded
// by one non-recursive mutex; helpers documented as called with the state locked must not lock it
// again.
struct State {
  std::mutex mutex;
  // Values are keyed by lower-case name inside each lower-case key path, so look-ups ignore case;
  // a key with an empty map still opens.
  std::map<std::wstring, std::map<std::wstring, RegistryValue>> registry;  // lower-case key names
  int registryReads = 0;
  std::vector<std::unique_ptr<Module>> modules;
  std::vector<win32sim::LoadRecord> loads;
  std::vector<win32sim::LookupRecord> lookups;
  // Kept until reset, so repeated LoadImageW calls for the same module, id and size return the
  // same handle.
  std::vector<std::unique_ptr<IconRecord>> icons;
  std::map<std::wstring, UINT> registeredNames;  // lower-case names
  // A key never set, or set with down false, reads as up.
  std::map<int, bool> keys;
  LCID locale = 0x0409;
  unsigned codePage = 1252;
  int smallCx = 16;
  int smallCy = 16;
  int failTaskMem = 0;
  // This many task-memory allocations are let through before the failTaskMem failures begin.
  int skipTaskMem = 0;
  int failGlobal = 0;
  // Each GlobalAlloc block with the size asked for, which GlobalSize reports; GlobalFree frees
  // only blocks found here.
  std::map<void*, SIZE_T> globals;
};

// A function-local static, so the state is built on first use, whatever order the program's static
// objects are initialised in.
State& state() {
  static State s;
  return s;
}

// Live-object counters are atomics outside the mutex, so the allocators, BSTR functions and
// ErrorInfo update them without locking.
std::atomic<long> g_taskMem{0};
std::atomic<long> g_global{0};
std::atomic<long> g_bstr{0};
std::atomic<long> g_errorInfos{0};
std::atomic<long> g_stateEntries{0};
// Per thread: the module-state depth and the pending error information are each seen only by the
// thread that set them.
thread_local int t_stateDepth = 0;
thread_local IErrorInfo* t_errorInfo = nullptr;

// Used so registry keys, value names, module file names and registered names compare without
// regard to case.
std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// Linear search on the lower-cased name; an empty name finds the executable's record if a test
// installed one.
Module* findModule(const std::wstring& fileName) {
  std::wstring want = lower(fileName);
  for (auto& m : state().modules) {
    if (lower(m->fileName) == want) return m.get();
  }
  return nullptr;
}

// A handle is the address of a Module record, so it is matched by pointer; NULL means the
// executable, and any unknown value gives null.
Module* moduleOf(HMODULE handle) {
  if (handle == nullptr) return findModule(L"");
  for (auto& m : state().modules) {
    if (reinterpret_cast<HMODULE>(m.get()) == handle) return m.get();
  }
  return nullptr;
}

// Linear search of the declared string table by id; null when the module declared nothing or
// withdrew its table.
const QV_STRING_RESOURCE* declaredString(const Module* module, unsigned id) {
  if (module->declared == nullptr) return nullptr;
  for (SIZE_T i = 0; i < module->declared->stringCount; ++i) {
    if (module->declared->strings[i].id == id) return &module->declared->strings[i];
  }
  return nullptr;
}

bool declaredIcon(const Module* module, unsigned id) {
  if (module->declared == nullptr) return false;
  for (SIZE_T i = 0; i < module->declared->iconCount; ++i) {
    if (module->declared->icons[i] == id) return true;
  }
  return false;
}

// Whether `address` lies in a loaded segment of the program itself (the first
// object the dynamic loader lists).
bool inProgram(const void* address) {
  // Carries the address in and the verdict out of the capture-less callback, which can reach it
  // only through the data pointer.
  struct Query {
    std::uintptr_t address;
    bool found;
  } query{reinterpret_cast<std::uintptr_t>(address), false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* q = static_cast<Query*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          // A segment starts at the object's load bias plus its virtual address; the test is
          // half-open, so the first byte past p_memsz is outside.
          std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (q->address >= start && q->address < start + segment.p_memsz) q->found = true;
        }
        return 1;  // the program is the first object: stop after it
      },
      &query);
  return query.found;
}

// The module of the library that holds `address` (made on first sight, as the
// loader knows every library it mapped); null for an address in no library or in
// the program. Called with the state locked.
Module* libraryModule(const void* address) {
  Dl_info info{};
  // dladdr gives the base and path of the object holding the address; without either there is no
  // library to name.
  if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr || info.dli_fname == nullptr) return nullptr;
  // A library already seen is found by base address, so any address inside it yields the same
  // record and handle.
  for (auto& m : state().modules) {
    if (m->base == info.dli_fbase) return m.get();
  }
  std::string path = info.dli_fname;
  std::wstring fileName;
  // The file name is the part after the last slash, each byte widened on its own:
  // "/usr/lib/libfoo.so" gives L"libfoo.so", and a path without a slash is used whole since npos
  // plus one is zero.
  for (char c : path.substr(path.find_last_of('/') + 1)) fileName.push_back(static_cast<unsigned char>(c));
  auto module = std::make_unique<Module>();
  module->fileName = fileName;
  module->path = path;
  module->base = info.dli_fbase;
  // A record with a base address survives reset and counts as loaded for GetModuleHandleExW even
  // at load count zero.
  state().modules.push_back(std::move(module));
  return state().modules.back().get();
}

// iconv between the code page and the wide characters of this platform.
std::string codePageName(unsigned codePage) { return "CP" + std::to_string(codePage); }

// CP_ACP and CP_THREAD_ACP both resolve to the code page set by setCodePage; other numbers pass
// through. It takes the lock, so callers must not hold it.
unsigned effectiveCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().codePage;
  }
  return codePage;
}

// Converts `in` (bytes) from `from` to `to`; false on an invalid sequence.
bool convert(const std::string& from, const std::string& to, const char* in, size_t inBytes, std::string& out) {
  // iconv_open takes the target first; a code page iconv has no "CP" name for makes the conversion
  // fail.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* src = const_cast<char*>(in);
  size_t left = inBytes;
  bool ok = true;
  // Converts through a 256-byte buffer: E2BIG only means the buffer filled, so its bytes are kept
  // and the loop goes on; any other error stops with false, leaving the converted prefix in out.
  while (left > 0) {
    char buffer[256];
    char* dst = buffer;
    size_t room = sizeof(buffer);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

// With 4-byte wchar_t the iconv name WCHAR_T matches the native wide encoding; with 2-byte wchar_t
// the text is read as UTF-16LE.
const char* wideCharset() { return sizeof(wchar_t) == 4 ? "WCHAR_T" : "UTF-16LE"; }

// Takes the code page as an argument and never locks, so callers holding the state lock can use
// it; a failed conversion yields the prefix that converted.
std::string narrowOf(const std::wstring& text, unsigned codePage) {
  std::string out;
  convert(wideCharset(), codePageName(codePage), reinterpret_cast<const char*>(text.data()),
          text.size() * sizeof(wchar_t), out);
  return out;
}

// Starts with one reference for its creator and counts itself in g_errorInfos until the last
// Release deletes it.
class ErrorInfo final : public IErrorInfo {
 public:
  ErrorInfo(const GUID& guid, std::wstring description, std::wstring source, std::wstring helpFile, DWORD context)
      : guid_(guid), description_(std::move(description)), source_(std::move(source)),
        helpFile_(std::move(helpFile)), context_(context) {
    ++g_errorInfos;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Only IUnknown and IErrorInfo are served; each success adds a reference the caller must
    // release.
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *out = static_cast<IErrorInfo*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented count is captured before delete, so the return never reads the freed object.
    ULONG left = --refs_;
    if (left == 0) {
      --g_errorInfos;
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) override { return give(source_, out); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override { return give(description_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) override { return give(helpFile_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* out) override {
    if (out == nullptr) return E_POINTER;
    *out = context_;
    return S_OK;
  }

 private:
  // Each getter returns a fresh BSTR, counted by liveBStrs and freed by the caller; a null result
  // reports E_OUTOFMEMORY.
  static HRESULT give(const std::wstring& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocString(text.c_str());
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  std::atomic<ULONG> refs_{1};
  GUID guid_;
  std::wstring description_, source_, helpFile_;
  DWORD context_;
};

// The object behind an HKEY: the lower-case key path, looked up again on every query, so values
// set after opening are seen.
struct OpenKey {
  std::wstring name;
};

// Follows the registry size protocol: *size always receives the bytes needed, a null data pointer
// just asks for that size, and a smaller buffer gets ERROR_MORE_DATA with nothing copied.
LONG queryValue(HKEY key, const std::wstring& name, LPDWORD type, LPBYTE data, LPDWORD size, bool wide) {
  if (size == nullptr && data != nullptr) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(state().mutex);
  // Counted before the look-up, so reads of missing keys or values show in registryReads too.
  ++state().registryReads;
  auto* open = reinterpret_cast<OpenKey*>(key);
  auto keyIt = state().registry.find(open->name);
  if (keyIt == state().registry.end()) return ERROR_FILE_NOT_FOUND;
  auto valueIt = keyIt->second.find(lower(name));
  if (valueIt == keyIt->second.end()) return ERROR_FILE_NOT_FOUND;
  std::string bytes;
  const RegistryValue& value = valueIt->second;
  // A terminated "abc" reads as 16 bytes wide with 4-byte wchar_t, and as 4 bytes narrow in code
  // page 1252.
  if (wide) {
    bytes.assign(reinterpret_cast<const char*>(value.text.c_str()),
                 (value.text.size() + (value.terminated ? 1 : 0)) * sizeof(wchar_t));
  } else {
    bytes = narrowOf(value.text, state().codePage);
    if (value.terminated) bytes.push_back('\0');
  }
  if (type != nullptr) *type = REG_SZ;
  DWORD capacity = size == nullptr ? 0 : *size;
  if (size != nullptr) *size = static_cast<DWORD>(bytes.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (bytes.size() > capacity) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// Widens each byte to the character of the same value, without code-page conversion.
std::wstring widen(const char* text) {
  std::wstring out;
  for (; text != nullptr && *text != '\0'; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

}  // namespace

// Only its address is used: AfxGetStaticModuleState hands out one instance and AFX_MAINTAIN_STATE2
// ignores the pointer it gets.
struct AFX_MODULE_STATE {
  int unused;
};

// ---- registry ----

LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY out) {
  // Cleared first, so every failure below leaves the caller a null key.
  if (out == nullptr) return ERROR_INVALID_HANDLE;
  *out = nullptr;
  // Only HKEY_LOCAL_MACHINE holds keys; a key exists once addRegistryKey or setRegistryValue named
  // it.
  if (key != HKEY_LOCAL_MACHINE || subKey == nullptr) return ERROR_FILE_NOT_FOUND;
  std::lock_guard<std::mutex> lock(state().mutex);
  std::wstring name = lower(subKey);
  if (state().registry.find(name) == state().registry.end()) return ERROR_FILE_NOT_FOUND;
  *out = reinterpret_cast<HKEY>(new OpenKey{name});
  return ERROR_SUCCESS;
}

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY out) {
  std::wstring wide = widen(subKey);
  return RegOpenKeyExW(key, wide.c_str(), options, access, out);
}

LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (key == nullptr || name == nullptr) return ERROR_INVALID_HANDLE;
  return queryValue(key, name, type, data, size, true);
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (key == nullptr || name == nullptr) return ERROR_INVALID_HANDLE;
  // The name is widened byte by byte; the narrow flag makes queryValue convert the data to the
  // current code page.
  return queryValue(key, widen(name), type, data, size, false);
}

LONG WINAPI RegCloseKey(HKEY key) {
  // Deletes the OpenKey made by RegOpenKeyExW; the key must not be used or closed again.
  delete reinterpret_cast<OpenKey*>(key);
  return ERROR_SUCCESS;
}

// ---- modules ----

HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // A null or empty name never resolves to the executable here; it is recorded as a failed load.
  std::wstring fileName = name == nullptr ? L"" : name;
  Module* module = fileName.empty() ? nullptr : findModule(fileName);
  // Every call is recorded, failures included, with the name spelled as given.
  state().loads.push_back({fileName, flags, module != nullptr});
  if (module == nullptr) return nullptr;
  ++module->loads;
  return reinterpret_cast<HMODULE>(module);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (name == nullptr) return LoadLibraryExW(nullptr, nullptr, 0);
  // First pass: the length from -1 includes the terminator; the second fills it, and pop_back
  // drops that terminator.
  int chars = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (chars <= 0) return nullptr;
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), chars) != chars) return nullptr;
  wide.pop_back();  // the terminator
  return LoadLibraryExW(wide.c_str(), nullptr, 0);
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* out) {
  if (out == nullptr) return FALSE;
  *out = nullptr;
  // With FROM_ADDRESS the name argument is an address: one in the program gives the executable's
  // record, any other the library holding it, created on first sight.
  const bool byAddress = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0;
  // inProgram walks the loader's list before the state lock is taken.
  const bool program = name == nullptr || (byAddress && inProgram(name));
  std::lock_guard<std::mutex> lock(state().mutex);
  Module* module = nullptr;
  if (program) {
    module = findModule(L"");
  } else if (byAddress) {
    module = libraryModule(name);
  } else {
    module = findModule(name);
    // A test-installed module at load count zero is not found by name; a process library is,
    // through its base address.
    if (module != nullptr && module->loads == 0 && module->base == nullptr) module = nullptr;  // not loaded
  }
  if (module == nullptr) return FALSE;
  // The executable, with its empty file name, is never counted.
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0 && !module->fileName.empty()) ++module->loads;
  *out = reinterpret_cast<HMODULE>(module);
  return TRUE;
}

BOOL WINAPI QvDeclareModuleResources(const void* addressInLibrary, const QV_MODULE_RESOURCES* resources) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Module* module = libraryModule(addressInLibrary);
  if (module == nullptr) return FALSE;
  module->declared = resources;
  return TRUE;
}

void WINAPI QvWithdrawModuleResources(const void* addressInLibrary) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Dl_info info{};
  // An address dladdr cannot place changes nothing.
  if (dladdr(addressInLibrary, &info) == 0) return;
  for (auto& m : state().modules) {
    // The record stays (icons handed out may still name it); the library is gone.
    if (m->base == info.dli_fbase) {
      m->declared = nullptr;
      m->base = nullptr;
      // With base cleared, the next reset drops this record and iconModuleLoaded reports its icons
      // as not loaded.
      m->loads = 0;
    }
  }
}

BOOL WINAPI FreeLibrary(HMODULE handle) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Module* module = moduleOf(handle);
  // NULL and a module at count zero are refused, so counts never go below zero and the executable
  // is never freed.
  if (module == nullptr || handle == nullptr || module->loads == 0) return FALSE;
  --module->loads;
  return TRUE;
}

int WINAPI LoadStringA(HINSTANCE handle, UINT id, LPSTR buffer, int capacity) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Module* module = moduleOf(handle);
  std::wstring name = module == nullptr ? L"?" : module->fileName;
  const std::string* text = nullptr;
  std::string declared;
  if (module != nullptr) {
    // Strings installed by tests win over the declared table; a declared string is converted to
    // the current code page on every call.
    auto it = module->strings.find(id);
    if (it != module->strings.end()) {
      text = &it->second;
    } else if (const QV_STRING_RESOURCE* row = declaredString(module, id)) {
      declared = narrowOf(row->text, state().codePage);
      text = &declared;
    }
  }
  // Recorded before the buffer checks, so calls with no buffer still appear; an unknown handle is
  // recorded as "?".
  state().lookups.push_back({name, id, false, text != nullptr});
  if (buffer == nullptr || capacity <= 0) return 0;
  if (text == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  // At most capacity-1 bytes are copied, then a NUL: capacity 4 and "hello" give "hel" and return
  // 3.
  int n = std::min(static_cast<int>(text->size()), capacity - 1);
  std::memcpy(buffer, text->data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

HANDLE WINAPI LoadImageW(HINSTANCE handle, LPCWSTR name, UINT type, int cx, int cy, UINT) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Module* module = moduleOf(handle);
  // The name is taken as an integer id from its low 16 bits, as MAKEINTRESOURCE packs it.
  unsigned id = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name) & 0xFFFF);
  bool found = module != nullptr && type == IMAGE_ICON && (module->icons.count(id) != 0 || declaredIcon(module, id));
  state().lookups.push_back({module == nullptr ? L"?" : module->fileName, id, true, found});
  if (!found) return nullptr;
  // Same module, id and size reuse the existing handle, so no icon record is made twice.
  for (auto& icon : state().icons) {
    if (icon->module == module && icon->id == id && icon->cx == cx && icon->cy == cy) return icon.get();
  }
  state().icons.push_back(std::make_unique<IconRecord>(IconRecord{module, id, cx, cy}));
  return state().icons.back().get();
}

DWORD WINAPI GetModuleFileNameA(HMODULE handle, LPSTR buffer, DWORD capacity) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Module* module = moduleOf(handle);
  if (module == nullptr || buffer == nullptr || capacity == 0) return 0;
  // Truncates like LoadStringA; the result excludes the NUL.
  DWORD n = std::min(static_cast<DWORD>(module->path.size()), capacity - 1);
  std::memcpy(buffer, module->path.data(), n);
  buffer[n] = '\0';
  return n;
}

int WINAPI GetSystemMetrics(int index) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Only the small-icon metrics exist; every other index reads 0.
  if (index == SM_CXSMICON) return state().smallCx;
  if (index == SM_CYSMICON) return state().smallCy;
  return 0;
}

// ---- locale and text ----

LCID WINAPI GetUserDefaultLCID() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().locale;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out, int capacity) {
  if (text == nullptr || capacity < 0) return 0;
  // Length -1 measures through the NUL, so the terminator is converted and counted in the result.
  size_t bytes = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  std::string converted;
  if (!convert(codePageName(effectiveCodePage(codePage)), wideCharset(), text, bytes, converted)) return 0;
  size_t chars = converted.size() / sizeof(wchar_t);
  // Capacity 0 asks for the count needed; no buffer or a smaller capacity returns 0 and writes
  // nothing.
  if (capacity == 0) return static_cast<int>(chars);
  if (out == nullptr || chars > static_cast<size_t>(capacity)) return 0;
  std::memcpy(out, converted.data(), chars * sizeof(wchar_t));
  return static_cast<int>(chars);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int length, LPSTR out, int capacity, LPCSTR,
                               LPBOOL usedDefault) {
  // Always FALSE: an unmappable character fails the conversion instead of being replaced by a
  // default character.
  if (usedDefault != nullptr) *usedDefault = FALSE;
  if (text == nullptr || capacity < 0) return 0;
  size_t chars = length < 0 ? std::wcslen(text) + 1 : static_cast<size_t>(length);
  std::string converted;
  if (!convert(wideCharset(), codePageName(effectiveCodePage(codePage)), reinterpret_cast<const char*>(text),
               chars * sizeof(wchar_t), converted)) {
    return 0;
  }
  if (capacity == 0) return static_cast<int>(converted.size());
  // Like the system: a buffer that is too small fails (nothing useful is written).
  if (out == nullptr || converted.size() > static_cast<size_t>(capacity)) return 0;
  std::memcpy(out, converted.data(), converted.size());
  return static_cast<int>(converted.size());
}

// The locale is ignored and strings compare by character code; NORM_IGNORECASE lower-cases both
// first, other flags have no effect, and negative lengths mean NUL-terminated.
int WINAPI CompareStringW(LCID, DWORD flags, LPCWSTR a, int lengthA, LPCWSTR b, int lengthB) {
  if (a == nullptr || b == nullptr) return 0;
  std::wstring x(a, lengthA < 0 ? std::wcslen(a) : static_cast<size_t>(lengthA));
  std::wstring y(b, lengthB < 0 ? std::wcslen(b) : static_cast<size_t>(lengthB));
  if ((flags & NORM_IGNORECASE) != 0) {
    x = lower(x);
    y = lower(y);
  }
  int c = x.compare(y);
  return c < 0 ? CSTR_LESS_THAN : c == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

SHORT WINAPI GetKeyState(int key) {
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().keys.find(key);
  // A down key reads 0x8001, the high bit and the low bit both set, which is negative as a SHORT;
  // a key never set reads 0.
  return it != state().keys.end() && it->second ? static_cast<SHORT>(0x8000 | 1) : 0;
}

// Each distinct name, compared without case, gets the next id from 0xC000 and keeps it: "Foo" and
// "FOO" share one id.
UINT WINAPI RegisterClipboardFormatW(LPCWSTR name) {
  if (name == nullptr || *name == L'\0') return 0;
  std::lock_guard<std::mutex> lock(state().mutex);
  std::wstring key = lower(name);
  auto& names = state().registeredNames;
  auto it = names.find(key);
  if (it != names.end()) return it->second;
  // At most 0x4000 names fit: the last gets 0xC000 + 0x3FFF = 0xFFFF, and any new name after it
  // gets 0.
  if (names.size() > 0xFFFFu - 0xC000u) return 0;  // the range is used up
  UINT id = 0xC000u + static_cast<UINT>(names.size());
  names.emplace(key, id);
  return id;
}

// Shares the table, so a message and a clipboard format of the same name get the same number.
UINT WINAPI RegisterWindowMessageW(LPCWSTR name) { return RegisterClipboardFormatW(name); }

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  if (name == nullptr) return 0;
  int chars = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (chars <= 0) return 0;
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), chars) != chars) return 0;
  return RegisterWindowMessageW(wide.c_str());
}

// ---- memory ----

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Injected failures are consumed under the lock before allocating; the lock is dropped around
    // the allocation itself.
    if (state().failGlobal > 0) {
      --state().failGlobal;
      return nullptr;
    }
  }
  // Other flags are ignored and the handle is the memory pointer itself; a zero-byte request gets
  // a one-byte block, so the result is non-null, while GlobalSize reports 0.
  void* block = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, bytes == 0 ? 1 : bytes) : std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(state().mutex);
  state().globals[block] = bytes;
  ++g_global;
  return block;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // A block not handed out here, or already freed, is returned unchanged as failure and not
    // freed.
    if (state().globals.erase(block) == 0) return block;
  }
  --g_global;
  std::free(block);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL block) {
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().globals.find(block);
  return it == state().globals.end() ? 0 : it->second;
}

namespace {
bool taskMemFails() {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Skips are used before failures: after failTaskMemAlloc(2, 1) the next call succeeds, the two
  // after fail, later ones succeed.
  if (state().skipTaskMem > 0) {
    --state().skipTaskMem;
    return false;
  }
  if (state().failTaskMem > 0) {
    --state().failTaskMem;
    return true;
  }
  return false;
}
}  // namespace

LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) {
  if (taskMemFails()) return nullptr;
  // Zero bytes still allocate one, so the result is non-null; only successes are counted.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) ++g_taskMem;
  return block;
}

LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
  // A null block is a fresh, counted allocation; resizing a live block keeps the count and uses up
  // one skip or failure.
  if (block == nullptr) return CoTaskMemAlloc(bytes);
  if (taskMemFails()) return nullptr;
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void WINAPI CoTaskMemFree(LPVOID block) {
  if (block == nullptr) return;
  --g_taskMem;
  std::free(block);
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT count) {
  BSTR value = allocBStrLen(text, count);
  // Only non-null results are counted, matching SysFreeString, which ignores null.
  if (value != nullptr) ++g_bstr;
  return value;
}

BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void WINAPI SysFreeString(BSTR text) {
  if (text == nullptr) return;
  --g_bstr;
  freeBStr(text);
}

UINT WINAPI SysStringLen(BSTR text) { return bstrLength(text); }

// ---- error information ----

HRESULT WINAPI GetErrorInfo(ULONG, IErrorInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = t_errorInfo;
  t_errorInfo = nullptr;
  return *out == nullptr ? S_FALSE : S_OK;
}

HRESULT WINAPI SetErrorInfo(ULONG, IErrorInfo* info) {
  // The new object is referenced before the old is released, so setting the object already held
  // does not delete it.
  if (info != nullptr) info->AddRef();
  if (t_errorInfo != nullptr) t_errorInfo->Release();
  t_errorInfo = info;
  return S_OK;
}

// ---- module state ----

AFX_MODULE_STATE* AfxGetStaticModuleState() {
  static AFX_MODULE_STATE state{0};
  return &state;
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE*) {
  // Depth tracks nesting on this thread; entries count every switch in the process.
  ++t_stateDepth;
  ++g_stateEntries;
}

// Only depth is undone; moduleStateEntries keeps counting.
AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { --t_stateDepth; }

// ---- test controls ----

namespace win32sim {

void reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.registry.clear();
  s.registryReads = 0;
  // The libraries the process has loaded stay, with their own resources; the
  // modules the tests installed go. Registered names stay for the process, as the
  // system keeps them for the session.
  std::erase_if(s.modules, [](const std::unique_ptr<Module>& m) { return m->base == nullptr; });
  // Withdrawn libraries have a null base too, so they were dropped above; the library records left
  // start again at load count zero.
  for (auto& m : s.modules) m->loads = 0;
  s.loads.clear();
  s.lookups.clear();
  // Icon handles from before become foreign: iconModule returns "" and iconId 0.
  s.icons.clear();
  s.keys.clear();
  s.locale = 0x0409;
  s.codePage = 1252;
  s.smallCx = 16;
  s.smallCy = 16;
  s.failTaskMem = 0;
  s.skipTaskMem = 0;
  s.failGlobal = 0;
  // The thread-local depth is not reset.
  g_stateEntries = 0;
  // Only the calling thread's pending error information is released. The live-block counters and
  // the GlobalAlloc table are untouched.
  if (t_errorInfo != nullptr) {
    t_errorInfo->Release();
    t_errorInfo = nullptr;
  }
}

void addRegistryKey(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // operator[] creates the key with no values, enough for RegOpenKeyExW to succeed.
  state().registry[lower(key)];
}

void setRegistryValue(const std::wstring& key, const std::wstring& name, const std::wstring& value,
                      bool terminated) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Creates the key if needed and replaces any value of the same name, case ignored.
  state().registry[lower(key)][lower(name)] = RegistryValue{value, terminated};
}

int registryReads() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().registryReads;
}

void installModule(const std::wstring& fileName, const std::string& path) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // A name already known, in any case, is ignored and the first path kept; this includes a process
  // library of that file name.
  if (findModule(fileName) != nullptr) return;
  auto module = std::make_unique<Module>();
  module->fileName = fileName;
  module->path = path;
  state().modules.push_back(std::move(module));
}

void addString(const std::wstring& fileName, unsigned id, const std::string& text) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // An unknown module is ignored, so installModule must come first; the text is stored as given
  // and never re-converted.
  if (Module* m = findModule(fileName)) m->strings[id] = text;
}

void addIcon(const std::wstring& fileName, unsigned id) {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (Module* m = findModule(fileName)) m->icons.insert(id);
}

HMODULE moduleHandle(const std::wstring& fileName) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // No load is counted; an unknown name gives null.
  return reinterpret_cast<HMODULE>(findModule(fileName));
}

std::vector<LoadRecord> loadRecords() {
  std::lock_guard<std::mutex> lock(state().mutex);
  // A copy taken under the lock, so the caller can read it while other threads keep calling.
  return state().loads;
}

std::vector<LookupRecord> lookupRecords() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().lookups;
}

int loadedModules() {
  std::lock_guard<std::mutex> lock(state().mutex);
  int n = 0;
  // A module loaded twice counts 2.
  for (auto& m : state().modules) n += m->loads;
  return n;
}

namespace {
// Callers hold the state lock.
IconRecord* iconRecord(HICON icon) {
  for (auto& record : state().icons) {
    if (reinterpret_cast<HICON>(record.get()) == icon) return record.get();
  }
  return nullptr;
}
}  // namespace

std::wstring iconModule(HICON icon) {
  std::lock_guard<std::mutex> lock(state().mutex);
  IconRecord* r = iconRecord(icon);
  return r == nullptr ? L"" : r->module->fileName;
}

bool iconModuleLoaded(HICON icon) {
  std::lock_guard<std::mutex> lock(state().mutex);
  IconRecord* r = iconRecord(icon);
  // The executable counts as always loaded; any other module only while its load count is above
  // zero.
  return r != nullptr && (r->module->fileName.empty() || r->module->loads > 0);
}

unsigned iconId(HICON icon) {
  std::lock_guard<std::mutex> lock(state().mutex);
  IconRecord* r = iconRecord(icon);
  return r == nullptr ? 0 : r->id;
}

void setUserLocale(LCID lcid) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().locale = lcid;
}

void setCodePage(unsigned codePage) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Applies to conversions from the next call; stored registry values are converted when read.
  state().codePage = codePage;
}

void setSmallIconSize(int cx, int cy) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().smallCx = cx;
  state().smallCy = cy;
}

void setKeyDown(int key, bool down) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().keys[key] = down;
}

long liveTaskMemBlocks() { return g_taskMem.load(); }
long liveGlobalBlocks() { return g_global.load(); }
long liveBStrs() { return g_bstr.load(); }

void failTaskMemAlloc(int count, int skip) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Replaces any counts still pending instead of adding to them.
  state().failTaskMem = count;
  state().skipTaskMem = skip;
}

void failGlobalAlloc(int count) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().failGlobal = count;
}

long moduleStateEntries() { return g_stateEntries.load(); }
// The calling thread's depth only.
int moduleStateDepth() { return t_stateDepth; }

IErrorInfo* makeErrorInfo(const GUID& guid, const std::wstring& description, const std::wstring& source,
                          const std::wstring& helpFile, DWORD helpContext) {
  // The caller owns the single reference; SetErrorInfo takes its own, so the caller still releases
  // this one.
  return new ErrorInfo(guid, description, source, helpFile, helpContext);
}

long liveErrorInfos() { return g_errorInfos.load(); }

}  // namespace win32sim
