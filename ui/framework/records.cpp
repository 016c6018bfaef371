/*
 * Tests whether a command key has GUID_NULL and index 0.
 */
#include "ui/framework/yx_records.h"

bool yxIsNullCommandKey(const yxCommandKey& key) noexcept { return key.guid == GUID_NULL && key.index == 0; }
