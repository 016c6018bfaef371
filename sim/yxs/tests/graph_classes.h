// The classes of the object-graph test dictionary (libyxs_graph_testdd.so, loaded
// by the storage stand-in like every dictionary when a test names it), for tests of
// code that walks stored objects as the explorer UI does: every class has the
// members of a configured item (name 0xB8C0000B, children 0xEEC0000C, parents
// 0xEEC001A4).
#pragma once

#include <cstdint>

#include "support/com/com_base.h"

namespace yxsgraphdd {

constexpr GUID classGuid(std::uint32_t n) { return GUID{n, 0x1234, 0x5678, {0x9A, 0xBC, 0, 0, 0, 0, 0, 1}}; }

// Items that delegate through the storage: a single reference (kind 5) and a
// reference array (kind 12), both listed under the meta list 0xE2C0400F.
inline constexpr GUID kStoredItemClass = classGuid(0x5C1);
inline constexpr std::uint32_t kPeerMember = 0xE8C00100;
inline constexpr std::uint32_t kPeersMember = 0xEEC00101;
// A root class (no base) and a class derived from it.
inline constexpr GUID kBaseClass = classGuid(0xB0);
inline constexpr GUID kDerivedClass = classGuid(0xB1);
// Two classes, each the other's base: a dictionary whose chain never ends.
inline constexpr GUID kCycleAClass = classGuid(0xA1);
inline constexpr GUID kCycleBClass = classGuid(0xA2);
// Classes without members of their own.
inline constexpr GUID kPlainClass = classGuid(0xC0);
inline constexpr GUID kOtherClass = classGuid(0xD1);

}  // namespace yxsgraphdd
