// Device connection sessions: registration and removal of devices on cable buses
// under the storage's writer lock, and the run-time entry that reprograms a cable's
// bus after the cable changed.
#include <cstring>
#include <new>

#include "cable/device_connection/interconnectBuses.h"
#include "cable/device_connection/qvpkovau.h"
#include "cable/device_connection/statusCrossing.h"
#include "cable/device_connection/tPalDeviceTreeLockHelper.h"
#include "cable/store/kova_store.h"

namespace nQVPKOVA100 {

namespace {

using nQVCKOVA100::tKOVASession;
using nQVCKOVA100::tKOVAWriterWithLock;
using nQVPAL100::iDevice;

// File text of the statuses this source sets.
constexpr const char* kSessionFile = "tPalKOVASession";

// Runs `body`; an exception that escapes it becomes a status (no memory: -50352,
// anything else: -52003). Every exported operation ends here.
template <typename Body>
void guarded(tStatus2& status, Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    setStatus(status, kStatusNoResources, kSessionFile, __LINE__);
  } catch (...) {
    setStatus(status, -52003, kSessionFile, __LINE__);
  }
}

GUID toStorageGuid(const _GUID& guid) {
  GUID out;
  std::memcpy(&out, &guid, sizeof out);
  return out;
}

bool isLookedAtClass(uint32_t classCode) {
  return classCode == nQVPAL100::kDeviceClassDaq || classCode == nQVPAL100::kDeviceClassDaqx ||
         classCode == nQVPAL100::kDeviceClassUser;
}

// The device of the tree whose 'ID' attribute equals `guid` (all 16 bytes), or NULL
// with warning 50002 (taken only into an empty status). Devices that cannot be
// looked at are skipped.
iDevice* findDeviceByGuid(const _GUID& guid, tStatus2& status) {
  if (status.isFatal()) return nullptr;
  nQVPAL100::tDeviceList list = nQVPAL100::iDeviceTree::getDeviceTree()->listDevices(
      nQVPAL100::kDeviceListAll, 0, 0, status.getCodeAddress());
  iDevice* found = nullptr;
  for (uint32_t i = 0; i < list.count && status.isNotFatal() && found == nullptr; ++i) {
    int privateStatus = status.getCode();
    iDevice* device = list.devices[i];
    if (device == nullptr) {
      privateStatus = kStatusNullDevice;
      continue;
    }
    const uint32_t classCode = device->getClass(0, &privateStatus);
    if (privateStatus < 0 || !isLookedAtClass(classCode)) continue;
    nQVPAL100::tDeviceAttribute* id =
        device->getAttribute(nQVPAL100::kDeviceAttributeId, &privateStatus);
    if (id == nullptr) {
      privateStatus = kStatusNoDeviceId;
      continue;
    }
    if (std::memcmp(id->value, &guid, sizeof(_GUID)) == 0) found = device;
    nQVPAL100::memFree(id);
  }
  nQVPAL100::memFree(list.devices);
  if (found == nullptr && status.getCode() == 0) {
    setStatus(status, kWarningDeviceNotFound, kSessionFile, __LINE__);
  }
  return found;
}

// Builds the session cell and the cable session in platform memory. The cell is
// kept even when the session did not open: using it then fails in the cable store.
void openSession(tKOVASession**& cell, IyxsStorage* storage, tStatus2& status) {
  if (status.isFatal()) return;
  cell = static_cast<tKOVASession**>(nQVPAL100::memAlloc(sizeof(tKOVASession*)));
  void* memory = cell == nullptr ? nullptr : nQVPAL100::memAlloc(sizeof(tKOVASession));
  if (memory == nullptr) {
    nQVPAL100::memFree(cell);
    cell = nullptr;
    setStatus(status, kStatusNoResources, kSessionFile, __LINE__);
    return;
  }
  nQVOSTRAS100::tStatus storeStatus;
  crossToStore(status, storeStatus);
  *cell = storage == nullptr ? new (memory) tKOVASession(L"", storeStatus)
                             : new (memory) tKOVASession(storage, storeStatus);
  crossBack(storeStatus, status);
}

}  // namespace

// ---- construction ----

tPalKOVASession::tPalKOVASession(tStatus2& status) : _cell(nullptr) {
  guarded(status, [&] { openSession(_cell, nullptr, status); });
}

tPalKOVASession::tPalKOVASession(IyxsStorage* storage, tStatus2& status) : _cell(nullptr) {
  guarded(status, [&] { openSession(_cell, storage, status); });
}

tPalKOVASession::~tPalKOVASession() {
  if (_cell == nullptr) return;
  if (*_cell != nullptr) {
    (*_cell)->~tKOVASession();
    nQVPAL100::memFree(*_cell);
  }
  nQVPAL100::memFree(_cell);
}

// ---- registration ----

namespace {

// The cable session of a session cell, or NULL with -52010 when the session was
// never built.
tKOVASession* sessionOf(tKOVASession** cell, tStatus2& status) {
  if (cell == nullptr || *cell == nullptr) {
    setStatus(status, kStatusNotInitialized, kSessionFile, __LINE__);
    return nullptr;
  }
  return *cell;
}

// Puts the device on the bus named by `cable` (with the cable's reservation), or on
// a bus of its own named by the device's GUID when `cable` is NULL.
void registerDevice(tKOVASession** cell, const _GUID* cable, const _GUID& deviceGuid,
                    tStatus2& status) {
  nQVPLONDER_1_0::tPalDeviceTreeLockHelper treeLock;
  if (!treeLock.lock()) {
    setStatus(status, kStatusNoResources, kSessionFile, __LINE__);
    return;
  }
  iDevice* device = findDeviceByGuid(deviceGuid, status);
  if (device == nullptr) {
    setStatus(status, kStatusDeviceNotFound, kSessionFile, __LINE__);
    return;
  }
  tKOVASession* session = sessionOf(cell, status);
  if (session == nullptr) return;

  // The storage lock, held until the writer goes, serialises the bus edits with
  // every other writer of the storage.
  nQVOSTRAS100::tStatus storeStatus;
  crossToStore(status, storeStatus);
  tKOVAWriterWithLock writer(*session, storeStatus);
  crossBack(storeStatus, status);
  if (status.isFatal()) return;
  if (writer.writer == nullptr) {
    setStatus(status, kStatusNotInitialized, kSessionFile, __LINE__);
    return;
  }

  uint32_t reservation = 0;
  if (cable != nullptr) {
    nQVOSTRAS100::tStatus readStatus;
    crossToStore(status, readStatus);
    reservation = writer.writer->getLineReservation(toStorageGuid(*cable), readStatus);
    crossBack(readStatus, status);
  }
  nQVDIM100::iInterconnectBus* bus =
      findOrCreateBus(cable != nullptr ? *cable : deviceGuid, reservation, status);
  ensureDeviceEndpoint(bus, deviceGuid, device, status);
  releaseBusHandle(bus);
}

}  // namespace

void tPalKOVASession::registerPalDeviceConnection(const _GUID& cable, const _GUID& device,
                                                  tStatus2& status) {
  if (status.isFatal()) return;
  guarded(status, [&] { registerDevice(_cell, &cable, device, status); });
}

void tPalKOVASession::registerDisconnectedPalDevice(const _GUID& device, tStatus2& status) {
  if (status.isFatal()) return;
  guarded(status, [&] { registerDevice(_cell, nullptr, device, status); });
}

void tPalKOVASession::removePalDeviceFromAllConnections(const _GUID& device, tStatus2& status) {
  if (status.isFatal()) return;
  guarded(status, [&] {
    tKOVASession* session = sessionOf(_cell, status);
    if (session == nullptr) return;
    nQVOSTRAS100::tStatus storeStatus;
    crossToStore(status, storeStatus);
    tKOVAWriterWithLock writer(*session, storeStatus);
    crossBack(storeStatus, status);
    if (status.isFatal()) return;
    if (writer.writer == nullptr) {
      setStatus(status, kStatusNotInitialized, kSessionFile, __LINE__);
      return;
    }
    removeDeviceFromAllBuses(device, status);
  });
}

}  // namespace nQVPKOVA100

// ---- run-time entry ----

extern "C" void observeKOVAConfigurationChange(const _GUID* cable, const wchar_t*,
                                               const wchar_t*, int lineReservation,
                                               nQVOSTRAS100::tStatus* status) {
  using namespace nQVPKOVA100;
  if (status == nullptr || status->code < 0) return;
  if (cable == nullptr) {
    status->setCode(-52005, kComponent, kSessionFile, __LINE__);
    return;
  }
  tStatus2 privateStatus;
  if (status->code != 0) {
    if (status->isFullSize()) {
      privateStatus._allocateImplementationObject(static_cast<int32_t>(status->code),
                                                  status->component, status->file,
                                                  static_cast<uint32_t>(status->line), nullptr);
    } else {
      privateStatus._allocateImplementationObject(static_cast<int32_t>(status->code), "", "", 0,
                                                  nullptr);
    }
  }
  bool busFound = false;
  guarded(privateStatus, [&] {
    tBusNameText name(*cable, privateStatus);
    if (!name.valid()) return;
    nQVDIM_1_4::iDeviceInterconnectManager* manager =
        nQVDIM_1_4::iDeviceInterconnectManager::getInstance(*privateStatus.getCodeAddress());
    nQVDIM100::iInterconnectBus* bus = findCableBus(manager, name.name(), privateStatus);
    if (bus == nullptr) return;  // no device registered on the cable: nothing to program
    busFound = true;
    setBusLineMasks(bus, static_cast<uint32_t>(lineReservation), privateStatus);
    releaseBusHandle(bus);
  });
  // Only a cable without a bus stays silent (a warning of the search included);
  // every failure reaches the caller, so that it does not commit a reservation the
  // bus never got.
  if (!busFound && privateStatus.isNotFatal()) return;
  const nQVMDBG100::iStatus2Description* d = privateStatus.getDescription();
  status->setCode(privateStatus.getCode(), d ? d->getComponent() : "", d ? d->getFile() : "",
                  d ? d->getLine() : 0);
}
