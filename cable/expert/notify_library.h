// Telling the device libraries that a cable's name or line reservation changed: each
// library is loaded by name for one call of its C entry and unloaded again.
#pragma once

#include <cstdint>
#include <string>

#include "support/com/com_base.h"
#include "support/core/status.h"

namespace nQVCKOVA100 {

// The device libraries, called in this order for every change.
inline constexpr const char* kDeviceConnectionLibrary = "libqvpkovau.so";
inline constexpr const char* kDataAcquisitionLibrary = "libqvsmpfu.so";
// The entry both may offer.
inline constexpr const char* kObserveChangeEntry = "observeKOVAConfigurationChange";
using tObserveKOVAConfigurationChange = void (*)(const GUID* cable, const wchar_t* oldName,
                                                 const wchar_t* newName, int lineReservation,
                                                 nQVOSTRAS100::tStatus* status);

// Loads `library` (global symbols, immediate binding; the platform's search path
// applies), calls its entry with (cable, oldName, newName, mask, a fresh status) and
// unloads it again, also when the entry is missing and before an error leaves. A
// library or entry that is not there is skipped silently; a positive code left by
// the callee is ignored; a negative one is raised as a qverr::Exception carrying
// the callee's code, component, file and line.
void notifyLibrary(const char* library, const GUID& cable, const std::wstring& oldName,
                   const std::wstring& newName, uint32_t mask);

// notifyLibrary for the device connection library, then for the data-acquisition
// library (not called when the first raised an error).
void notifyDeviceLibraries(const GUID& cable, const std::wstring& oldName, const std::wstring& newName,
                           uint32_t mask);

}  // namespace nQVCKOVA100
