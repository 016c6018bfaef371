// Stand-in of libqvdimu: an in-memory interconnect manager with buses, endpoints and
// line masks per attribute, reference-counted bus handles, and records of the calls
// the device connection library makes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "sim/pal/palTestControl.h"

namespace nQVDIM100 {

// Keeps an in-process interconnect manager in one process-wide ManagerState, guarded by one
// recursive mutex. Each bus has a name, a kind, a sub-kind, a line set, line masks per attribute
// and its own endpoints. getInstance hands out one shared SimManager. createBus and openBus each
// add a handle and releaseBus drops one; destroyBus takes a bus out of the list, but the object
// lives on until its last handle goes. Every interface call first passes enter(), which logs the
// operation and applies injected faults. createBus and setLineMask record their arguments even
// before that step. The qvsim functions let tests seed buses and endpoints and read back copies of
// the state and of the recorded calls.
iInterconnectBusEndpoint::~iInterconnectBusEndpoint() = default;
void iInterconnectBusEndpoint::reservedSlot2() {}
void iInterconnectBusEndpoint::reservedSlot3() {}
void iInterconnectBusEndpoint::reservedSlot4() {}
void iInterconnectBusEndpoint::reservedSlot5() {}
void iInterconnectBusEndpoint::reservedSlot6() {}
void iInterconnectBusEndpoint::reservedSlot7() {}
void iInterconnectBusEndpoint::reservedSlot8() {}
void iInterconnectBusEndpoint::reservedSlot9() {}
void iInterconnectBusEndpoint::reservedSlot10() {}
void iInterconnectBusEndpoint::reservedSlot11() {}
void iInterconnectBus::reservedSlot0() {}
void iInterconnectBus::reservedSlot1() {}
void iInterconnectBus::reservedSlot4() {}
void iInterconnectBus::reservedSlot6() {}
void iInterconnectBus::reservedSlot7() {}
void iInterconnectBus::reservedSlot8() {}
void iInterconnectBus::reservedSlot9() {}
void iInterconnectBus::reservedSlot10() {}
void iInterconnectBus::reservedSlot11() {}
void iInterconnectBus::reservedSlot12() {}
void iInterconnectBus::reservedSlot13() {}
void iInterconnectBus::reservedSlot14() {}

// Frees each name's text and then the array. listBusNames fills these with new[], so both must
// stay paired with delete[].
tBusNameList::~tBusNameList() {
  for (uint32_t i = 0; i < count; ++i) delete[] names[i].text;
  delete[] names;
}

// Frees only the array, not the endpoints it points at; those stay owned by their bus.
tEndpointList::~tEndpointList() { delete[] endpoints; }

}  // namespace nQVDIM100

namespace nQVDIM_1_4 {
void iDeviceInterconnectManager::reservedSlot0() {}
void iDeviceInterconnectManager::reservedSlot1() {}
void iDeviceInterconnectManager::reservedSlot3() {}
void iDeviceInterconnectManager::reservedSlot5() {}
void iDeviceInterconnectManager::reservedSlot6() {}
void iDeviceInterconnectManager::reservedSlot7() {}
void iDeviceInterconnectManager::reservedSlot8() {}
void iDeviceInterconnectManager::reservedSlot10() {}
void iDeviceInterconnectManager::reservedSlot11() {}
void iDeviceInterconnectManager::reservedSlot12() {}
void iDeviceInterconnectManager::reservedSlot14() {}
void iDeviceInterconnectManager::reservedSlot15() {}
void iDeviceInterconnectManager::reservedSlot16() {}
}  // namespace nQVDIM_1_4

namespace {

using nQVDIM100::iInterconnectBusEndpoint;
using nQVDIM100::tLineMask;

class SimBus;

// The manager's state lives as long as the process: like the platform's, it is
// never torn down (buses left at exit are still reachable, not leaked).
struct ManagerState {
  // One mutex guards every bus, endpoint and record of the manager.
  std::recursive_mutex mutex;
  // Sum of the handles held on all buses, destroyed ones included, as reported by dimOpenHandles.
  size_t openHandles = 0;
  // Goes up in createByDevicePointer and down in destroy. Endpoints that addEndpoint copies into a
  // bus are not counted.
  size_t liveFactoryEndpoints = 0;
  bool unavailable = false;
  std::vector<qvsim::CreateBusCall> createCalls;
  std::vector<qvsim::SetLineMaskCall> maskCalls;
  std::vector<qvsim::EndpointCall> endpointCalls;
  // Buses by creation order; a destroyed bus leaves the list and lives on while
  // handles to it are open.
  std::vector<SimBus*> buses;
};

ManagerState& state() {
  // The pointer is never deleted, so no ManagerState destructor runs at exit.
  static ManagerState* s = new ManagerState;
  return *s;
}

// Fails the call: an injected fault, or a status that already holds an error. An
// injected warning goes into a status holding 0, and the call goes on.
bool enter(const char* operation, int* status) {
  // palEnterOperation runs first, so the call is logged, and its gate and any fault are used up,
  // even when the status already holds an error.
  int32_t fault = qvsim::palEnterOperation(operation);
  if (status != nullptr && *status < 0) return false;
  if (fault < 0) {
    if (status != nullptr) *status = fault;
    return false;
  }
  // Example: fault 7 with *status 0 sets the status to 7 and returns true. With *status 3 the
  // existing value stays, and the call still goes on.
  if (fault > 0 && status != nullptr && *status == 0) *status = fault;
  return true;
}

class SimEndpoint final : public iInterconnectBusEndpoint {
 public:
  // The bus keeps its own copies made in addEndpoint, so the caller's endpoint object and the
  // bus's copy never share state.
  SimEndpoint(const _GUID& guid, uint32_t identity, const tLineMask& mask)
      : _guid(guid), _identity(identity), _mask(mask) {}

  nQVPAL100::iDevice* getDevice(int* status) override {
    if (!enter("getDevice", status)) return nullptr;
    // Looked up in the device tree on every call, so a device already removed from the tree gives
    // null.
    return qvsim::palFindDevice(_guid);
  }

  const _GUID* getDeviceGuid(int* status) override {
    if (!enter("getDeviceGuid", status)) return nullptr;
    return &_guid;
  }

  _GUID _guid;
  uint32_t _identity;
  tLineMask _mask;
};

class SimBus final : public nQVDIM100::iInterconnectBus {
 public:
  SimBus(std::string name, uint32_t kind, uint32_t subKind, const tLineMask& lines)
      : _name(std::move(name)), _kind(kind), _subKind(subKind), _lines(lines) {}

  void addEndpoint(iInterconnectBusEndpoint* endpoint, int* status,
                   const tLineMask* mask) override {
    if (!enter("addEndpoint", status)) return;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // Only endpoints from this library are accepted. The bus stores a fresh copy with the given
    // mask, so removeEndpoint must get the pointer that listEndpoints reports, not the factory's
    // pointer.
    auto* source = dynamic_cast<SimEndpoint*>(endpoint);
    if (source == nullptr || mask == nullptr || _destroyed) {
      *status = -52005;
      return;
    }
    _endpoints.push_back(std::make_unique<SimEndpoint>(source->_guid, source->_identity, *mask));
  }

  void removeEndpoint(iInterconnectBusEndpoint* endpoint, int* status) override {
    if (!enter("removeEndpoint", status)) return;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto it = std::find_if(_endpoints.begin(), _endpoints.end(),
                           [&](const auto& e) { return e.get() == endpoint; });
    if (it == _endpoints.end()) {
      *status = -52006;
      return;
    }
    _endpoints.erase(it);
  }

  void listEndpoints(nQVDIM100::tEndpointList* list, int* status) override {
    if (!enter("listEndpoints", status)) return;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    delete[] list->endpoints;
    // One extra slot is allocated, so even an empty bus gets a non-null array. The earlier array
    // is freed first, so the list must be zeroed or hold an earlier result on entry.
    list->endpoints = new iInterconnectBusEndpoint*[_endpoints.size() + 1];
    list->count = static_cast<uint32_t>(_endpoints.size());
    for (size_t i = 0; i < _endpoints.size(); ++i) list->endpoints[i] = _endpoints[i].get();
  }

  void setLineMask(uint32_t attribute, const tLineMask* mask, int* status) override {
    {
      std::lock_guard<std::recursive_mutex> lock(state().mutex);
      // Recorded before enter(), so a call stopped by an injected fault or an earlier error still
      // appears, with the status it came in with.
      state().maskCalls.push_back(qvsim::SetLineMaskCall{_name, attribute, mask ? *mask : tLineMask{},
                                                   status ? *status : 0});
    }
    if (!enter("setLineMask", status)) return;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    if (mask == nullptr || _destroyed) {
      *status = -52005;
      return;
    }
    // A later mask for the same attribute replaces the earlier one.
    _masks[attribute] = *mask;
  }

  qvsim::BusInfo info() const {
    // Builds a copy, so tests can inspect it after the lock is released.
    qvsim::BusInfo b{_name, _kind, _subKind, _lines, _masks, {}};
    for (const auto& e : _endpoints) b.endpoints.push_back({e->_guid, e->_identity, e->_mask});
    return b;
  }

  std::string _name;
  uint32_t _kind;
  uint32_t _subKind;
  tLineMask _lines;
  std::map<uint32_t, tLineMask> _masks;
  std::vector<std::unique_ptr<SimEndpoint>> _endpoints;
  size_t _handles = 0;
  bool _destroyed = false;
};

std::string nameOf(const nQVDIM100::tBusName& name) {
  // Uses the stored length rather than a NUL, so names need not be terminated. A null text gives
  // the empty name.
  return name.text == nullptr ? std::string() : std::string(name.text, name.length);
}

// Linear search in creation order, called with the mutex held. Destroyed buses have already left
// the list, so they are never found.
SimBus* findLocked(const std::string& name) {
  for (SimBus* b : state().buses) {
    if (b->_name == name) return b;
  }
  return nullptr;
}

SimBus* openHandleLocked(SimBus* bus) {
  ++bus->_handles;
  ++state().openHandles;
  return bus;
}

void releaseHandleLocked(SimBus* bus) {
  --bus->_handles;
  --state().openHandles;
  // A destroyed bus is deleted on its last release. A live bus stays in the list even with zero
  // handles.
  if (bus->_destroyed && bus->_handles == 0) delete bus;
}

void destroyLocked(SimBus* bus) {
  // Precondition: the bus is still in the list.
  state().buses.erase(std::find(state().buses.begin(), state().buses.end(), bus));
  bus->_destroyed = true;
  // While handles are open, deletion waits for the last releaseHandleLocked.
  if (bus->_handles == 0) delete bus;
}

class SimManager final : public nQVDIM_1_4::iDeviceInterconnectManager {
 public:
  void destroyBus(nQVDIM100::iInterconnectBus* bus, int* status) override {
    if (!enter("destroyBus", status)) return;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // No type check is made: the pointer is assumed to come from this manager.
    auto* b = static_cast<SimBus*>(bus);
    // Destroying needs an open handle but does not use it up. The caller still releases that
    // handle, and the release deletes the bus.
    if (b == nullptr || b->_destroyed || b->_handles == 0) {
      *status = -52005;
      return;
    }
    destroyLocked(b);
  }

  void releaseBus(nQVDIM100::iInterconnectBus* bus, int* status) override {
    if (!enter("releaseBus", status)) return;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    auto* b = static_cast<SimBus*>(bus);
    // Release also works on destroyed buses, which is how their last handle frees them.
    if (b == nullptr || b->_handles == 0) {
      *status = -52005;
      return;
    }
    releaseHandleLocked(b);
  }

  nQVDIM100::iInterconnectBus* openBus(const nQVDIM100::tBusName& name, int* status) override {
    if (!enter("openBus", status)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    SimBus* b = findLocked(nameOf(name));
    if (b == nullptr) {
      *status = -52006;
      return nullptr;
    }
    // Each successful open adds a handle that needs its own releaseBus.
    return openHandleLocked(b);
  }

  void listBusNames(uint32_t kind, nQVDIM100::tBusNameList* names, int* status,
                    uint32_t subKind) override {
    if (!enter("listBusNames", status)) return;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    std::vector<SimBus*> matching;
    for (SimBus* b : state().buses) {
      // Lists only buses that match both kind and sub-kind, in creation order.
      if (b->_kind == kind && b->_subKind == subKind) matching.push_back(b);
    }
    // Destroys and rebuilds the list in place, freeing what an earlier call filled, so one list
    // can be reused. It must hold a valid list on entry.
    names->~tBusNameList();
    new (names) nQVDIM100::tBusNameList;
    // One extra entry keeps the array non-null when nothing matches. count grows as each name is
    // copied.
    names->names = new nQVDIM100::tBusName[matching.size() + 1];
    for (SimBus* b : matching) {
      char* text = new char[b->_name.size() + 1];
      std::memcpy(text, b->_name.c_str(), b->_name.size() + 1);
      names->names[names->count++] = nQVDIM100::tBusName{text, b->_name.size()};
    }
  }

  nQVDIM100::iInterconnectBus* createBus(const nQVDIM100::tBusName& name, uint32_t kind,
                                         uint32_t subKind, const tLineMask* lines,
                                         const nQVDIM100::tBusAttributeList* attributes,
                                         int32_t flags, int* status, void* reserved,
                                         int32_t version,
                                         const nQVDIM100::tBusAttributeList* properties) override {
    {
      std::lock_guard<std::recursive_mutex> lock(state().mutex);
      // A missing list is recorded as 0xFFFFFFFF, so a test can tell a null list from an empty
      // one.
      state().createCalls.push_back(qvsim::CreateBusCall{
          nameOf(name), kind, subKind, lines ? *lines : tLineMask{},
          attributes ? attributes->count : 0xFFFFFFFFu, flags, reserved == nullptr, version,
          properties ? properties->count : 0xFFFFFFFFu});
    }
    if (!enter("createBus", status)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    std::string n = nameOf(name);
    if (n.empty() || lines == nullptr) {
      *status = -52005;
      return nullptr;
    }
    // A duplicate name fails with -52031, even for a bus made by dimAddBus. A destroyed bus no
    // longer blocks its name.
    if (findLocked(n) != nullptr) {
      *status = -52031;
      return nullptr;
    }
    auto* b = new SimBus(n, kind, subKind, *lines);
    state().buses.push_back(b);
    // The creator holds the first handle and must release it.
    return openHandleLocked(b);
  }
};

SimManager& manager() {
  static SimManager* m = new SimManager;
  return *m;
}

}  // namespace

namespace nQVDIM_1_4 {

// Unlike enter(), this takes the fault first and applies -50003 from dimSetUnavailable only when
// no fault was injected. A positive fault is ignored here and never written into the status.
iDeviceInterconnectManager* iDeviceInterconnectManager::getInstance(int& status) {
  int32_t fault = qvsim::palEnterOperation("getInstance");
  if (status < 0) return nullptr;
  if (fault == 0 && state().unavailable) fault = -50003;
  if (fault < 0) {
    status = fault;
    return nullptr;
  }
  return &manager();
}

}  // namespace nQVDIM_1_4

namespace nQVDIM100 {

iInterconnectBusEndpoint* tInterconnectBusEndpointFactory::createByDevicePointer(
    nQVPAL100::iDevice* device, int& status, const tSSGUID& deviceGuid, const char* name,
    const char* alias, const char* location) {
  if (!enter("createByDevicePointer", &status)) return nullptr;
  if (device == nullptr || name == nullptr || alias == nullptr || location == nullptr) {
    status = -52005;
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  state().endpointCalls.push_back(qvsim::EndpointCall{deviceGuid, name, alias, location});
  ++state().liveFactoryEndpoints;
  // The late fault is set after the call was recorded and counted, so the caller holds an endpoint
  // it must still destroy.
  const int32_t late = qvsim::palTakeFault("createByDevicePointer.late");
  if (late < 0) status = late;  // the endpoint is handed out all the same
  // The endpoint starts with an empty mask and takes its identity from the device.
  return new SimEndpoint(deviceGuid, device->getIdentity(0, 0), tLineMask{});
}

void tInterconnectBusEndpointFactory::destroy(iInterconnectBusEndpoint*& endpoint, int& status) {
  if (!enter("destroyEndpoint", &status)) return;
  // A null endpoint does nothing, but it has already been logged by enter().
  if (endpoint == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  delete endpoint;
  endpoint = nullptr;
  --state().liveFactoryEndpoints;
}

}  // namespace nQVDIM100

namespace qvsim {

void dimReset() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  while (!state().buses.empty()) destroyLocked(state().buses.front());
  state().createCalls.clear();
  state().maskCalls.clear();
  state().endpointCalls.clear();
  state().unavailable = false;
}

void dimAddBus(const std::string& name, uint32_t kind, uint32_t subKind) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  // Buses added here start with no handles, so there is nothing to release.
  state().buses.push_back(new SimBus(name, kind, subKind, tLineMask{{0x7FFFFFFFFull, 0, 0, 0}}));
}

void dimAddEndpoint(const std::string& bus, const _GUID& guid, uint32_t identity) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  SimBus* b = findLocked(bus);
  // An unknown bus name is ignored without any error.
  if (b == nullptr) return;
  // Seeded endpoints have every mask bit set.
  tLineMask all{{~0ull, ~0ull, ~0ull, ~0ull}};
  b->_endpoints.push_back(std::make_unique<SimEndpoint>(guid, identity, all));
}

std::vector<BusInfo> dimBuses() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  std::vector<BusInfo> out;
  for (SimBus* b : state().buses) out.push_back(b->info());
  return out;
}

std::optional<BusInfo> dimFindBus(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  SimBus* b = findLocked(name);
  if (b == nullptr) return std::nullopt;
  return b->info();
}

size_t dimOpenHandles() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  return state().openHandles;
}

size_t dimLiveFactoryEndpoints() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  return state().liveFactoryEndpoints;
}

std::vector<CreateBusCall> dimCreateBusCalls() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  return state().createCalls;
}

std::vector<SetLineMaskCall> dimSetLineMaskCalls() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  return state().maskCalls;
}

std::vector<EndpointCall> dimEndpointCalls() {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  return state().endpointCalls;
}

void dimSetUnavailable(bool unavailable) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  state().unavailable = unavailable;
}

}  // namespace qvsim

extern "C" {

void qvsim_dimAddCableBus(const char* name) {
  qvsim::dimAddBus(name, nQVDIM_1_4::kBusKindTrigger, nQVDIM_1_4::kBusSubKindKova);
}

int qvsim_dimBusCount() { return static_cast<int>(qvsim::dimBuses().size()); }

uint64_t qvsim_dimBusMask(const char* name, uint32_t attribute) {
  std::optional<qvsim::BusInfo> bus = qvsim::dimFindBus(name);
  if (!bus.has_value()) return 0;
  auto mask = bus->masks.find(attribute);
  // Returns only the first mask word. 0 also stands for a missing bus or a missing mask for that
  // attribute.
  return mask == bus->masks.end() ? 0 : mask->second.words[0];
}

}  // extern "C"
