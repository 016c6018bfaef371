// Helpers of the cable UI provider that ask the explorer: its installation path and
// the name of the system an item belongs to. (The "kova" expert versions are asked of
// the framework: framework_access.h.)
#pragma once

#include <string>

#include "support/core/status.h"
#include "ui/framework/cqvim.h"

namespace nQVKOVAUIU100 {

// The source file and line that a missing installation path reports.
inline constexpr const char* kUtilsSourceFile = "ui/cable_provider/tUIProviderUtils.cpp";
constexpr uintptr_t kInstallPathLine = 21;

// The name of the system `item` belongs to, as the explorer knows it: the current
// provider's explorer object of the record (an empty record when `item` is null),
// its system object, that object's name. "" when the explorer has no such object or
// it has no system object; a failed name read is thrown.
std::wstring getTargetName(const CQVIM* item);

}  // namespace nQVKOVAUIU100
