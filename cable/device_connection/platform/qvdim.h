// The platform's device interconnect manager (libqvdimu) as the device connection
// library calls it: buses named by text, with a kind and a sub-kind, line masks per
// attribute, and endpoints that stand for devices on a bus.
//
// Status arguments are the int32 code of a status record; every operation returns at
// once when it already holds an error. Tables are laid out slot by slot as the 64-bit
// Linux build of the platform lays them out; reserved entries are never called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cable/device_connection/platform/qvguid.h"
#include "cable/device_connection/platform/qvpal.h"

#define QV_DIM_API __attribute__((visibility("default")))

typedef _GUID tSSGUID;

namespace nQVDIM100 {

// A set of 256 lines: line n is bit n mod 64 of word n div 64.
struct tLineMask {
  uint64_t words[4];
};

// A bus name: `length` bytes at `text` (no NUL needed). The manager copies what it
// keeps; the caller owns the text.
struct tBusName {
  const char* text;
  size_t length;
};

// Names from listBusNames. The destructor frees what the manager put in.
class QV_DIM_API tBusNameList {
 public:
  tBusNameList() : names(nullptr), count(0) {}
  ~tBusNameList();
  tBusNameList(const tBusNameList&) = delete;
  tBusNameList& operator=(const tBusNameList&) = delete;

  tBusName* names;
  uint32_t count;
};

class iInterconnectBusEndpoint;

// Endpoints from listEndpoints: borrowed from the bus, valid while the caller holds
// the bus handle (removing one endpoint leaves the others valid). The destructor
// frees the array.
class QV_DIM_API tEndpointList {
 public:
  tEndpointList() : endpoints(nullptr), count(0) {}
  ~tEndpointList();
  tEndpointList(const tEndpointList&) = delete;
  tEndpointList& operator=(const tEndpointList&) = delete;

  iInterconnectBusEndpoint** endpoints;
  uint32_t count;
};

// An attribute list handed to createBus; the device library always passes it empty.
struct tBusAttributeList {
  const void* items;
  uint32_t count;
};

// A device on a bus.
class QV_DIM_API iInterconnectBusEndpoint {
 public:
  virtual ~iInterconnectBusEndpoint();  // slots 0, 1
  virtual void reservedSlot2();
  virtual void reservedSlot3();
  virtual void reservedSlot4();
  virtual void reservedSlot5();
  virtual void reservedSlot6();
  virtual void reservedSlot7();
  virtual void reservedSlot8();
  virtual void reservedSlot9();
  virtual void reservedSlot10();
  virtual void reservedSlot11();
  // Slot 12: the device, or NULL (without an error) when it is no longer in the tree.
  virtual nQVPAL100::iDevice* getDevice(int* status) = 0;
  // Slot 13: the device's GUID, valid as long as the endpoint.
  virtual const _GUID* getDeviceGuid(int* status) = 0;
};

// A bus, reached through a handle from the manager.
class QV_DIM_API iInterconnectBus {
 public:
  virtual void reservedSlot0();
  virtual void reservedSlot1();
  // Slot 2: adds a copy of the endpoint, connected to the lines of `mask`.
  virtual void addEndpoint(iInterconnectBusEndpoint* endpoint, int* status,
                           const tLineMask* mask) = 0;
  // Slot 3: removes the endpoint (one listed by listEndpoints).
  virtual void removeEndpoint(iInterconnectBusEndpoint* endpoint, int* status) = 0;
  virtual void reservedSlot4();
  // Slot 5: lists the bus's endpoints into *list (replacing its contents).
  virtual void listEndpoints(tEndpointList* list, int* status) = 0;
  virtual void reservedSlot6();
  virtual void reservedSlot7();
  virtual void reservedSlot8();
  virtual void reservedSlot9();
  virtual void reservedSlot10();
  virtual void reservedSlot11();
  virtual void reservedSlot12();
  virtual void reservedSlot13();
  virtual void reservedSlot14();
  // Slot 15: sets the bus's line mask of one attribute.
  virtual void setLineMask(uint32_t attribute, const tLineMask* mask, int* status) = 0;

 protected:
  ~iInterconnectBus() = default;
};

// Makes and destroys endpoints.
class QV_DIM_API tInterconnectBusEndpointFactory {
 public:
  // A new endpoint for `device`, or NULL with an error in `status`.
  static iInterconnectBusEndpoint* createByDevicePointer(nQVPAL100::iDevice* device, int& status,
                                                          const tSSGUID& deviceGuid,
                                                          const char* name, const char* alias,
                                                          const char* location);
  // Destroys an endpoint from createByDevicePointer and sets the pointer to NULL.
  static void destroy(iInterconnectBusEndpoint*& endpoint, int& status);
};

}  // namespace nQVDIM100

namespace nQVDIM_1_4 {

using nQVDIM100::iInterconnectBus;

// Bus kinds as four characters in one word.
constexpr uint32_t kBusKindTrigger = 0x74726967;     // 'trig'
constexpr uint32_t kBusSubKindKova = 0x6b766162;     // 'kvab'

class QV_DIM_API iDeviceInterconnectManager {
 public:
  // The process's manager; NULL with an error in `status` when it is not there.
  static iDeviceInterconnectManager* getInstance(int& status);

  virtual void reservedSlot0();
  virtual void reservedSlot1();
  // Slot 2: destroys the bus (its name is free again). The handle stays to be released.
  virtual void destroyBus(iInterconnectBus* bus, int* status) = 0;
  virtual void reservedSlot3();
  // Slot 4: gives a handle back.
  virtual void releaseBus(iInterconnectBus* bus, int* status) = 0;
  virtual void reservedSlot5();
  virtual void reservedSlot6();
  virtual void reservedSlot7();
  virtual void reservedSlot8();
  // Slot 9: a new handle of the bus of that name, or NULL with an error.
  virtual iInterconnectBus* openBus(const nQVDIM100::tBusName& name, int* status) = 0;
  virtual void reservedSlot10();
  virtual void reservedSlot11();
  virtual void reservedSlot12();
  // Slot 13: the names of the buses of this kind and sub-kind, in creation order.
  virtual void listBusNames(uint32_t kind, nQVDIM100::tBusNameList* names, int* status,
                            uint32_t subKind) = 0;
  virtual void reservedSlot14();
  virtual void reservedSlot15();
  virtual void reservedSlot16();
  // Slot 17: makes a bus with its line mask and returns a handle; an error when the
  // name is taken.
  virtual iInterconnectBus* createBus(const nQVDIM100::tBusName& name, uint32_t kind,
                                      uint32_t subKind, const nQVDIM100::tLineMask* lines,
                                      const nQVDIM100::tBusAttributeList* attributes,
                                      int32_t flags, int* status, void* reserved,
                                      int32_t version,
                                      const nQVDIM100::tBusAttributeList* properties) = 0;

 protected:
  ~iDeviceInterconnectManager() = default;
};

}  // namespace nQVDIM_1_4
