// Bus names and line masks of cable buses.
#include "cable/device_connection/lineMasks.h"

namespace nQVPKOVA100 {

namespace {

constexpr unsigned kReservableLines = 8;
constexpr unsigned kFirstReservableLine = 20;
// Lines 0 to 15 and the odd lines 17 to 33: always in attribute 4.
constexpr uint64_t kAttribute4Fixed = 0x2AAAAFFFFull;
// Lines 16 and 18: always in attribute 3.
constexpr uint64_t kAttribute3Fixed = (1ull << 16) | (1ull << 18);

}  // namespace

tBusLineMasks computeBusLineMasks(uint32_t reservation) {
  tBusLineMasks masks{kAttribute4Fixed, kAttribute3Fixed};
  for (unsigned k = 0; k < kReservableLines; ++k) {
    const uint64_t line = 1ull << (kFirstReservableLine + 2 * k);
    if ((reservation >> k) & 1u) {
      masks.attribute4 |= line;
    } else {
      masks.attribute3 |= line;
    }
  }
  return masks;
}

void formatBusName(const _GUID& guid, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  auto put = [&out](uint64_t value, unsigned digits) {
    for (unsigned i = digits; i > 0; --i) *out++ = kDigits[(value >> (4 * (i - 1))) & 0xF];
  };
  put(guid.Data1, 8);
  *out++ = '-';
  put(guid.Data2, 4);
  *out++ = '-';
  put(guid.Data3, 4);
  *out++ = '-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  *out++ = '-';
  for (unsigned i = 2; i < 8; ++i) put(guid.Data4[i], 2);
}

}  // namespace nQVPKOVA100
