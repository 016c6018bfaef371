// Value types shared by the parts of the configuration-storage stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

namespace yxssim {

// A GUID as its 16 bytes in memory order (the platform layout), used as database
// key and map key.
using ObjectId = std::array<uint8_t, 16>;

// A member value: integers (all widths) as 64-bit, texts as wide strings.
using MemberValue = std::variant<int64_t, std::wstring>;

template <class G>
ObjectId toId(const G& guid) {
  static_assert(sizeof(G) == 16, "GUID layout");
  ObjectId id;
  std::memcpy(id.data(), &guid, 16);
  return id;
}

template <class G>
G fromId(const ObjectId& id) {
  static_assert(sizeof(G) == 16, "GUID layout");
  G guid;
  std::memcpy(&guid, id.data(), 16);
  return guid;
}

}  // namespace yxssim
