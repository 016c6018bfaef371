// The explorer's built-in table of fifteen item classes (seven local, eight
// remote): class, category and kind GUIDs, and the lookup by any of them.
#pragma once

#include "ui/framework/platform/yx_platform.h"

struct YX_ITEM_CLASS_ROW {
  GUID itemClass;
  GUID category;
  const char* name;
  GUID kind;
};
#if YX_WIN32_LAYOUT
static_assert(sizeof(YX_ITEM_CLASS_ROW) == 52, "item-class row layout");
#endif

inline constexpr int kYxItemClassRows = 15;
// The table in lookup order.
const YX_ITEM_CLASS_ROW* yxItemClassTable() noexcept;

// The first row whose class, else category, else kind equals `key`: each non-null
// output receives the row's field and the result is true. On a miss the outputs
// are untouched and the result is false.
bool yxFindItemClass(const GUID& key, GUID* classOut, GUID* categoryOut, const char** nameOut, GUID* kindOut);
