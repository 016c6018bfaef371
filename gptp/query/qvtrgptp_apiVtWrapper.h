// The wrapper libqvtrgptp_apiVtWrapper.so: the whole 802.1AS status of a time
// reference in one call with plain arguments (numbers, byte flags and
// caller-allocated text buffers), for programs of the graphical programming
// environment, which cannot pass a qverr::Status.
#pragma once

#include <cstdint>

extern "C" {

// The version of this interface: 1.
int32_t getLibVersion();

// Reads the status of the time reference `trId`:
//   *isSelected   1 when the manager has selected this time reference, else 0
//   *offsetNanos  the selected time reference's offset in nanoseconds, read only
//                 when it is selected and its port is PTP_SLAVE; else 0
//   *portState    the PTP port state 1 to 9 (3 after a failure)
//   gmId, gmMac   the grandmaster clock identity and MAC address as NUL-terminated
//                 texts in buffers of gmIdLength and gmMacLength bytes
// The outputs are cleared first (a text buffer gets a NUL in its first byte when
// its length is at least 1). Returns 0, or the negative code of the first error
// (-52019 when a text buffer is too small); warnings and error details are not
// handed out. A NULL `trId` or output pointer gives -52005 (the other outputs are
// then cleared and nothing is read).
int32_t status8021AS(const char* trId, uint8_t* isSelected, int64_t* offsetNanos,
                     uint8_t* portState, char* gmId, uint32_t gmIdLength, char* gmMac,
                     uint32_t gmMacLength);

}  // extern "C"
