// Cable buses in the interconnect manager.
#include "cable/device_connection/interconnectBuses.h"

#include <cstring>

#include "cable/device_connection/lineMasks.h"
#include "cable/device_connection/statusCrossing.h"

namespace nQVPKOVA100 {

namespace {

using nQVDIM100::iInterconnectBus;
using nQVDIM100::iInterconnectBusEndpoint;
using nQVDIM100::tLineMask;
using nQVDIM_1_4::iDeviceInterconnectManager;
using nQVDIM_1_4::kBusKindTrigger;
using nQVDIM_1_4::kBusSubKindKova;

// All 256 bits set, so an endpoint added with this mask is connected to every line a tLineMask can
// name.
const tLineMask kAllLines{{~0ull, ~0ull, ~0ull, ~0ull}};

bool sameName(const nQVDIM100::tBusName& a, const nQVDIM100::tBusName& b) {
  // The length test runs first, so memcmp never reads past the shorter text; two zero-length names
  // compare equal without either text pointer being read.
  return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, a.length) == 0);
}

// Removes the device's endpoints from one bus; true when at least one went.
bool removeDeviceEndpoints(iInterconnectBus* bus, const _GUID& deviceGuid,
                           nQVMDBG100::tStatus2& status) {
  nQVDIM100::tEndpointList endpoints;
  bus->listEndpoints(&endpoints, status.getCodeAddress());
  bool removed = false;
  // When listEndpoints fails or the status already held an error, count stays 0 and the loop does
  // nothing. Indexing can go on after a removal because removing one listed endpoint leaves the
  // others valid.
  for (uint32_t i = 0; i < endpoints.count && status.isNotFatal(); ++i) {
    const _GUID* guid = endpoints.endpoints[i]->getDeviceGuid(status.getCodeAddress());
    if (guid != nullptr && std::memcmp(guid, &deviceGuid, sizeof(_GUID)) == 0) {
      bus->removeEndpoint(endpoints.endpoints[i], status.getCodeAddress());
      // Becomes true only for a removal that left the status non-fatal, and stays true after that.
      removed = removed || status.isNotFatal();
    }
  }
  return removed;
}

}  // namespace

tBusNameText::tBusNameText(const _GUID& guid, nQVMDBG100::tStatus2& status)
    : _text(static_cast<char*>(nQVPAL100::memAlloc(kBusNameLength))) {
  // With no memory, valid() is false and name() yields length 0, so callers check valid() before
  // using the name.
  if (_text == nullptr) {
    setStatus(status, kStatusNoResources, __FILE_NAME__, __LINE__);
    return;
  }
  formatBusName(guid, _text);
}

tBusNameText::~tBusNameText() { nQVPAL100::memFree(_text); }

nQVDIM100::tBusName tBusNameText::name() const {
  return nQVDIM100::tBusName{_text, _text == nullptr ? 0 : kBusNameLength};
}

void releaseBusHandle(iInterconnectBus* bus) {
  if (bus == nullptr) return;
  // A local status that starts at 0 lets the handle be released even when the caller's status
  // already holds an error, as on the failure path of findOrCreateBus.
  int status = 0;
  iDeviceInterconnectManager* manager = iDeviceInterconnectManager::getInstance(status);
  if (manager != nullptr) manager->releaseBus(bus, &status);
}

iInterconnectBus* findCableBus(iDeviceInterconnectManager* manager,
                               const nQVDIM100::tBusName& name, nQVMDBG100::tStatus2& status) {
  if (status.isFatal() || manager == nullptr) return nullptr;
  nQVDIM100::tBusNameList names;
  // Searching the listed names limits the match to buses of kind 'trig' and sub-kind 'kvab', so a
  // bus of another kind with the same text is never opened.
  manager->listBusNames(kBusKindTrigger, &names, status.getCodeAddress(), kBusSubKindKova);
  if (status.isFatal()) return nullptr;
  for (uint32_t i = 0; i < names.count; ++i) {
    if (sameName(names.names[i], name)) return manager->openBus(name, status.getCodeAddress());
  }
  return nullptr;
}

iInterconnectBus* findOrCreateBus(const _GUID& guid, uint32_t reservation,
                                  nQVMDBG100::tStatus2& status) {
  if (status.isFatal()) return nullptr;
  tBusNameText name(guid, status);
  // The constructor has already set the status. The text is freed when `name` goes out of scope,
  // which is fine because the manager copies what it keeps.
  if (!name.valid()) return nullptr;
  iDeviceInterconnectManager* manager =
      iDeviceInterconnectManager::getInstance(*status.getCodeAddress());
  iInterconnectBus* bus = findCableBus(manager, name.name(), status);
  // A NULL manager from getInstance comes with an error, so findCableBus returns NULL and this
  // line returns it.
  if (bus != nullptr || status.isFatal()) return bus;

  const tLineMask lines{{kCableBusLines, 0, 0, 0}};
  const nQVDIM100::tBusAttributeList noAttributes{nullptr, 0};
  const nQVDIM100::tBusAttributeList noProperties{nullptr, 0};
  bus = manager->createBus(name.name(), kBusKindTrigger, kBusSubKindKova, &lines, &noAttributes,
                           0, status.getCodeAddress(), nullptr, 1, &noProperties);
  if (status.isFatal()) {
    // Covers a NULL result too, since releaseBusHandle accepts NULL.
    releaseBusHandle(bus);
    return nullptr;
  }
  setBusLineMasks(bus, reservation, status);
  return bus;
}

void setBusLineMasks(iInterconnectBus* bus, uint32_t reservation, nQVMDBG100::tStatus2& status) {
  if (status.isFatal() || bus == nullptr) return;
  const tBusLineMasks masks = computeBusLineMasks(reservation);
  const tLineMask attribute4{{masks.attribute4, 0, 0, 0}};
  const tLineMask attribute3{{masks.attribute3, 0, 0, 0}};
  bus->setLineMask(4, &attribute4, status.getCodeAddress());
  bus->setLineMask(3, &attribute3, status.getCodeAddress());
}

void ensureDeviceEndpoint(iInterconnectBus* bus, const _GUID& deviceGuid,
                          nQVPAL100::iDevice* device, nQVMDBG100::tStatus2& status) {
  if (status.isFatal() || bus == nullptr || device == nullptr) return;
  // Devices are compared by identity number rather than by pointer, because two handles of the
  // same device share that number.
  const uint32_t identity = device->getIdentity(0, 0);
  {
    nQVDIM100::tEndpointList endpoints;
    bus->listEndpoints(&endpoints, status.getCodeAddress());
    if (status.isFatal()) return;
    for (uint32_t i = 0; i < endpoints.count; ++i) {
      nQVPAL100::iDevice* present = endpoints.endpoints[i]->getDevice(status.getCodeAddress());
      if (status.isFatal()) return;
      // An endpoint whose device has left the tree returns NULL and never counts as a match.
      if (present != nullptr && present->getIdentity(0, 0) == identity) return;
    }
  }
  iInterconnectBusEndpoint* endpoint = nQVDIM100::tInterconnectBusEndpointFactory::
      createByDevicePointer(device, *status.getCodeAddress(), deviceGuid, "", "", "");
  // A NULL endpoint comes with its error already written into `status`.
  if (endpoint == nullptr) return;
  bus->addEndpoint(endpoint, status.getCodeAddress(), &kAllLines);
  // The bus keeps a copy: the factory's endpoint is destroyed whatever became of the
  // addition, also when the factory handed it out together with an error (the
  // addition then did nothing).
  int destroyStatus = 0;
  nQVDIM100::tInterconnectBusEndpointFactory::destroy(endpoint, destroyStatus);
}

void removeDeviceFromAllBuses(const _GUID& deviceGuid, nQVMDBG100::tStatus2& status) {
  if (status.isFatal()) return;
  iDeviceInterconnectManager* manager =
      iDeviceInterconnectManager::getInstance(*status.getCodeAddress());
  if (manager == nullptr || status.isFatal()) return;
  nQVDIM100::tBusNameList names;
  // If listing fails, count stays 0 and no bus is visited. Once the status holds an error, openBus
  // returns NULL, so the remaining names are skipped.
  manager->listBusNames(kBusKindTrigger, &names, status.getCodeAddress(), kBusSubKindKova);
  for (uint32_t i = 0; i < names.count; ++i) {
    iInterconnectBus* bus = manager->openBus(names.names[i], status.getCodeAddress());
    if (bus == nullptr) continue;
    // A bus is destroyed only when this call removed one of its endpoints, so a bus that was
    // already empty is left alone.
    if (status.isNotFatal() && removeDeviceEndpoints(bus, deviceGuid, status) &&
        status.isNotFatal()) {
      nQVDIM100::tEndpointList left;
      bus->listEndpoints(&left, status.getCodeAddress());
      if (status.isNotFatal() && left.count == 0) manager->destroyBus(bus, status.getCodeAddress());
    }
    // destroyBus leaves the handle open, so the handle is released on every path, whether or not
    // the bus was destroyed.
    releaseBusHandle(bus);
  }
}

}  // namespace nQVPKOVA100
