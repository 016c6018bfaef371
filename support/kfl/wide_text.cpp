/*
 * Trims ASCII white space in place and compares wide texts without regard to case. The _WIN32
 * build hands NUL-terminated texts to the system's locale-aware comparison. The other build
 * compares counted ranges character by character and breaks ties by length.
 */
#include "support/kfl/wide_text.h"

#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qv::kfl {

void trimWhitespace(std::wstring& text, nQVOSTRAS100::tStatus& status) {
  if (status.isError() || text.empty()) {
    return;
  }
  static constexpr wchar_t kWhitespace[] = L" \t\r\n\f\v";
  std::wstring::size_type first = text.find_first_not_of(kWhitespace);
  if (first == std::wstring::npos) {
    text.clear();
    return;
  }
  std::wstring::size_type last = text.find_last_not_of(kWhitespace);
  // The tail is erased first so that `first` still points at the right character: for L"  ab "
  // first is 2 and last is 3, erase(4) leaves L"  ab", then erase(0, 2) leaves L"ab".
  text.erase(last + 1);
  text.erase(0, first);
}

#ifdef _WIN32

long compareNoCase(const wchar_t* firstBegin, const wchar_t* /*firstEnd*/,
                   const wchar_t* secondBegin, const wchar_t* /*secondEnd*/) {
  const int result = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE,
                                    firstBegin != nullptr ? firstBegin : L"", -1,
                                    secondBegin != nullptr ? secondBegin : L"", -1);
  return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
}

#else

long compareNoCase(const wchar_t* firstBegin, const wchar_t* firstEnd, const wchar_t* secondBegin,
                   const wchar_t* secondEnd) {
  // An end pointer that lies before its begin pointer also makes the range count as empty.
  std::size_t firstLength =
      firstBegin == nullptr || firstEnd < firstBegin ? 0 : firstEnd - firstBegin;
  std::size_t secondLength =
      secondBegin == nullptr || secondEnd < secondBegin ? 0 : secondEnd - secondBegin;
  std::size_t common = firstLength < secondLength ? firstLength : secondLength;
  if (common > 0) {
    int result = wcsncasecmp(firstBegin, secondBegin, common);
    if (result != 0) {
      return result;
    }
  }
  // Both lengths become long before the subtraction, so a shorter first range gives a negative
  // result instead of a wrapped size_t: L"ab" against L"abc" gives 2 - 3 = -1.
  return static_cast<long>(firstLength) - static_cast<long>(secondLength);
}

#endif  // _WIN32

}  // namespace qv::kfl
