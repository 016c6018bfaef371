// Test seam of the real-time kernel check (recursive_mutex.h). Product code never
// includes this header.
#pragma once

namespace qv::kfl::osdep::testing {

// Makes the check read `path` (which must outlive the process's use of it) instead
// of "/sys/kernel/realtime". Takes effect only when called before the first check
// in the process.
void setRealtimeFlagPath(const char* path) noexcept;

}  // namespace qv::kfl::osdep::testing
