// Test seam of the real-time kernel check (recursive_mutex.h). Product code never
// includes this header.
#pragma once

#include "support/kfl/recursive_mutex.h"

namespace qv::kfl::osdep::testing {

// Makes the check read `path` (which must outlive the process's use of it) instead
// of "/sys/kernel/realtime". Takes effect only when called before the first check
// in the process.
void setRealtimeFlagPath(const char* path) noexcept;

// Locks `mutex`, reports whether the platform made it a priority-inheritance mutex,
// and unlocks it. The kernel's lock word of such a mutex holds the owner's thread
// id while it is held (an ordinary mutex holds a small count), so the answer comes
// from the mutex itself, not from what the creation asked for.
bool lockWordNamesOwner(RecursiveMutex& mutex) noexcept;

}  // namespace qv::kfl::osdep::testing
