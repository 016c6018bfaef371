// Test controls of the platform stand-ins libqvpalu, libqvdimu and libqvmdbgu:
// devices, buses, recorded calls, checks, traces and package events, fault
// injection and gates per operation, and counters of open handles and live blocks.
// Only tests (and the stand-ins among themselves) include this header; product code
// never does.
//
// Operation names used for the call log, faults and gates: "memAlloc", "syncOpen",
// "syncWait", "addObserver", "removeObserver", "listDevices", "getClass",
// "getAttribute", "pkgModulePackageEventLog" (also "pkgModulePackageEventLog.<event>"
// for faults), "getInstance", "destroyBus", "releaseBus", "openBus", "listBusNames",
// "createBus", "addEndpoint", "removeEndpoint", "listEndpoints", "setLineMask",
// "getDevice", "getDeviceGuid", "createByDevicePointer", "destroyEndpoint".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cable/device_connection/platform/qvdim.h"
#include "cable/device_connection/platform/qvguid.h"
#include "cable/device_connection/platform/qvmdbg.h"
#include "cable/device_connection/platform/qvpal.h"

#define QV_SIM_API __attribute__((visibility("default")))

namespace qvsim {

// ---- calls, faults and gates (libqvpalu) ----

// Forgets faults, gates, the call log, package events and load statuses.
QV_SIM_API void palResetControls();
// The next `count` calls of `operation` fail with `code` (negative). The interconnect
// manager's operations also take a positive code: a warning that the call puts into
// a status holding 0 before it goes on as usual. "createByDevicePointer.late" makes
// the factory hand out its new endpoint together with the error.
QV_SIM_API void palFailNext(const std::string& operation, int32_t code, uint32_t count = 1);
// The next call of `operation` stops at a gate until palOpenGate.
QV_SIM_API void palSetGate(const std::string& operation);
// Waits up to `timeoutMs` until a call has stopped at the gate of `operation`.
QV_SIM_API bool palWaitGateReached(const std::string& operation, int timeoutMs);
QV_SIM_API void palOpenGate(const std::string& operation);
// Names of the operations called since the last reset, in order, with events
// the stand-ins add themselves ("deviceRemoved.returned").
QV_SIM_API std::vector<std::string> palCallLog();
// For the stand-ins: logs the call, stops at its gate, and returns the code of an
// injected fault (0 when none).
QV_SIM_API int32_t palEnterOperation(const std::string& operation);
// For the stand-ins: the code of an injected fault of `operation` (0 when none),
// without logging a call or stopping at a gate.
QV_SIM_API int32_t palTakeFault(const std::string& operation);
QV_SIM_API void palLogEvent(const std::string& event);

// ---- memory (libqvpalu) ----

// Blocks from memAlloc not yet freed.
QV_SIM_API size_t palLiveBlocks();

// ---- device tree (libqvpalu) ----

struct DeviceRecord {
  _GUID guid;
  uint32_t classCode;
  uint32_t identity;
  bool hasIdAttribute = true;
};
// Adds a device to the tree. `identity` 0 picks a new unique number.
QV_SIM_API void palAddDevice(const DeviceRecord& device);
// Adds a NULL entry to the device list.
QV_SIM_API void palAddNullDevice();
// Takes a device out of the tree and tells the observers on the tree thread.
// Returns a ticket for palWaitRemoval; 0 when no such device.
QV_SIM_API uint64_t palRemoveDevice(const _GUID& guid);
// Waits up to `timeoutMs` for that removal to have told every observer.
QV_SIM_API bool palWaitRemoval(uint64_t ticket, int timeoutMs);
QV_SIM_API bool palRemovalDone(uint64_t ticket);
// Waits up to `timeoutMs` until an observer call is in flight on the tree thread.
QV_SIM_API bool palWaitObserverInFlight(int timeoutMs);
QV_SIM_API size_t palObserverCount();
// The device of that GUID in the tree, or NULL (for libqvdimu).
QV_SIM_API nQVPAL100::iDevice* palFindDevice(const _GUID& guid);
// Removes every device (waiting for removals in flight) and the NULL entries.
QV_SIM_API void palClearDevices();

// ---- sync objects (libqvpalu) ----

QV_SIM_API size_t palOpenSyncObjects();
// wait() answers `result` (instead of waiting) for the next `count` calls.
QV_SIM_API void palWaitAnswers(int32_t result, uint32_t count = 1);

// ---- package events (libqvpalu) ----

struct PackageEvent {
  int32_t event;
  std::string module;
  std::string build;
  std::string entry;
  bool hasHandler;
};
QV_SIM_API std::vector<PackageEvent> palPackageEvents();
QV_SIM_API std::vector<int32_t> palClientLoadStatuses();

// ---- interconnect manager (libqvdimu) ----

struct EndpointInfo {
  _GUID guid;
  uint32_t identity;
  nQVDIM100::tLineMask mask;
};
struct BusInfo {
  std::string name;
  uint32_t kind;
  uint32_t subKind;
  nQVDIM100::tLineMask lines;
  std::map<uint32_t, nQVDIM100::tLineMask> masks;  // by attribute
  std::vector<EndpointInfo> endpoints;
};
struct CreateBusCall {
  std::string name;
  uint32_t kind;
  uint32_t subKind;
  nQVDIM100::tLineMask lines;
  uint32_t attributeCount;
  int32_t flags;
  bool reservedNull;
  int32_t version;
  uint32_t propertyCount;
};
struct SetLineMaskCall {
  std::string bus;
  uint32_t attribute;
  nQVDIM100::tLineMask mask;
  int32_t statusOnEntry;
};
struct EndpointCall {
  _GUID guid;
  std::string name;
  std::string alias;
  std::string location;
};

// Destroys every bus and forgets the recorded calls (handles still open stay counted).
QV_SIM_API void dimReset();
// Makes a bus directly (as another driver would).
QV_SIM_API void dimAddBus(const std::string& name, uint32_t kind, uint32_t subKind);
QV_SIM_API void dimAddEndpoint(const std::string& bus, const _GUID& guid, uint32_t identity);
QV_SIM_API std::vector<BusInfo> dimBuses();
QV_SIM_API std::optional<BusInfo> dimFindBus(const std::string& name);
// Handles from openBus and createBus not yet released.
QV_SIM_API size_t dimOpenHandles();
// Endpoints from the factory not yet destroyed.
QV_SIM_API size_t dimLiveFactoryEndpoints();
QV_SIM_API std::vector<CreateBusCall> dimCreateBusCalls();
QV_SIM_API std::vector<SetLineMaskCall> dimSetLineMaskCalls();
QV_SIM_API std::vector<EndpointCall> dimEndpointCalls();
// The manager is not there: getInstance fails with -50003 while set.
QV_SIM_API void dimSetUnavailable(bool unavailable);

// ---- checks and trace (libqvmdbgu) ----

struct CheckReport {
  bool passed;
  int32_t level;
  std::string component;
  std::string file;
  uint32_t line;
  std::string text;
};
QV_SIM_API void mdbgReset();
// Whether failed checks ask for a report (the default is yes).
QV_SIM_API void mdbgSetReportChecks(bool report);
QV_SIM_API std::vector<CheckReport> mdbgChecks();
QV_SIM_API std::vector<std::string> mdbgTraceLines();
// Status descriptions not yet freed.
QV_SIM_API size_t mdbgLiveDescriptions();

}  // namespace qvsim

// Plain entry points for tests that reach the stand-ins only through dlopen/dlsym
// (as a process that loads the device library at run time would).
extern "C" {
// libqvpalu: the events logged so far (at most `capacity` into `events`); returns
// their number.
QV_SIM_API int qvsim_palPackageEvents(int32_t* events, int capacity);
// libqvpalu: the texts of package event `index` (module name, build text, entry
// name, each cut to `capacity` bytes with a NUL); returns 1 when the event came with
// a handler, 0 without one, -1 when there is no such event.
QV_SIM_API int qvsim_palPackageEventTexts(int index, char* module, char* build, char* entry,
                                          int capacity);
// libqvpalu: the load statuses reported so far, the same way.
QV_SIM_API int qvsim_palClientLoadStatuses(int32_t* statuses, int capacity);
// libqvpalu: palFailNext with one call.
QV_SIM_API void qvsim_palFailNext(const char* operation, int32_t code);
// libqvpalu: palResetControls.
QV_SIM_API void qvsim_palResetControls();
// libqvdimu: dimAddBus of a cable bus ('trig', 'kvab').
QV_SIM_API void qvsim_dimAddCableBus(const char* name);
// libqvdimu: the number of buses.
QV_SIM_API int qvsim_dimBusCount();
// libqvdimu: word 0 of the bus's mask of `attribute` (0 when none).
QV_SIM_API uint64_t qvsim_dimBusMask(const char* name, uint32_t attribute);
}
