/*
 * Keeps the provider library's module handles, reads the explorer's registry values once per
 * process, chooses language suffixes and localized file names, and loads strings and icons. One
 * mutex guards a single registry read that fills wide and narrow copies of the values in a fixed
 * step order with conditions and fallbacks; every later lookup returns those copies. Negative
 * resource ids walk a chain of explorer libraries loaded as data, other ids go to the given
 * provider, the current provider or the stored resource handle. Libraries that gave an icon stay
 * loaded in a set.
 */
#include "ui/framework/resources.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ui/framework/provider.h"

namespace {

// ---- module handles ----

HINSTANCE g_instance = nullptr;
// Replaced on its own by yxSetResourceHandle, so strings and icons may come from a different
// module than g_instance.
HINSTANCE g_resources = nullptr;

// ---- registry ----

enum Value {
  kCurrentYxsPath,
  kCurrentYxsVersion,
  kSelfRegisteredYxsPath,
  kSelfRegisteredYxsVersion,
  kCurrentPath,
  kCurrentVersion,
  kCommand,
  kSelfRegisteredPath,
  kSelfRegisteredVersion,
  kSelfRegisteredCommand,
  // kValueCount sizes kValueNames and the copy arrays; kNone marks a step with no condition or no
  // end fallback.
  kValueCount,
  kNone = -1,
};

// Indexed by Value, so this order must match the enum.
const wchar_t* const kValueNames[kValueCount] = {
    L"CurrentYxsPath", L"CurrentYxsVersion", L"SelfRegisteredYxsPath", L"SelfRegisteredYxsVersion",
    L"CurrentPath",    L"CurrentVersion",    L"Command",               L"SelfRegisteredPath",
    L"SelfRegisteredVersion", L"SelfRegisteredCommand"};

// One value in read order: read only when the narrow read of `condition`
// succeeded; when its own narrow read fails, each (to, from) pair is copied as it
// was read; at the end, an empty copy takes the copy of `endFallback`.
struct ReadStep {
  Value value;
  // kNone means the step always runs.
  Value condition;
  std::vector<std::pair<Value, Value>> onNarrowFailure;
  Value endFallback;
};

// A step's condition and its (to, from) sources must be read in earlier steps, since their results
// are looked up while this step runs; e.g. CurrentYxsVersion is read only when CurrentYxsPath was
// read narrowly.
const std::vector<ReadStep>& readSteps() {
  static const std::vector<ReadStep> steps = {
      {kCurrentYxsPath, kNone, {}, kCurrentPath},
      {kCurrentYxsVersion, kCurrentYxsPath, {}, kCurrentVersion},
      {kSelfRegisteredYxsPath,
       kNone,
       {{kSelfRegisteredYxsPath, kCurrentYxsPath}, {kSelfRegisteredYxsVersion, kCurrentYxsVersion}},
       kSelfRegisteredPath},
      {kSelfRegisteredYxsVersion, kSelfRegisteredYxsPath, {}, kSelfRegisteredVersion},
      {kCurrentPath, kNone, {}, kNone},
      {kCurrentVersion, kCurrentPath, {}, kNone},
      {kCommand, kCurrentPath, {}, kNone},
      {kSelfRegisteredPath,
       kNone,
       {{kSelfRegisteredPath, kCurrentPath},
        {kSelfRegisteredCommand, kCommand},
        {kSelfRegisteredVersion, kCurrentVersion}},
       kNone},
      {kSelfRegisteredVersion, kSelfRegisteredPath, {}, kNone},
      {kSelfRegisteredCommand, kSelfRegisteredPath, {}, kNone},
  };
  return steps;
}

// Filled once under `lock`; `done` is set before the read, so it stays true even when the key
// cannot be opened.
struct RegistryCopies {
  std::mutex lock;
  bool done = false;
  std::wstring wide[kValueCount];
  std::string narrow[kValueCount];
};

RegistryCopies& copies() {
  static RegistryCopies c;
  return c;
}

// Terminates the `bytes` a read left in `buffer`: a value fits when its characters
// and the terminator do (MAX_PATH - 1 characters at most), whether it was stored
// with its terminator or without one (added here). A value that leaves no room for
// the terminator counts as absent.
template <class Char>
bool terminateRead(Char (&buffer)[MAX_PATH], DWORD bytes) {
  // e.g. a wide value of 20 bytes is 10 characters, so buffer[10] gets the terminator.
  std::size_t chars = bytes / sizeof(Char);
  if (chars < MAX_PATH) {
    buffer[chars] = Char();
    return true;
  }
  // A read that filled all MAX_PATH slots counts only when its last character is already the
  // terminator.
  return buffer[MAX_PATH - 1] == Char();
}

bool readWide(HKEY key, const wchar_t* name, std::wstring& out) {
  wchar_t buffer[MAX_PATH];
  // The size is in bytes; a value larger than the buffer makes the query fail and is treated as
  // absent.
  DWORD bytes = sizeof(buffer);
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &bytes) != ERROR_SUCCESS ||
      !terminateRead(buffer, bytes)) {
    return false;
  }
  out = buffer;
  return true;
}

bool readNarrow(HKEY key, const wchar_t* name, std::string& out) {
  char buffer[MAX_PATH];
  DWORD bytes = sizeof(buffer);
  std::string narrowName;
  // Narrows the name by truncating each character, which keeps the ASCII names of kValueNames
  // intact.
  for (const wchar_t* p = name; *p != L'\0'; ++p) narrowName.push_back(static_cast<char>(*p));
  if (RegQueryValueExA(key, narrowName.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &bytes) !=
          ERROR_SUCCESS ||
      !terminateRead(buffer, bytes)) {
    return false;
  }
  out = buffer;
  return true;
}

void readRegistry(RegistryCopies& c) {
  HKEY key = nullptr;
  // A key that cannot be opened leaves every copy empty.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kYxExplorerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  bool narrowRead[kValueCount] = {};
  for (const ReadStep& step : readSteps()) {
    // Only the narrow read of the condition counts; its wide result is never checked.
    if (step.condition != kNone && !narrowRead[step.condition]) continue;
    const wchar_t* name = kValueNames[step.value];
    // The wide result is ignored; on failure the wide copy keeps what it held.
    readWide(key, name, c.wide[step.value]);
    narrowRead[step.value] = readNarrow(key, name, c.narrow[step.value]);
    // e.g. when SelfRegisteredYxsPath has no narrow value, it and SelfRegisteredYxsVersion take
    // the CurrentYxs copies, and the SelfRegisteredYxsVersion step is then skipped so those copies
    // stay.
    if (!narrowRead[step.value]) {
      for (auto [to, from] : step.onNarrowFailure) {
        c.wide[to] = c.wide[from];
        c.narrow[to] = c.narrow[from];
      }
    }
  }
  RegCloseKey(key);
  // Applied after all reads, so a fallback can come from a value read later, as CurrentYxsPath
  // from CurrentPath; narrow and wide copies fall back independently.
  for (const ReadStep& step : readSteps()) {
    if (step.endFallback != kNone && c.narrow[step.value].empty()) c.narrow[step.value] = c.narrow[step.endFallback];
  }
  for (const ReadStep& step : readSteps()) {
    if (step.endFallback != kNone && c.wide[step.value].empty()) c.wide[step.value] = c.wide[step.endFallback];
  }
}

// The first caller reads while holding the lock, so concurrent callers wait and then see the
// finished copies.
RegistryCopies& readOnce() {
  RegistryCopies& c = copies();
  std::lock_guard<std::mutex> lock(c.lock);
  if (!c.done) {
    c.done = true;
    readRegistry(c);
  }
  return c;
}

// Exact, case-sensitive match; -1 for an unknown name.
int valueIndex(const wchar_t* name) {
  for (int i = 0; i < kValueCount; ++i) {
    if (std::wcscmp(kValueNames[i], name) == 0) return i;
  }
  return -1;
}

// ---- locale ----

struct Language {
  WORD primary;
  int sub;  // -1: any sub-language
  const wchar_t* suffix;
};

// The first match wins; the two Chinese entries need their sub-language, the others accept any.
const Language kLanguages[] = {
    {4, 2, L"CHS"}, {4, 1, L"CHT"}, {7, -1, L"DEU"}, {12, -1, L"FRA"},
    {16, -1, L"ITA"}, {17, -1, L"JPN"}, {18, -1, L"KOR"},
};

// e.g. primary 7 with any sub-language gives the DEU entry, while primary 4 with sub-language 3
// gives null.
const Language* languageOf(LCID lcid) noexcept {
  WORD primary = PRIMARYLANGID(LANGIDFROMLCID(lcid));
  int sub = SUBLANGID(LANGIDFROMLCID(lcid));
  for (const Language& language : kLanguages) {
    if (language.primary == primary && (language.sub < 0 || language.sub == sub)) return &language;
  }
  return nullptr;
}

// ---- explorer resource libraries ----

// Libraries an icon was taken from stay loaded for the life of the process: a
// shared icon is valid only while its library is loaded.
std::mutex g_keptLock;
std::set<HMODULE> g_kept;

// A module already in the set was loaded again by this call, so that extra load is freed and one
// load stays.
void keepOrFree(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_keptLock);
  if (!g_kept.insert(module).second) FreeLibrary(module);
}

HMODULE loadExplorerLibrary(const wchar_t* name) { return LoadLibraryExW(name, nullptr, kYxResourceLoadFlags); }

// Runs `read` on the localized library, then (not English) "QvYaxRes.dll", then
// "YxYax.dll", stopping at the first library that gives something. A library
// that cannot be loaded is skipped.
template <class Read>
void explorerChain(Read read) {
  qv::kfl::WideString localized;
  std::int16_t language = -1;
  yxLocalizedResourceLibrary(localized, &language);
  HMODULE module = loadExplorerLibrary(localized.data());
  if (module != nullptr) {
    // A loaded localized library ends the chain when read succeeds; when read fails the chain goes
    // straight to the last library.
    if (read(module)) return;
  } else if (language != LANG_ENGLISH) {
    module = loadExplorerLibrary(kYxSharedResourceLibrary);
    if (module != nullptr && read(module)) return;
  }
  module = loadExplorerLibrary(kYxLastResourceLibrary);
  // Each read callback receives the module handle and must free or keep it.
  if (module != nullptr) read(module);
}

}  // namespace

void yxSetModuleHandles(HINSTANCE instance, HINSTANCE resources) noexcept {
  g_instance = instance;
  g_resources = resources;
}
void yxSetResourceHandle(HINSTANCE resources) noexcept { g_resources = resources; }
HINSTANCE yxGetInstanceHandle() noexcept { return g_instance; }
HINSTANCE yxGetResourceHandle() noexcept { return g_resources; }

const char* yxGetHostInstallPath() {
  RegistryCopies& c = readOnce();
  const std::string& path = c.narrow[kSelfRegisteredPath];
  // The pointer refers into the process-wide copy and stays valid until yxResetRegistryForTests
  // clears it.
  return path.empty() ? nullptr : path.c_str();
}

std::string yxRegistryNarrow(const wchar_t* valueName) {
  int i = valueIndex(valueName);
  // An unknown name returns empty without reading the registry.
  return i < 0 ? std::string() : readOnce().narrow[i];
}

std::wstring yxRegistryWide(const wchar_t* valueName) {
  int i = valueIndex(valueName);
  return i < 0 ? std::wstring() : readOnce().wide[i];
}

void yxResetRegistryForTests() {
  RegistryCopies& c = copies();
  std::lock_guard<std::mutex> lock(c.lock);
  c.done = false;
  for (int i = 0; i < kValueCount; ++i) {
    c.wide[i].clear();
    c.narrow[i].clear();
  }
  // Locks the registry mutex, then the kept mutex; the set is emptied without freeing its modules.
  std::lock_guard<std::mutex> kept(g_keptLock);
  g_kept.clear();
}

const wchar_t* yxLanguageSuffix(LCID lcid) noexcept {
  const Language* language = languageOf(lcid);
  // English and every unlisted language get an empty suffix.
  return language == nullptr ? L"" : language->suffix;
}

LCID yxNormalizeLocale(LCID lcid) noexcept {
  const Language* language = languageOf(lcid);
  WORD sort = SORTIDFROMLCID(lcid);
  // Unlisted languages normalize to US English; listed ones with any sub-language use sub-language
  // 1, e.g. primary 7 with sub-language 2 becomes primary 7 with sub-language 1.
  if (language == nullptr) return MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), sort);
  int sub = language->sub < 0 ? 1 : language->sub;
  return MAKELCID(MAKELANGID(language->primary, sub), sort);
}

HRESULT yxLocalizedFileName(const wchar_t* name, const wchar_t* alternative, qv::kfl::WideString& out, LCID* lcid) {
  // (LCID)-1, whether passed in or implied by a null lcid, asks for the user's default.
  LCID locale = lcid == nullptr ? static_cast<LCID>(-1) : *lcid;
  if (locale == static_cast<LCID>(-1)) {
    locale = yxNormalizeLocale(GetUserDefaultLCID());
    if (lcid != nullptr) *lcid = locale;
  } else if (yxNormalizeLocale(locale) != locale) {
    out.assign(name);
    return E_FAIL;
  }
  const wchar_t* suffix = yxLanguageSuffix(locale);
  if (*suffix == L'\0') {
    out.assign(name);
    return S_OK;
  }
  qv::kfl::WideString base(alternative != nullptr ? alternative : name);
  std::size_t dot = base.rfind(L".");
  // Without a dot the suffix goes at the end; "QvYaxRes.dll" with DEU becomes "QvYaxResDEU.dll".
  if (dot == qv::kfl::WideString::npos) dot = base.length();
  out = base.substr(0, dot);
  out.append(suffix);
  // Copies from the dot to the end of base.
  out.append(base, dot);
  return S_OK;
}

void yxLocalizedResourceLibrary(qv::kfl::WideString& out, std::int16_t* language) {
  LCID lcid = static_cast<LCID>(-1);
  HRESULT hr = yxLocalizedFileName(kYxSharedResourceLibrary, nullptr, out, &lcid);
  if (language != nullptr) {
    *language = FAILED(hr) ? static_cast<std::int16_t>(-1) : static_cast<std::int16_t>(PRIMARYLANGID(LANGIDFROMLCID(lcid)));
  }
}

std::wstring yxWidenThreadAnsi(const char* text) {
  // Null and empty input give an empty result.
  if (text == nullptr || *text == '\0') return std::wstring();
  int length = static_cast<int>(std::strlen(text));
  // The first call only measures; the length excludes the terminator, so the result has none.
  int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, nullptr, 0);
  if (chars <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(chars), L'\0');
  // A conversion of any other size gives an empty result.
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, out.data(), chars) != chars) return std::wstring();
  return out;
}

// Widened with the thread's code page, also for a language library whose texts
// were written for another one.
std::wstring yxReadNarrowString(HINSTANCE module, int id) {
  char buffer[kYxStringBuffer];
  // LoadStringA returns at most kYxStringBuffer - 1 characters, so buffer[n] stays in range.
  int n = LoadStringA(module, static_cast<UINT>(id), buffer, kYxStringBuffer);
  if (n <= 0) return std::wstring();
  buffer[n] = '\0';
  return yxWidenThreadAnsi(buffer);
}

bool yxLoadResourceString(int id, BSTR* out, CyxProvider* provider) {
  if (out != nullptr) *out = nullptr;
  std::wstring text;
  if (id < 0) {
    explorerChain([&](HMODULE module) {
      // Negative ids read string -id from the explorer library chain.
      text = yxReadNarrowString(module, -id);
      // Each library is freed right after its read; non-empty text stops the chain.
      FreeLibrary(module);
      return !text.empty();
    });
  } else if (provider != nullptr) {
    text = provider->LoadString(id);
  } else {
    yxLoadOwnString(text, id);
  }
  // Empty text returns false and leaves *out null.
  if (text.empty() || out == nullptr) return false;
  *out = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
  // False also when the BSTR cannot be allocated.
  return *out != nullptr;
}

HRESULT yxLoadResourceIcon(CyxProvider* provider, int id, HICON* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HICON icon = nullptr;
  if (id < 0) {
    int cx = GetSystemMetrics(SM_CXSMICON);
    int cy = GetSystemMetrics(SM_CYSMICON);
    explorerChain([&](HMODULE module) {
      // The shared icon needs its library loaded, so success goes to keepOrFree while a miss frees
      // it.
      icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(-id), IMAGE_ICON, cx, cy, LR_SHARED));
      if (icon == nullptr) {
        FreeLibrary(module);
        return false;
      }
      keepOrFree(module);
      return true;
    });
  } else if (provider != nullptr) {
    icon = provider->LoadIcon(id);
  } else {
    icon = yxLoadOwnIcon(id);
  }
  *out = icon;
  // A missing icon from any source gives E_NOTIMPL.
  return icon != nullptr ? S_OK : E_NOTIMPL;
}

void yxLoadOwnString(std::wstring& out, int id) {
  // A provider found here takes precedence over the stored resource handle.
  CyxProvider* current = CyxProvider::FindProvider(nullptr);
  if (current != nullptr) {
    out = current->LoadString(id);
    return;
  }
  out = yxReadNarrowString(yxGetResourceHandle(), id);
}

HICON yxLoadOwnIcon(int id) {
  CyxProvider* current = CyxProvider::FindProvider(nullptr);
  if (current != nullptr) return current->LoadIcon(id);
  YX_MANAGE_STATE();
  return static_cast<HICON>(LoadImageW(yxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}
