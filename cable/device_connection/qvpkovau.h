// The device connection library (libqvpkovau): device drivers announce which device
// sits on which KOVA cable, and every cable becomes a bus of the platform's
// interconnect manager with one endpoint per device and the line masks of the
// cable's reservation. Also the library's version range and the run-time entry
// that the cable expert calls after a cable changed.
//
// Status convention: every operation takes a status last, returns at once when it
// already holds an error, and only makes it more severe (a first error wins, an
// error replaces a warning). Codes: -50302 device not in the device tree, -50352
// no memory or no sync object for the device-tree lock, -52010 the session could
// not be used, -50000/-50252/-50253 version ranges that do not meet, and the codes
// of the cable store (-52003 for its internal failures).
#pragma once

#include <cstdint>

#include "cable/device_connection/platform/qvguid.h"
#include "cable/device_connection/platform/qvmdbg.h"
#include "cable/device_connection/platform/qvpal.h"
#include "support/core/export.h"
#include "support/core/status.h"

struct IyxsStorage;

namespace nQVCKOVA100 {
class tKOVASession;
}

namespace nQVPKOVA100 {

using nQVMDBG100::tStatus2;
using nQVPAL100::tSSVersion;

// A device connection session on a configuration storage. Every operation takes the
// storage's writer lock for its duration; registrations also hold the device-tree
// lock, so that a device-removal notification waits until the registration ends.
class tPalKOVASession {
 public:
  // A session on the local configuration.
  QV_EXPORT explicit tPalKOVASession(tStatus2& status);
  // A session on the caller's storage (the caller keeps its own reference and locks
  // as it needs; NULL means the local configuration).
  QV_EXPORT tPalKOVASession(IyxsStorage* storage, tStatus2& status);
  // Closes the cable session (which releases its storage).
  QV_EXPORT ~tPalKOVASession();
  tPalKOVASession(const tPalKOVASession&) = delete;
  tPalKOVASession& operator=(const tPalKOVASession&) = delete;

  // Puts the device on the bus of the cable: finds or creates the bus (a new bus
  // gets the line masks of the cable's reservation, an existing one keeps its masks)
  // and adds an endpoint for the device unless it has one. -50302 when the device
  // tree has no device of that GUID.
  QV_EXPORT void registerPalDeviceConnection(const _GUID& cable, const _GUID& device,
                                             tStatus2& status);
  // Puts the device on a bus of its own, named by the device's GUID, with no
  // reserved lines.
  QV_EXPORT void registerDisconnectedPalDevice(const _GUID& device, tStatus2& status);
  // Removes the device's endpoints from every cable bus and destroys the buses this
  // leaves empty.
  QV_EXPORT void removePalDeviceFromAllConnections(const _GUID& device, tStatus2& status);

 private:
  // An owning pointer to a cell (platform memory) that owns the cable session.
  nQVCKOVA100::tKOVASession** _cell;
};

// The library's version: 0x1260C001 (18.6.0f1). The status is not looked at.
QV_EXPORT tSSVersion getCurrentVersion(int& status);
// The oldest version the library still serves: 0x1004000. The status is not looked at.
QV_EXPORT tSSVersion getOldestCompatibleVersion(int& status);
// Checks that the caller's range [callerOldest, callerCurrent] and the library's
// range meet (unsigned comparisons): -50000 when callerCurrent < callerOldest,
// -50253 when callerCurrent is below the library's oldest, -50252 when callerOldest
// is above the library's current. A failure is reported as a warning-level check
// and, when the check facility asks for it, a trace line naming `component` (may be
// NULL). Does nothing when the status is negative; a met range leaves it as it is.
QV_EXPORT void compareVersion(const tSSVersion& callerCurrent, const tSSVersion& callerOldest,
                              int& status, const char* component);

}  // namespace nQVPKOVA100

// Run-time entry, looked up by name by the cable expert after a cable's name or
// line reservation changed: writes the line masks of `lineReservation` into the
// cable's bus. A cable without a bus (no device registered on it) is left alone and
// `status` untouched; any other failure reaches `status`, and so does a warning of a
// reprogrammed bus. The names are not used. Does nothing when `status` is NULL or
// already negative; a NULL cable gives -52005.
extern "C" QV_EXPORT void observeKOVAConfigurationChange(const _GUID* cable,
                                                         const wchar_t* oldName,
                                                         const wchar_t* newName,
                                                         int lineReservation,
                                                         nQVOSTRAS100::tStatus* status);
