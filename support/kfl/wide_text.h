// Two operations on standard wide strings that the cable store uses for cable
// names: trimming white space and comparing without regard to case.
#pragma once

#include <cstddef>
#include <string>

#include "support/core/status.h"

namespace qv::kfl {

// Removes leading and trailing space, tab, CR, LF, FF and VT from `text`. Does
// nothing when `status` holds an error or the text is empty.
void trimWhitespace(std::wstring& text, nQVOSTRAS100::tStatus& status);

// Compares [firstBegin, firstEnd) with [secondBegin, secondEnd): the common length
// case-insensitively (wcsncasecmp); when equal there, the shorter range is the
// smaller and the result is the difference of the lengths. 0 means equal. NULL
// ranges count as empty.
//
// Windows: compares the two NUL-terminated texts at firstBegin and secondBegin
// (the ends are not read; NULL counts as empty) with the system's locale-aware
// comparison in the user's default locale, ignoring case (CompareStringW with
// NORM_IGNORECASE), and returns -1, 0 or 1.
long compareNoCase(const wchar_t* firstBegin, const wchar_t* firstEnd, const wchar_t* secondBegin,
                   const wchar_t* secondEnd);

inline long compareNoCase(const std::wstring& first, const std::wstring& second) {
  return compareNoCase(first.data(), first.data() + first.size(), second.data(),
                       second.data() + second.size());
}

}  // namespace qv::kfl
