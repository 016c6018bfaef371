// Test access to a library's internal version table (the test libraries are built
// from one table source each plus this file).
#include "support/core/export.h"
#include "support/version/version_table.h"

extern "C" QV_EXPORT const char* const* qvVersionTestTable(void) { return getVersionStringArray(); }
