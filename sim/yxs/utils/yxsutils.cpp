// Stand-in of the storage's utility library (libyxsutils.so): texts handed out by
// the storage and their release, GUID and number texts.
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "cable/store/yxs_storage.h"
#include "sim/yxs/yxs_sim_control.h"

namespace {

// Every text starts with this header so that yxsFree can tell its own texts.
struct TextHeader {
  // Set to kTextMagic while the text is live and cleared to zero just before release; yxsFree
  // aborts on any pointer whose header lacks it.
  uint64_t magic;
  // Length of the text without its terminator, as wcslen measured it at allocation.
  uint64_t characters;
};
constexpr uint64_t kTextMagic = 0x7978735445585421ull;

// Texts handed out by yxsSim_allocText and not yet passed to yxsFree; yxsSim_liveTexts reads it.
std::atomic<int64_t> gLiveTexts{0};

// The platform's task allocator when the process has one (see yxs_sim_control.h).
struct TaskAllocator {
  void* (*alloc)(size_t) = nullptr;
  void (*free)(void*) = nullptr;
};

// Resolved once, on first use, through a function-local static, which C++ initializes exactly once
// even across threads. Both functions are taken or neither, so a text is always freed by the
// allocator that made it.
const TaskAllocator& taskAllocator() {
  static const TaskAllocator allocator = [] {
    TaskAllocator found;
#ifndef _WIN32
    // RTLD_DEFAULT searches the symbols already loaded into the process, so the allocator is found
    // only when a loaded library exports both names; on Windows builds the lookup is compiled out
    // and the header path is used.
    auto alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_DEFAULT, "CoTaskMemAlloc"));
    auto release = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "CoTaskMemFree"));
    if (alloc != nullptr && release != nullptr) {
      found.alloc = alloc;
      found.free = release;
    }
#endif
    return found;
  }();
  return allocator;
}

}  // namespace

// Copies `text` (NULL counts as empty) into memory the caller releases with yxsFree. Without a
// task allocator a TextHeader precedes the characters: L"ab" takes sizeof(TextHeader) + 3 *
// sizeof(wchar_t) bytes, and the caller gets the address just past the header. Returns NULL when
// allocation fails.
YXS_SIM_API wchar_t* yxsSim_allocText(const wchar_t* text) {
  size_t n = text != nullptr ? std::wcslen(text) : 0;
  wchar_t* chars = nullptr;
  if (const TaskAllocator& task = taskAllocator(); task.alloc != nullptr) {
    chars = static_cast<wchar_t*>(task.alloc((n + 1) * sizeof(wchar_t)));
  } else {
    auto* header = static_cast<TextHeader*>(std::malloc(sizeof(TextHeader) + (n + 1) * sizeof(wchar_t)));
    if (header != nullptr) {
      header->magic = kTextMagic;
      header->characters = n;
      chars = reinterpret_cast<wchar_t*>(header + 1);
    }
  }
  if (chars == nullptr) return nullptr;
  if (n != 0) std::wmemcpy(chars, text, n);
  chars[n] = L'\0';
  // Counted only after a successful allocation, so a failed one leaves the live count unchanged.
  ++gLiveTexts;
  return chars;
}

YXS_SIM_API int64_t yxsSim_liveTexts() { return gLiveTexts.load(); }

// Uses the same allocator as yxsSim_allocText, since taskAllocator() is fixed for the process;
// NULL returns before the count changes.
extern "C" __attribute__((visibility("default"))) void yxsFree(void* text) {
  if (text == nullptr) return;
  --gLiveTexts;
  if (const TaskAllocator& task = taskAllocator(); task.free != nullptr) {
    task.free(text);
    return;
  }
  // Steps back from the characters to the header that yxsSim_allocText placed directly before
  // them.
  auto* header = reinterpret_cast<TextHeader*>(text) - 1;
  if (header->magic != kTextMagic) std::abort();  // not a text of the storage: a caller's fault
  header->magic = 0;
  std::free(header);
}

// `capacity` counts wide characters including the terminator; when the digits do not fit, swprintf
// returns a negative value, reported as E_INVALIDARG.
extern "C" __attribute__((visibility("default"))) HRESULT yxsU32ToString(uint32_t value, wchar_t* buffer,
                                                                          size_t capacity) {
  if (buffer == nullptr) return E_POINTER;
  int n = std::swprintf(buffer, capacity, L"%u", value);
  return n < 0 ? E_INVALIDARG : S_OK;
}

// The braced, dash-separated upper-case form is always 38 characters: 2 braces, 4 dashes and 32
// hex digits. A buffer below 39 characters makes swprintf fail, and any count other than 38 gives
// E_INVALIDARG.
extern "C" __attribute__((visibility("default"))) HRESULT yxsGuidToString(const GUID* guid, wchar_t* buffer,
                                                                           size_t capacity) {
  if (guid == nullptr || buffer == nullptr) return E_POINTER;
  int n = std::swprintf(buffer, capacity, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid->Data1,
                        guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3],
                        guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  return n == 38 ? S_OK : E_INVALIDARG;
}

// Reads the form yxsGuidToString writes, with hex digits of either case. Bytes are collected in
// text order, then Data1 to Data3 are assembled big-endian, so "{01020304-..." gives Data1
// 0x01020304 on any byte order.
extern "C" __attribute__((visibility("default"))) HRESULT yxsGuidFromString(const wchar_t* text, GUID* guid) {
  if (text == nullptr || guid == nullptr) return E_POINTER;
  if (std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return E_INVALIDARG;
  // Dash positions in the 38-character text: after the brace and 8 digits (index 9), then every 5
  // characters.
  static const int kDashes[] = {9, 14, 19, 24};
  uint8_t bytes[16];
  int b = 0;
  // Each non-dash step consumes two hex digits into one byte; with the length and dash positions
  // fixed, the 32 digits fill exactly 16 bytes.
  for (int i = 1; i < 37;) {
    bool dash = false;
    for (int d : kDashes) dash = dash || d == i;
    if (dash) {
      if (text[i] != L'-') return E_INVALIDARG;
      ++i;
      continue;
    }
    int v = 0;
    for (int k = 0; k < 2; ++k, ++i) {
      wchar_t c = text[i];
      int digit = (c >= L'0' && c <= L'9') ? c - L'0'
                  : (c >= L'a' && c <= L'f') ? c - L'a' + 10
                  : (c >= L'A' && c <= L'F') ? c - L'A' + 10
                                             : -1;
      if (digit < 0) return E_INVALIDARG;
      v = v * 16 + digit;
    }
    bytes[b++] = static_cast<uint8_t>(v);
  }
  guid->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  guid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  // Data4 keeps text order, matching the last two groups of the string.
  std::memcpy(guid->Data4, bytes + 8, 8);
  return S_OK;
}
