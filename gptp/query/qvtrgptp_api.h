// The 802.1AS status query library libqvtrgptp_api.so: the grandmaster clock
// identity, the grandmaster MAC address and the PTP port state of an 802.1AS time
// reference, as the time-synchronization manager last heard them from the 802.1AS
// daemon. The library keeps no state: every call asks the manager's RPC client
// library for one attribute.
//
// Flat convention: the status comes last; a function handed a status that already
// holds an error (negative code) returns at once; so does a call without a status
// (there is nowhere to report to). Failures are reported in the
// status with JSON details {"file", "line", "component": "qvtrgptp_api",
// "qvtrgptp_api_debug": {"message"}}:
//   -1074100990 (0xBFFA8502)  the attribute is missing, not a string, does not
//                             decode, or is not a known port state
//   -52019                    the caller's buffer is too small (the message names
//                             the bytes required)
//   and whatever the manager's library reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qverr {
struct Status;
}

extern "C" {

// The version of this interface: 1.
int32_t qvtrgptp_getApiVersion();

// Writes the grandmaster clock identity of the time reference `trId` (attribute
// "gmClockId", e.g. "00:1b:21:ff:fe:12:34:56") as a NUL-terminated text into `buf`
// of `len` bytes. A value of n raw characters needs n + 1 bytes; with fewer (or a
// NULL buffer) the status gets -52019 and nothing is written.
void qvtrgptp_getGmId(const char* trId, char* buf, size_t len, qverr::Status* status);

// The same for the grandmaster MAC address (attribute "gmMacAddress").
void qvtrgptp_getGmMacAddress(const char* trId, char* buf, size_t len, qverr::Status* status);

// The PTP port state of the time reference (attribute "portState"), 1 to 9 as in
// IEEE 1588: PTP_INITIALIZING 1, PTP_FAULTY 2, PTP_DISABLED 3, PTP_LISTENING 4,
// PTP_PRE_MASTER 5, PTP_MASTER 6, PTP_PASSIVE 7, PTP_UNCALIBRATED 8, PTP_SLAVE 9.
// Returns 3 when the status already holds an error or any step fails; the status
// then tells the failure apart from a real PTP_DISABLED.
int32_t qvtrgptp_getPortState(const char* trId, qverr::Status* status);

}  // extern "C"
