// Overflow-checked unsigned 32-bit arithmetic for buffer sizes. Each check throws
// exception::OutOfRange with its own fixed line, so a failure names the check.
#pragma once

#include <cstdint>

#include "support/kfl/exceptions.h"

namespace qv::kfl {

inline constexpr const char* kSafeIntegerFile = "kfl/safe_integer.h";
inline constexpr std::int32_t kAddU32Line = 125;
inline constexpr std::int32_t kMultiplyU32Line = 163;
inline constexpr std::int32_t kToUnsignedLine = 194;

// a + b; throws OutOfRange (line 125) when the sum does not fit 32 bits.
inline std::uint32_t addU32(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    throw exception::OutOfRange(kAddU32Line, kSafeIntegerFile);
  }
  return sum;
}

// count * elementSize; throws OutOfRange (line 163) when the product does not fit
// 32 bits (for 4-byte characters: a count of 0x40000000 or more).
inline std::uint32_t multiplyU32(std::uint32_t count, std::uint32_t elementSize) {
  std::uint32_t product = 0;
  if (__builtin_mul_overflow(count, elementSize, &product)) {
    throw exception::OutOfRange(kMultiplyU32Line, kSafeIntegerFile);
  }
  return product;
}

// `value` as unsigned; throws OutOfRange (line 194) when it is negative.
inline std::uint32_t toUnsigned32(std::int32_t value) {
  if (value < 0) {
    throw exception::OutOfRange(kToUnsignedLine, kSafeIntegerFile);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace qv::kfl
