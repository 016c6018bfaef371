/*
 * Arithmetic and conversions for AbsTime, a signed 64.64 fixed-point time whose seconds are the
 * high 64 bits and whose fraction is the low 64 bits of one two's-complement 128-bit value. toRaw
 * and fromRaw move between the struct and that raw form. The shifts work on the raw form directly,
 * while multiply and divide work on magnitudes through multiplyFull and divideShifted and set the
 * sign afterwards. absTimeToUnits rescales by factorOf or scaleOf, rounds, and reports problems
 * through report. The local-time functions convert through time_t, subtracting or adding
 * kAbsTimeUnixOffset.
 */
#include "support/kfl/abs_time.h"

#include "support/kfl/exceptions.h"

namespace qv::kfl {
namespace {

using u128 = unsigned __int128;

// Example: seconds -1 with fraction 2^63 is the raw value of -0.5.
u128 toRaw(AbsTime t) noexcept {
  return (static_cast<u128>(static_cast<std::uint64_t>(t.seconds)) << 64) | t.fraction;
}

AbsTime fromRaw(u128 raw) noexcept {
  return AbsTime{static_cast<std::uint64_t>(raw),
                 static_cast<std::int64_t>(static_cast<std::uint64_t>(raw >> 64))};
}

bool isNegative(u128 raw) noexcept { return (raw >> 127) != 0; }

// Magnitude of a signed 128-bit value (2^127 for the most negative one).
u128 magnitude(u128 raw) noexcept { return isNegative(raw) ? ~raw + 1 : raw; }

u128 applySign(u128 mag, bool negative) noexcept { return negative ? ~mag + 1 : mag; }

// A 256-bit unsigned number.
struct U256 {
  u128 hi;
  u128 lo;
};

// Full product of two 128-bit magnitudes.
U256 multiplyFull(u128 a, u128 b) noexcept {
  // Schoolbook product of 64-bit halves; the carry of p01 + p10 belongs at bit 192, i.e. bit 64 of
  // hi, and loCarry is the carry out of the low half.
  const u128 mask = ~static_cast<std::uint64_t>(0);
  u128 a0 = a & mask, a1 = a >> 64;
  u128 b0 = b & mask, b1 = b >> 64;
  u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  u128 mid = p01 + p10;
  u128 midCarry = mid < p01 ? 1 : 0;
  u128 lo = p00 + (mid << 64);
  u128 loCarry = lo < p00 ? 1 : 0;
  u128 hi = p11 + (mid >> 64) + (midCarry << 64) + loCarry;
  return U256{hi, lo};
}

// floor((a * 2^64) / d) modulo 2^128 by shift-and-subtract, with the remainder of
// that division (below d). d must not be 0.
u128 divideShifted(u128 a, u128 d, u128& remainder) noexcept {
  // The dividend a * 2^64 has 192 bits: a's 128 bits followed by 64 zero bits.
  u128 r = 0;
  u128 q = 0;
  for (int i = 191; i >= 0; --i) {
    int bit = i >= 64 ? static_cast<int>((a >> (i - 64)) & 1) : 0;
    bool carry = isNegative(r);  // r << 1 would lose its top bit
    r = (r << 1) | static_cast<u128>(bit);
    q <<= 1;
    // With the top bit lost, the true remainder is at least 2^128, above d, so the subtraction is
    // due and the wrapped r - d is exact.
    if (carry || r >= d) {
      r -= d;
      q |= 1;
    }
  }
  remainder = r;
  return q;
}

// 0 marks an unknown unit; minute, hour and day divide the seconds by their length in seconds, and
// the other units multiply by factorOf.
std::int32_t scaleOf(std::int32_t unit, bool& divides) noexcept {
  divides = false;
  switch (unit) {
    case kUnitAttosecond:
    case kUnitFemtosecond:
    case kUnitPicosecond:
    case kUnitNanosecond:
    case kUnit100Nanoseconds:
    case kUnitMicrosecond:
    case kUnitMillisecond:
    case kUnitSecond:
      return 1;  // the factor itself comes from factorOf
    case kUnitMinute:
      divides = true;
      return 60;
    case kUnitHour:
      divides = true;
      return 3600;
    case kUnitDay:
      divides = true;
      return 86400;
    default:
      return 0;
  }
}

std::uint64_t factorOf(std::int32_t unit) noexcept {
  switch (unit) {
    case kUnitAttosecond:
      return 1000000000000000000ull;
    case kUnitFemtosecond:
      return 1000000000000000ull;
    case kUnitPicosecond:
      return 1000000000000ull;
    case kUnitNanosecond:
      return 1000000000ull;
    case kUnit100Nanoseconds:
      return 10000000ull;
    case kUnitMicrosecond:
      return 1000000ull;
    case kUnitMillisecond:
      return 1000ull;
    default:
      return 1;
  }
}

// Once *status is negative it is kept; a NULL status is ignored.
void report(std::int32_t* status, std::int32_t code) noexcept {
  if (status != nullptr && *status >= 0) {
    *status = code;
  }
}

}  // namespace

AbsTime AbsTime::shift128(AbsTime value, int n, bool arithmetic) noexcept {
  u128 raw = toRaw(value);
  bool fill = arithmetic && isNegative(raw);
  if (n < 0) {
    if (n < -127) {
      return AbsTime{0, 0};
    }
    return fromRaw(raw << -n);
  }
  if (n > 127) {
    return fill ? fromRaw(~static_cast<u128>(0)) : AbsTime{0, 0};
  }
  u128 shifted = raw >> n;
  // n > 0 is needed because shifting by 128 places is undefined for a 128-bit value.
  if (fill && n > 0) {
    shifted |= ~static_cast<u128>(0) << (128 - n);
  }
  return fromRaw(shifted);
}

AbsTime AbsTime::shift128(AbsTime value, int n) noexcept {
  // -n would overflow for the lowest int; 0 equals an unfilled right shift that far.
  if (n == -2147483647 - 1) {
    return AbsTime{0, 0};
  }
  return shift128(value, -n, false);
}

AbsTime AbsTime::multiply(AbsTime a, AbsTime b) noexcept {
  u128 ra = toRaw(a), rb = toRaw(b);
  // The 128.128 product keeps its 64.64 result in bits 64 to 191, and higher bits are dropped;
  // e.g. 1.5 times 2 gives 3 * 2^128, whose bits 64 to 191 are 3.0.
  U256 p = multiplyFull(magnitude(ra), magnitude(rb));
  // Bits 64..191 of the product, rounded by bit 63.
  u128 mag = (p.hi << 64) | (p.lo >> 64);
  mag += (p.lo >> 63) & 1;
  return fromRaw(applySign(mag, isNegative(ra) != isNegative(rb)));
}

AbsTime AbsTime::divide(AbsTime a, AbsTime b, AbsTime* remainder) noexcept {
  u128 ra = toRaw(a), rb = toRaw(b);
  if (rb == 0) {
    if (remainder != nullptr) {
      *remainder = a;
    }
    return AbsTime{0, 0};
  }
  u128 r = 0;
  // Scaling the dividend by 2^64 keeps the quotient in 64.64: 1 / 4 is 2^128 / 2^66 = 2^62, i.e.
  // 0.25. The quotient truncates toward zero and the remainder takes a's sign.
  u128 q = divideShifted(magnitude(ra), magnitude(rb), r);
  if (remainder != nullptr) {
    // a*2^64 = q*b + r, so dividend - quotient*divisor = r / 2^64 in 64.64 units.
    *remainder = fromRaw(applySign(r >> 64, isNegative(ra)));
  }
  return fromRaw(applySign(q, isNegative(ra) != isNegative(rb)));
}

std::int64_t absTimeToUnits(const AbsTime& t, std::int32_t unit, std::int32_t mode,
                            std::int32_t* status) noexcept {
  u128 raw = toRaw(t);
  bool negative = isNegative(raw);
  u128 mag = magnitude(raw);
  bool overflow = false;

  bool divides = false;
  std::int32_t divisor = scaleOf(unit, divides);
  // An unknown unit is reported, and the value is then converted as seconds.
  if (divisor == 0) {
    report(status, kAbsTimeBadUnitOrMode);
  } else if (divides) {
    u128 unused = 0;
    // Dividing by divisor * 2^64 leaves mag / divisor in 64.64; for example, 90 s in minutes
    // becomes 1.5.
    mag = divideShifted(mag, static_cast<u128>(divisor) << 64, unused);
  } else {
    std::uint64_t factor = factorOf(unit);
    if (factor != 1) {
      // The full-width product decides overflow; its low 128 bits are the value.
      U256 p = multiplyFull(mag, factor);
      overflow = p.hi != 0;
      mag = p.lo;
    }
  }

  // Integer part toward zero (as a magnitude) and the fraction's magnitude.
  u128 intMag = mag >> 64;
  std::uint64_t frac = static_cast<std::uint64_t>(mag);
  const std::uint64_t half = 1ull << 63;
  // Rounding acts on the magnitude, so adding 1 to a negative value moves it toward minus
  // infinity. For 1.5 minutes, nearest-even gives 2 and toward zero gives 1; an unknown mode
  // truncates.
  switch (mode) {
    case kRoundNearestEven:
      if (frac > half || (frac == half && (intMag & 1) != 0)) {
        intMag += 1;
      }
      break;
    case kRoundTowardZero:
      break;
    case kRoundTowardPlusInfinity:
      if (!negative && frac != 0) {
        intMag += 1;
      }
      break;
    case kRoundTowardMinusInfinity:
      if (negative && frac != 0) {
        intMag += 1;
      }
      break;
    default:
      report(status, kAbsTimeBadUnitOrMode);
      break;
  }

  const u128 maxPositive = (static_cast<u128>(1) << 63) - 1;
  // A negative result may reach magnitude 2^63, the lowest int64.
  if (overflow || intMag > (negative ? maxPositive + 1 : maxPositive)) {
    report(status, kAbsTimeOverflow);
  }
  std::uint64_t low = static_cast<std::uint64_t>(intMag);
  // Unsigned negation maps magnitude 2^63 to the lowest int64 without signed overflow; on overflow
  // the low 64 bits are returned.
  return static_cast<std::int64_t>(negative ? 0 - low : low);
}

void absTimeToLocalTime(std::tm& out, const AbsTime& t, bool round) {
  AbsTime unix = t;
  // A wrap of this subtraction is not reported; it is done without signed overflow.
  unix.seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(t.seconds) -
                                           static_cast<std::uint64_t>(kAbsTimeUnixOffset));
  std::int64_t seconds =
      absTimeToUnits(unix, kUnitSecond, round ? kRoundNearestEven : kRoundTowardZero, nullptr);
  std::time_t value = static_cast<std::time_t>(seconds);
  if (localtime_r(&value, &out) == nullptr) {
    throw exception::OutOfRange(kAbsTimeToLocalTimeLine, kTimeTextFile);
  }
}

void LocalDateTimeToAbsTime(AbsTime& out, const std::tm& local) {
  // Only the date and time fields are copied; mktime normalises out-of-range fields and decides
  // daylight saving itself.
  std::tm fields{};
  fields.tm_sec = local.tm_sec;
  fields.tm_min = local.tm_min;
  fields.tm_hour = local.tm_hour;
  fields.tm_mday = local.tm_mday;
  fields.tm_mon = local.tm_mon;
  fields.tm_year = local.tm_year;
  fields.tm_wday = local.tm_wday;
  fields.tm_yday = local.tm_yday;
  // Whether daylight saving applies is the platform's decision for that date.
  fields.tm_isdst = -1;
  std::time_t result = std::mktime(&fields);
  // Any result at or before the Unix epoch, including mktime's -1, throws.
  if (result <= 0) {
    throw exception::OutOfRange(kLocalDateTimeToAbsTimeLine, kLocalTimeFile);
  }
  out.fraction = 0;
  out.seconds = static_cast<std::int64_t>(result) + kAbsTimeUnixOffset;
}

}  // namespace qv::kfl
