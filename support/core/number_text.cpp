// unsignedToText of the platform layer: plain arithmetic, the same on every
// platform.
#include "support/core/platform.h"

namespace QV_LIB_NAMESPACE::nQVOSTRA000 {

// Digits are written most significant first, with a "0x" prefix for base 16 and "<base>#" for
// other bases except 10. With value 5 and base 2 the text is "2#101". A base outside 2 to 36 gives
// an empty text. The returned pointer is at the NUL, so callers can append.
char* unsignedToText(char* out, uint64_t value, uint32_t base) noexcept {
  if (base < 2 || base > 36) {
    *out = '\0';
    return out;
  }
  if (base == 16) {
    *out++ = '0';
    *out++ = 'x';
  } else if (base != 10) {
    out = unsignedToText(out, base, 10);
    *out++ = '#';
  }
  // 64 digits hold the longest result, a 64-bit value in base 2.
  char digits[64];
  size_t n = 0;
  do {
    const uint32_t digit = static_cast<uint32_t>(value % base);
    digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    value /= base;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
  return out;
}

}  // namespace QV_LIB_NAMESPACE::nQVOSTRA000
