/*
 * Searches an explorer object's property bag for a named expert, comparing each indexed name tag
 * case-insensitively.
 */
#include "ui/framework/item_info.h"

bool yxpResourceHasExpert(IyxSysPropertyBag* bag, const wchar_t* name, int* index) {
  if (bag == nullptr || yxpNoName(name)) return false;
  std::int32_t count = 0;
  if (FAILED(bag->GetInt(kYxNumberOfExpertsTag, &count)) || count < 0) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    BSTR expert = nullptr;
    // A name that can't be read is skipped rather than ending the search.
    if (FAILED(bag->GetString(kYxExpertNameTag + static_cast<std::uint32_t>(i), &expert))) continue;
    bool equal = expert != nullptr &&
                 CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, expert, -1, name, -1) == CSTR_EQUAL;
    SysFreeString(expert);
    if (equal) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}
