// Status handling of the device connection library: setting a code into the
// platform's tStatus2 by the precedence rule, and carrying a status to the cable
// store's tStatus and back.
#pragma once

#include <cstdint>

#include "cable/device_connection/platform/qvmdbg.h"
#include "support/core/status.h"

namespace nQVPKOVA100 {

// Component name written into every status this library sets.
constexpr const char* kComponent = "qvpkovau";

// Codes of this library.
constexpr int32_t kStatusVersionRangeInvalid = -50000;   // caller's current below its oldest
constexpr int32_t kStatusNullDevice = -50004;            // a NULL device in the tree's list
constexpr int32_t kStatusNoDeviceId = -50104;            // a device without an ID attribute
constexpr int32_t kStatusCallerNeedsNewer = -50252;      // caller's oldest above our current
constexpr int32_t kStatusCallerTooOld = -50253;          // caller's current below our oldest
constexpr int32_t kStatusDeviceNotFound = -50302;        // no device of that GUID in the tree
constexpr int32_t kStatusNoResources = -50352;           // memory or sync object unavailable
constexpr int32_t kStatusNotInitialized = -52010;        // session or writer not usable
constexpr int32_t kWarningDeviceNotFound = 50002;        // a search found no device

// Sets `code` into `status` when the precedence rule takes it (into an empty
// status, or an error over a warning), with component "qvpkovau", `file` and
// `line`. Returns true when the status changed.
bool setStatus(nQVMDBG100::tStatus2& status, int32_t code, const char* file, uint32_t line);

// A tStatus for a cable-store call that starts with `from`'s code and details
// (empty texts and line 0 without details).
void crossToStore(const nQVMDBG100::tStatus2& from, nQVOSTRAS100::tStatus& to);

// Brings a cable-store status back: a non-zero code is taken when `to` holds no
// error and is 0 or the new code is an error, with the record's component, file and
// line (empty texts and line 0 for a record smaller than the full size).
void crossBack(const nQVOSTRAS100::tStatus& from, nQVMDBG100::tStatus2& to);

}  // namespace nQVPKOVA100
