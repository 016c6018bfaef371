// The GUID value type of the COM-style interfaces: a 32-bit field, two 16-bit
// fields and eight bytes (16 bytes, the platform layout), used as interface ids,
// class ids and object ids.
#pragma once

#include <cstdint>
#include <cstring>

#ifdef _WIN32
// The system's own GUID, IID, REFIID, IsEqualGUID and (from the uuid library)
// GUID_NULL.
#include <objbase.h>
#else
struct _GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
typedef _GUID GUID;
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;

// The all-zero GUID.
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline bool IsEqualGUID(REFGUID a, REFGUID b) noexcept {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

inline bool operator==(REFGUID a, REFGUID b) noexcept { return IsEqualGUID(a, b); }
#endif
