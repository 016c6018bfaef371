// AbsTime: the 64.64 arithmetic and absTimeToUnits against a multiprecision
// oracle, the edge cases of the rounding modes, and the local-time conversions.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "support/kfl/abs_time.h"
#include "support/kfl/exceptions.h"

using boost::multiprecision::cpp_int;
using qv::kfl::AbsTime;

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// 2^64 splits a raw value into whole seconds and fraction; 2^128 wraps a value to the AbsTime
// width.
const cpp_int kTwo64 = cpp_int(1) << 64;
const cpp_int kTwo128 = cpp_int(1) << 128;

// Reads a signed 128-bit count of 2^-64 s: the low word becomes the fraction and the high word the
// signed seconds, so -2^63 (-0.5 s) gives fraction 2^63 and seconds -1.
AbsTime fromRaw(i128 raw) {
  auto u = static_cast<u128>(raw);
  return AbsTime{static_cast<std::uint64_t>(u),
                 static_cast<std::int64_t>(static_cast<std::uint64_t>(u >> 64))};
}

// The inverse of fromRaw, exact in any width: {2^63, -1} maps back to -2^64 + 2^63 = -2^63.
cpp_int toBig(const AbsTime& t) {
  cpp_int v = (cpp_int(t.seconds) << 64) + cpp_int(t.fraction);
  return v;
}

// The 128-bit two's-complement pattern of `v` as an AbsTime.
AbsTime fromBig(cpp_int v) {
  // cpp_int's % keeps the dividend's sign, so negatives are lifted into [0, 2^128) before the two
  // words are cut out.
  v %= kTwo128;
  if (v < 0) v += kTwo128;
  std::uint64_t low = static_cast<std::uint64_t>(v & cpp_int(~std::uint64_t{0}));
  std::uint64_t high = static_cast<std::uint64_t>(v >> 64);
  return AbsTime{low, static_cast<std::int64_t>(high)};
}

// n seconds and num/den of a second (den a power of two up to 2^64).
AbsTime seconds(std::int64_t whole, double fractionOfSecond = 0.0) {
  // The fraction is scaled in long double and truncated toward zero, so seconds(-3, 0.5) is -3 *
  // 2^64 + 2^63, that is -2.5 s; negative times are written as the next lower whole second plus a
  // positive fraction.
  i128 raw = static_cast<i128>(whole) * (static_cast<i128>(1) << 64);
  raw += static_cast<i128>(fractionOfSecond * 18446744073709551616.0L);
  return fromRaw(raw);
}

bool same(const AbsTime& a, const AbsTime& b) {
  return a.fraction == b.fraction && a.seconds == b.seconds;
}

std::string show(const AbsTime& t) {
  return "{" + std::to_string(t.fraction) + ", " + std::to_string(t.seconds) + "}";
}

// One target unit: the raw value is multiplied by factor (units per second) or, when factor is 0,
// divided by divisor (seconds per unit).
struct UnitRow {
  std::int32_t code;
  std::uint64_t factor;  // 0 when dividing
  std::uint64_t divisor;
};
const UnitRow kUnits[] = {
    {qv::kfl::kUnitAttosecond, 1000000000000000000ull, 0},
    {qv::kfl::kUnitFemtosecond, 1000000000000000ull, 0},
    {qv::kfl::kUnitPicosecond, 1000000000000ull, 0},
    {qv::kfl::kUnitNanosecond, 1000000000ull, 0},
    {qv::kfl::kUnit100Nanoseconds, 10000000ull, 0},
    {qv::kfl::kUnitMicrosecond, 1000000ull, 0},
    {qv::kfl::kUnitMillisecond, 1000ull, 0},
    {qv::kfl::kUnitSecond, 1, 0},
    {qv::kfl::kUnitMinute, 0, 60},
    {qv::kfl::kUnitHour, 0, 3600},
    {qv::kfl::kUnitDay, 0, 86400},
};

// What absTimeToUnits must give: the value and whether it overflows.
struct Expected {
  cpp_int value;
  bool overflow;
};

// Models absTimeToUnits in arbitrary precision: scale, split the magnitude into integer and 64-bit
// fraction, round by mode, then check the signed 64-bit range. Mode 1 rounds to nearest with ties
// to even, 2 truncates, 3 goes toward +inf, 4 toward -inf; any other mode truncates.
Expected oracle(const AbsTime& t, const UnitRow& unit, int mode) {
  cpp_int raw = toBig(t);
  // Division truncates toward zero, so for minutes, hours and days the rounding below sees the
  // magnitude cut to 64 fractional bits.
  cpp_int scaled = unit.divisor == 0 ? raw * unit.factor : raw / cpp_int(unit.divisor);
  bool negative = scaled < 0;
  // Rounding works on the magnitude, so toward +inf adds one only when positive and toward -inf
  // only when negative; plain truncation of the magnitude is already toward zero.
  cpp_int mag = negative ? cpp_int(-scaled) : scaled;
  cpp_int intMag = mag >> 64;
  cpp_int frac = mag & (kTwo64 - 1);
  cpp_int half = cpp_int(1) << 63;
  switch (mode) {
    case 1:
      // Ties go to the even integer: 2.5 gives 2 and 3.5 gives 4.
      if (frac > half || (frac == half && (intMag & 1) != 0)) intMag += 1;
      break;
    case 3:
      if (!negative && frac != 0) intMag += 1;
      break;
    case 4:
      if (negative && frac != 0) intMag += 1;
      break;
    default:
      break;
  }
  cpp_int value = negative ? cpp_int(-intMag) : intMag;
  // Range is judged after rounding, so a value that fits before rounding up can still overflow.
  bool overflow = value > cpp_int(INT64_MAX) || value < cpp_int(INT64_MIN);
  return Expected{value, overflow};
}

std::int64_t toUnits(const AbsTime& t, std::int32_t unit, std::int32_t mode, std::int32_t* status) {
  return qv::kfl::absTimeToUnits(t, unit, mode, status);
}

// Negative rows use the seconds() form, so "-2.7 s" is seconds(-3, 0.3) and "-0.5 s" is
// seconds(-1, 0.5).
TEST(KflAbsTimeTest, RoundingModeEdgeCases) {
  struct Row {
    const char* name;
    AbsTime t;
    std::int32_t unit, mode;
    std::int64_t result;
  } rows[] = {
      {"2.5 s nearest", seconds(2, 0.5), qv::kfl::kUnitSecond, 1, 2},
      {"3.5 s nearest", seconds(3, 0.5), qv::kfl::kUnitSecond, 1, 4},
      {"-2.5 s nearest", seconds(-3, 0.5), qv::kfl::kUnitSecond, 1, -2},
      {"-3.5 s nearest", seconds(-4, 0.5), qv::kfl::kUnitSecond, 1, -4},
      {"2.7 s toward zero", seconds(2, 0.7), qv::kfl::kUnitSecond, 2, 2},
      {"-2.7 s toward zero", seconds(-3, 0.3), qv::kfl::kUnitSecond, 2, -2},
      {"2.7 s toward +inf", seconds(2, 0.7), qv::kfl::kUnitSecond, 3, 3},
      {"-2.7 s toward +inf", seconds(-3, 0.3), qv::kfl::kUnitSecond, 3, -2},
      {"2.7 s toward -inf", seconds(2, 0.7), qv::kfl::kUnitSecond, 4, 2},
      {"-2.7 s toward -inf", seconds(-3, 0.3), qv::kfl::kUnitSecond, 4, -3},
      {"-0.5 s toward -inf", seconds(-1, 0.5), qv::kfl::kUnitSecond, 4, -1},
      {"-0.5 s toward +inf", seconds(-1, 0.5), qv::kfl::kUnitSecond, 3, 0},
      {"-0.7 s nearest", seconds(-1, 0.3), qv::kfl::kUnitSecond, 1, -1},
      {"1.5 s in milliseconds", seconds(1, 0.5), qv::kfl::kUnitMillisecond, 1, 1500},
      {"90 s in minutes nearest", seconds(90), qv::kfl::kUnitMinute, 1, 2},
      {"90 s in minutes toward zero", seconds(90), qv::kfl::kUnitMinute, 2, 1},
      {"-90 s in minutes nearest", seconds(-90), qv::kfl::kUnitMinute, 1, -2},
      {"1 day in hours", seconds(86400), qv::kfl::kUnitHour, 2, 24},
      {"36 h in days nearest", seconds(129600), qv::kfl::kUnitDay, 1, 2},
      {"1 s in 100 ns", seconds(1), qv::kfl::kUnit100Nanoseconds, 2, 10000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 0 means no status held; each row must leave it at 0.
    std::int32_t status = 0;
    EXPECT_EQ(toUnits(row.t, row.unit, row.mode, &status), row.result);
    EXPECT_EQ(status, 0);
  }
}

TEST(KflAbsTimeTest, TwoToTheSixtySecondSecondsInNanosecondsOverflows) {
  // The wrapped 128-bit product is exactly 0, so only the full-width product shows
  // the overflow.
  std::int32_t status = 0;
  // The raw value is 2^62 * 2^64 = 2^126, and times 10^9 = 2^135 * 5^9 it is a multiple of 2^128.
  toUnits(seconds(std::int64_t{1} << 62), qv::kfl::kUnitNanosecond, 2, &status);
  // The same status the oracle test expects for every overflow, for either sign.
  EXPECT_EQ(status, -50175);
  status = 0;
  toUnits(seconds(-(std::int64_t{1} << 62)), qv::kfl::kUnitNanosecond, 2, &status);
  EXPECT_EQ(status, -50175);
}

TEST(KflAbsTimeTest, StatusCodesAndTheirPrecedence) {
  std::int32_t status = 0;
  EXPECT_EQ(toUnits(seconds(7, 0.75), 0, 2, &status), 7);  // unknown unit: seconds
  // The value still comes back, truncated to seconds (mode 2) from 7.75, with the status set.
  EXPECT_EQ(status, -50003);
  status = 0;
  EXPECT_EQ(toUnits(seconds(7, 0.75), qv::kfl::kUnitSecond, 9, &status), 7);  // unknown mode
  // An unknown mode truncates: 7.75 gives 7.
  EXPECT_EQ(status, -50003);
  status = -1;  // an error already held is never overwritten
  toUnits(seconds(7), 0, 2, &status);
  EXPECT_EQ(status, -1);
  status = 3;  // a warning is
  toUnits(seconds(7), 0, 2, &status);
  EXPECT_EQ(status, -50003);
  // A null status pointer is accepted and the result is still computed: 7 s is 7000 ms.
  EXPECT_EQ(toUnits(seconds(7), qv::kfl::kUnitMillisecond, 1, nullptr), 7000);
  status = 0;  // the most negative result fits; one further does not
  // seconds(INT64_MIN) is raw -2^127, the smallest AbsTime, with a zero fraction, so no rounding
  // applies.
  EXPECT_EQ(toUnits(seconds(INT64_MIN), qv::kfl::kUnitSecond, 1, &status), INT64_MIN);
  EXPECT_EQ(status, 0);
  // status is not reset here; it stays 0 because both calls succeed.
  EXPECT_EQ(toUnits(seconds(INT64_MAX), qv::kfl::kUnitSecond, 1, &status), INT64_MAX);
  EXPECT_EQ(status, 0);
  // INT64_MAX plus 0.75 rounded toward +inf needs INT64_MAX + 1.
  toUnits(seconds(INT64_MAX, 0.75), qv::kfl::kUnitSecond, 3, &status);  // rounding overflows
  EXPECT_EQ(status, -50175);
}

class KflAbsTimeOracleTest : public ::testing::Test {
 protected:
  // A value with a random bit length, so that small, large and overflowing
  // products all occur.
  AbsTime randomValue() {
    // Keeps only the low `bits` random bits, giving magnitudes from 0 up to below 2^127; bits of 0
    // is handled apart because a shift by 128 is undefined.
    int bits = static_cast<int>(rng_() % 128);
    u128 raw = (static_cast<u128>(rng_()) << 64) | rng_();
    raw = bits == 0 ? 0 : raw >> (128 - bits);
    // Two's-complement negation makes about half the values negative.
    if (rng_() % 2) raw = ~raw + 1;
    // One case in eight each forces a fraction of exactly one half or exactly zero.
    switch (rng_() % 8) {  // exact halves and whole numbers, for the rounding ties
      case 0:
        // Keeps the whole seconds and sets the fraction to 2^63, exactly 0.5.
        raw = (raw & ~static_cast<u128>(~std::uint64_t{0})) | (static_cast<u128>(1) << 63);
        break;
      case 1:
        raw &= ~static_cast<u128>(~std::uint64_t{0});
        break;
      default:
        break;
    }
    return fromRaw(static_cast<i128>(raw));
  }

  // A fixed seed gives the same sequence on every run, so a failure can be reproduced.
  std::mt19937_64 rng_{20261214};
};

TEST_F(KflAbsTimeOracleTest, AbsTimeToUnitsMatchesTheOracle) {
  int overflows = 0, exact = 0;
  for (int i = 0; i < 40000; ++i) {
    AbsTime t = randomValue();
    const UnitRow& unit = kUnits[rng_() % std::size(kUnits)];
    // Modes 1 to 4 only; unknown modes are covered by the precedence test.
    int mode = 1 + static_cast<int>(rng_() % 4);
    Expected want = oracle(t, unit, mode);
    std::int32_t status = 0;
    std::int64_t got = toUnits(t, unit.code, mode, &status);
    // On overflow only the status is compared, not the returned value.
    if (want.overflow) {
      ++overflows;
      ASSERT_EQ(status, -50175) << show(t) << " unit " << unit.code << " mode " << mode;
    } else {
      ++exact;
      ASSERT_EQ(status, 0) << show(t) << " unit " << unit.code << " mode " << mode;
      ASSERT_EQ(cpp_int(got), want.value) << show(t) << " unit " << unit.code << " mode " << mode;
    }
  }
  // Confirms that the random mix reaches both outcomes often enough to mean something.
  EXPECT_GT(overflows, 1000);
  EXPECT_GT(exact, 1000);
}

TEST_F(KflAbsTimeOracleTest, MultiplyMatchesTheOracle) {
  for (int i = 0; i < 20000; ++i) {
    AbsTime a = randomValue(), b = randomValue();
    cpp_int ra = toBig(a), rb = toBig(b);
    // The product of two 2^-64 counts has 128 fractional bits; shifting right 64 and adding bit 63
    // rounds the magnitude half up before the sign is applied and the result wrapped.
    bool negative = (ra < 0) != (rb < 0);
    cpp_int product = abs(ra) * abs(rb);
    cpp_int mag = (product >> 64) + ((product >> 63) & 1);
    AbsTime want = fromBig(negative ? cpp_int(-mag) : mag);
    ASSERT_TRUE(same(AbsTime::multiply(a, b), want)) << show(a) << " * " << show(b);
  }
  // 1.5 * -2 = -3; 0.5 * 0.5 = 0.25
  EXPECT_TRUE(same(AbsTime::multiply(seconds(1, 0.5), seconds(-2)), seconds(-3)));
  EXPECT_TRUE(same(AbsTime::multiply(seconds(0, 0.5), seconds(0, 0.5)), seconds(0, 0.25)));
}

TEST_F(KflAbsTimeOracleTest, DivideMatchesTheOracle) {
  for (int i = 0; i < 20000; ++i) {
    AbsTime a = randomValue(), b = randomValue();
    cpp_int ra = toBig(a), rb = toBig(b);
    // A zero divisor is skipped here and checked once below.
    if (rb == 0) continue;
    // Shifting the magnitude left 64 keeps the quotient in 2^-64 units; it is truncated toward
    // zero and signed by the operand signs.
    cpp_int dividend = abs(ra) << 64;
    cpp_int q = dividend / abs(rb);
    cpp_int r = dividend - q * abs(rb);
    bool negative = (ra < 0) != (rb < 0);
    AbsTime wantQ = fromBig(negative ? cpp_int(-q) : q);
    // r is in 2^-128 units, so shifting right 64 brings it to AbsTime units; it takes the
    // dividend's sign, as C's % does.
    cpp_int rem = r >> 64;
    AbsTime wantR = fromBig(ra < 0 ? cpp_int(-rem) : rem);
    AbsTime gotR{};
    ASSERT_TRUE(same(AbsTime::divide(a, b, &gotR), wantQ)) << show(a) << " / " << show(b);
    ASSERT_TRUE(same(gotR, wantR)) << show(a) << " % " << show(b);
  }
  EXPECT_TRUE(same(AbsTime::divide(seconds(3), seconds(2)), seconds(1, 0.5)));
  // -3 / 2 = -1.5, written as seconds(-2, 0.5).
  EXPECT_TRUE(same(AbsTime::divide(seconds(-3), seconds(2)), seconds(-2, 0.5)));
  AbsTime rem{1, 1};
  // Division by zero gives zero and stores the dividend as the remainder; rem starts nonzero so
  // that the overwrite shows.
  EXPECT_TRUE(same(AbsTime::divide(seconds(5), AbsTime{0, 0}, &rem), AbsTime{0, 0}));
  EXPECT_TRUE(same(rem, seconds(5)));
}

// The expected result of shift128: right by n (left when negative); arithmetic
// right shifts of negative values round toward minus infinity.
AbsTime expectedShift(const AbsTime& v, int n, bool arithmetic) {
  // pattern is the unsigned 128-bit reading, used by logical right shifts and by left shifts.
  cpp_int raw = toBig(v);
  cpp_int pattern = raw < 0 ? cpp_int(raw + kTwo128) : raw;
  // A left shift of 128 or more clears every bit.
  if (n < 0) return -n > 127 ? fromBig(0) : fromBig(pattern << -n);
  if (arithmetic && raw < 0) {
    if (n > 127) return fromBig(-1);
    cpp_int step = cpp_int(1) << n;
    // Negating the rounded-up magnitude gives floor: raw -3 >> 1 is -((3 + 1) / 2) = -2, the floor
    // of -1.5.
    return fromBig(-((-raw + step - 1) / step));
  }
  return n > 127 ? fromBig(0) : fromBig(pattern >> n);
}

TEST_F(KflAbsTimeOracleTest, ShiftsMatchTheOracle) {
  for (int i = 0; i < 5000; ++i) {
    AbsTime v = randomValue();
    // n spans -150 to 149, past 128 both ways, to reach the saturating cases.
    int n = static_cast<int>(rng_() % 300) - 150;
    for (bool arithmetic : {false, true}) {
      ASSERT_TRUE(same(AbsTime::shift128(v, n, arithmetic), expectedShift(v, n, arithmetic)))
          << show(v) << " >> " << n << (arithmetic ? " arithmetic" : " logical");
    }
    // The second form shifts left by n.
    ASSERT_TRUE(same(AbsTime::shift128(v, n), expectedShift(v, -n, false)))
        << show(v) << " << " << n;
  }
  EXPECT_TRUE(same(AbsTime::shift128(seconds(-1), 200, true), fromBig(-1)));
  EXPECT_TRUE(same(AbsTime::shift128(seconds(-1), 200, false), fromBig(0)));
  // -1 s arithmetically shifted right by 1 is -0.5 s, written seconds(-1, 0.5).
  EXPECT_TRUE(same(AbsTime::shift128(seconds(-1), 1, true), seconds(-1, 0.5)));
  // A fraction of 1 (2^-64 s) shifted left 64 is exactly 1 s.
  EXPECT_TRUE(same(AbsTime::shift128(AbsTime{1, 0}, 64), seconds(1)));
}

// Runs a block with the time zone `zone` and restores the previous one.
class ZoneScope {
 public:
  // Saves any current TZ, then tzset makes the local-time functions read the new zone at once.
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset again so that later tests see the restored zone, not this one.
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

std::tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
  // Fields not set stay zero, tm_isdst included.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(KflLocalTimeTest, AbsTimeToLocalTimeAtTheUnixEpoch) {
  ZoneScope utc("UTC");
  std::tm out{};
  // 2082844800 is the offset these tests use between the AbsTime epoch and the Unix epoch.
  qv::kfl::absTimeToLocalTime(out, AbsTime{0, 2082844800}, false);
  EXPECT_EQ(out.tm_year, 70);
  EXPECT_EQ(out.tm_mon, 0);
  EXPECT_EQ(out.tm_mday, 1);
  EXPECT_EQ(out.tm_hour, 0);
  EXPECT_EQ(out.tm_min, 0);
  EXPECT_EQ(out.tm_sec, 0);
  // The 1904 epoch itself.
  qv::kfl::absTimeToLocalTime(out, AbsTime{0, 0}, false);
  // tm_year counts from 1900, so 4 is 1904.
  EXPECT_EQ(out.tm_year, 4);
  EXPECT_EQ(out.tm_mon, 0);
  EXPECT_EQ(out.tm_mday, 1);
}

TEST(KflLocalTimeTest, AbsTimeToLocalTimeRounding) {
  ZoneScope utc("UTC");
  std::tm out{};
  struct Row {
    AbsTime t;
    bool round;
    int second;
  } rows[] = {
      {seconds(2082844802, 0.5), true, 2},
      {seconds(2082844803, 0.5), true, 4},
      {seconds(2082844802, 0.7), false, 2},
      {seconds(2082844802, 0.7), true, 3},
  };
  for (const Row& row : rows) {
    qv::kfl::absTimeToLocalTime(out, row.t, row.round);
    EXPECT_EQ(out.tm_sec, row.second);
  }
}

TEST(KflLocalTimeTest, AbsTimeToLocalTimeOutOfRangeThrowsLine104) {
  ZoneScope utc("UTC");
  std::tm out{};
  try {
    qv::kfl::absTimeToLocalTime(out, AbsTime{0, INT64_MAX}, false);
    ADD_FAILURE() << "no exception";
  } catch (const qv::kfl::exception::OutOfRange& e) {
    // The exception records its throw site, and the test pins the line value it holds.
    EXPECT_EQ(e.line(), 104);
  }
}

TEST(KflLocalTimeTest, LocalDateTimeToAbsTime) {
  ZoneScope utc("UTC");
  AbsTime out{};
  // One second past the Unix epoch gives the offset plus one, with no fraction.
  qv::kfl::LocalDateTimeToAbsTime(out, brokenDown(1970, 1, 1, 0, 0, 1));
  EXPECT_EQ(out.seconds, 2082844801);
  EXPECT_EQ(out.fraction, 0u);
  qv::kfl::LocalDateTimeToAbsTime(out, brokenDown(2026, 12, 14, 12, 0, 0));
  EXPECT_EQ(out.seconds, 1797249600 + 2082844800LL);
  // The Unix epoch itself and every earlier time are rejected, with the same throw site.
  for (std::tm t : {brokenDown(1970, 1, 1, 0, 0, 0), brokenDown(1969, 12, 31, 23, 59, 59),
                    brokenDown(1950, 6, 1, 0, 0, 0)}) {
    try {
      qv::kfl::LocalDateTimeToAbsTime(out, t);
      ADD_FAILURE() << "no exception for year " << t.tm_year + 1900;
    } catch (const qv::kfl::exception::OutOfRange& e) {
      EXPECT_EQ(e.line(), 44);
    }
  }
}

TEST(KflLocalTimeTest, LocalDateTimeToAbsTimeLetsThePlatformDecideDaylightSaving) {
  ZoneScope berlin("Europe/Berlin");
  AbsTime out{};
  std::tm summer = brokenDown(2020, 7, 1, 12, 0, 0);
  summer.tm_isdst = 0;  // whatever the caller leaves here is not used
  qv::kfl::LocalDateTimeToAbsTime(out, summer);
  // Berlin summer time is UTC+2, so 12:00 local is 10:00 UTC even though tm_isdst was 0.
  EXPECT_EQ(out.seconds - 2082844800LL, 1593597600LL);  // 10:00 UTC
  std::tm winter = brokenDown(2020, 1, 15, 12, 0, 0);
  winter.tm_isdst = 1;
  qv::kfl::LocalDateTimeToAbsTime(out, winter);
  // In winter, UTC+1 applies even though tm_isdst was 1.
  EXPECT_EQ(out.seconds - 2082844800LL, 1579086000LL);  // 11:00 UTC
  // And back.
  std::tm local{};
  qv::kfl::absTimeToLocalTime(local, AbsTime{0, 1593597600LL + 2082844800LL}, false);
  EXPECT_EQ(local.tm_hour, 12);
  // The reverse conversion fills tm_isdst from the platform, here as summer time.
  EXPECT_EQ(local.tm_isdst, 1);
}

}  // namespace
