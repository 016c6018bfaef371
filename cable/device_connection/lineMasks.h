// How a cable appears to the interconnect manager: the text that names its bus and
// the line masks derived from its eight reservable trigger lines. Pure functions.
#pragma once

#include <cstdint>

#include "cable/device_connection/platform/qvguid.h"

namespace nQVPKOVA100 {

// Lines 0 to 34: every line of a cable bus (the mask a bus is created with).
constexpr uint64_t kCableBusLines = 0x7FFFFFFFFull;
// Length of a bus name: 36 characters, no NUL.
constexpr unsigned kBusNameLength = 36;

// The line masks of a cable bus for a reservation, as the first word of a 256-line
// mask (the other words are 0). Bit k of the reservation (k = 0 to 7) stands for bus
// line 20 + 2k; higher bits are ignored.
//   attribute4: lines 0 to 15, the odd lines 17 to 33, and each reserved line;
//   attribute3: lines 16 and 18 and each reservable line that is not reserved.
// The two never share a line and together hold lines 0 to 34.
struct tBusLineMasks {
  uint64_t attribute4;
  uint64_t attribute3;
};
tBusLineMasks computeBusLineMasks(uint32_t reservation);

// Writes the bus name of a GUID into `out` (exactly kBusNameLength characters, no
// NUL): lower-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits separated by
// '-', without braces (Data1, Data2, Data3, Data4[0..1], Data4[2..7]).
void formatBusName(const _GUID& guid, char* out);

}  // namespace nQVPKOVA100
