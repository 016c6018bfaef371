// Absolute time in the platform's format: a signed 128-bit fixed-point count of
// seconds since 1904-01-01 00:00:00 UTC with 64 fraction bits (64.64), the 128-bit
// arithmetic on it, its conversion to a whole number of a time unit with a chosen
// rounding, and the conversions to and from broken-down local time.
#pragma once

#include <cstdint>
#include <ctime>

namespace qv::kfl {

// Fraction first, then seconds: read together as one little-endian signed 128-bit
// integer, the value is seconds + fraction / 2^64. Before the epoch `seconds` is the
// floor and `fraction` is still non-negative. A whole number n is {0, n}.
struct AbsTime {
  std::uint64_t fraction;
  std::int64_t seconds;

  // Shifts `value` right by n bits (left when n is negative). The vacated high
  // bits copy the sign when `arithmetic` is set and the value is negative, else
  // they are 0. A shift by more than 127 positions gives 0, or all ones for an
  // arithmetic shift of a negative value.
  static AbsTime shift128(AbsTime value, int n, bool arithmetic) noexcept;
  // Shifts `value` left by n bits (right, logically, when n is negative).
  static AbsTime shift128(AbsTime value, int n) noexcept;

  // a * b in 64.64, computed on the magnitudes with the sign restored afterwards
  // and rounded to nearest by the highest discarded bit. A product beyond the
  // 128-bit range wraps.
  static AbsTime multiply(AbsTime a, AbsTime b) noexcept;

  // a / b in 64.64 by shift-and-subtract long division on the magnitudes (the
  // quotient is truncated toward zero at 2^-64 s), signs as in multiply. With
  // `remainder` set, it receives dividend - quotient * divisor, with the
  // dividend's sign. Division by zero gives 0 and a remainder equal to the dividend.
  static AbsTime divide(AbsTime a, AbsTime b, AbsTime* remainder = nullptr) noexcept;
};
static_assert(sizeof(AbsTime) == 16, "AbsTime is two 64-bit words");

// Seconds between the 1904 epoch and 1970-01-01 00:00:00 UTC.
inline constexpr std::int64_t kAbsTimeUnixOffset = 2082844800;

// Unit codes of absTimeToUnits.
enum AbsTimeUnit : std::int32_t {
  kUnitAttosecond = 919263159,
  kUnitFemtosecond = 919263162,
  kUnitPicosecond = 919263165,
  kUnitNanosecond = 919263168,
  kUnit100Nanoseconds = 919263170,
  kUnitMicrosecond = 919263171,
  kUnitMillisecond = 919263174,
  kUnitSecond = 919263177,
  kUnitMinute = 919263179,
  kUnitHour = 919263181,
  kUnitDay = 919263183,
};

// Rounding modes of absTimeToUnits.
enum AbsTimeRounding : std::int32_t {
  kRoundNearestEven = 1,
  kRoundTowardZero = 2,
  kRoundTowardPlusInfinity = 3,
  kRoundTowardMinusInfinity = 4,
};

// Status codes that absTimeToUnits writes.
inline constexpr std::int32_t kAbsTimeBadUnitOrMode = -50003;
inline constexpr std::int32_t kAbsTimeOverflow = -50175;

// Converts `t` to a whole count of `unit` rounded by `mode`. Never throws. Problems
// go into *status (NULL allowed), which is written only while it holds no error:
// -50003 for an unknown unit (then counted in seconds) or mode (then truncated),
// -50175 when the result does not fit a signed 64-bit integer (the overflow is
// judged on the full-width product). The integer part is returned in every case.
std::int64_t absTimeToUnits(const AbsTime& t, std::int32_t unit, std::int32_t mode,
                            std::int32_t* status) noexcept;

inline constexpr const char* kTimeTextFile = "kfl/time_text.cpp";
inline constexpr std::int32_t kAbsTimeToLocalTimeLine = 104;
inline constexpr const char* kLocalTimeFile = "kfl/local_time.cpp";
inline constexpr std::int32_t kLocalDateTimeToAbsTimeLine = 44;

// Converts `t` to local calendar time in `out`, to whole seconds rounded to
// nearest (ties to even) when `round` is set, else truncated toward zero. Throws
// exception::OutOfRange (line 104) when the platform cannot convert the time.
void absTimeToLocalTime(std::tm& out, const AbsTime& t, bool round);

// Converts the broken-down local time `local` (tm_sec to tm_yday; the platform
// decides whether daylight saving applies) to whole seconds in `out`. Throws
// exception::OutOfRange (line 44) for the 1970 epoch itself, any earlier time, or
// a time the platform cannot convert.
void LocalDateTimeToAbsTime(AbsTime& out, const std::tm& local);

}  // namespace qv::kfl
