// Cable buses in the interconnect manager: one bus per cable, named by the cable's
// GUID, of kind 'trig' and sub-kind 'kvab', with one endpoint per registered device
// and the two line masks of the cable's reservation (attributes 4 and 3).
//
// Every operation returns at once when its status already holds an error, and every
// bus handle an operation opens is released before it returns, except the one
// findOrCreateBus hands to its caller (release it with releaseBusHandle).
#pragma once

#include <cstdint>

#include "cable/device_connection/platform/qvdim.h"
#include "cable/device_connection/platform/qvmdbg.h"
#include "cable/device_connection/platform/qvpal.h"

namespace nQVPKOVA100 {

// The bus name of a GUID in platform memory. On allocation failure the name is
// empty and `status` becomes -50352 (unless it holds an error).
class tBusNameText {
 public:
  tBusNameText(const _GUID& guid, nQVMDBG100::tStatus2& status);
  ~tBusNameText();
  tBusNameText(const tBusNameText&) = delete;
  tBusNameText& operator=(const tBusNameText&) = delete;

  bool valid() const { return _text != nullptr; }
  nQVDIM100::tBusName name() const;

 private:
  char* _text;
};

// Gives a bus handle back to the manager (through a status of its own: a failure is
// ignored). NULL is accepted.
void releaseBusHandle(nQVDIM100::iInterconnectBus* bus);

// Opens the bus of kind 'trig' and sub-kind 'kvab' whose name equals `name` exactly
// (same length and bytes); NULL when there is none or on failure.
nQVDIM100::iInterconnectBus* findCableBus(nQVDIM_1_4::iDeviceInterconnectManager* manager,
                                          const nQVDIM100::tBusName& name,
                                          nQVMDBG100::tStatus2& status);

// The bus named by `guid`: an existing bus as it is (masks untouched), else a new
// bus over lines 0 to 34 with the line masks of `reservation`. NULL on failure.
nQVDIM100::iInterconnectBus* findOrCreateBus(const _GUID& guid, uint32_t reservation,
                                             nQVMDBG100::tStatus2& status);

// Writes the masks of `reservation` into attribute 4 and then attribute 3; the
// second is written even when the first failed.
void setBusLineMasks(nQVDIM100::iInterconnectBus* bus, uint32_t reservation,
                     nQVMDBG100::tStatus2& status);

// Adds an endpoint for `device` over all 256 lines unless the bus already has an
// endpoint of the same device (same identity number).
void ensureDeviceEndpoint(nQVDIM100::iInterconnectBus* bus, const _GUID& deviceGuid,
                          nQVPAL100::iDevice* device, nQVMDBG100::tStatus2& status);

// Removes every endpoint of the device (by GUID) from every cable bus, and destroys
// a bus that this left without endpoints.
void removeDeviceFromAllBuses(const _GUID& deviceGuid, nQVMDBG100::tStatus2& status);

}  // namespace nQVPKOVA100
