// Cable naming rules: the characters a cable name may hold, name comparison
// ignoring case, and the generated unique names ("KOVACable0", "Trig_1").
#pragma once

#include <string>
#include <vector>

#include "support/core/status.h"

namespace nQVCKOVA100 {

// True for the 56 characters no cable name may contain: U+0008 to U+001F, the
// space, DEL, and every ASCII punctuation character except '-' and '_'.
bool isForbiddenNameCharacter(wchar_t c);

// Raises -229953 (visible) for an empty name, a name with a forbidden character,
// or a name that starts with '_'. (Defined with the lock object.)
void checkNameRules(const std::wstring& name);

// Equal length and equal characters ignoring case.
bool namesEqualNoCase(const std::wstring& a, const std::wstring& b);

// Removes leading and trailing space, tab, CR, LF, FF and VT.
void trimName(std::wstring& name, nQVOSTRAS100::tStatus& status);

// `base` followed by the first N in 0..65534 (decimal) whose result equals none of
// `names` ignoring case. All taken: an internal failure (-52003). (Defined with the
// lock object.)
std::wstring makeUniqueName(const std::wstring& base, const std::vector<std::wstring>& names);

}  // namespace nQVCKOVA100
