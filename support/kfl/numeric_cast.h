// Checked narrowing of sizes to the 32-bit counts that the qv::kfl containers and
// the BSTR emulation store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/kfl/exceptions.h"

namespace qv::kfl {

// The file text and line that a failed narrowing reports.
inline constexpr const char* kNumericCastFile = "kfl/numeric_cast.h";
inline constexpr std::int32_t kNarrowToU32Line = 67;

// Returns `value` as an unsigned 32-bit number; throws exception::OutOfRange
// (line 67) when it is 2^32 or more.
inline std::uint32_t narrowToU32(std::size_t value) {
  if (value > UINT32_MAX) {
    throw exception::OutOfRange(kNarrowToU32Line, kNumericCastFile);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace qv::kfl
