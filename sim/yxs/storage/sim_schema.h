// The classes the storage stand-in knows: read from the data-dictionary plug-ins
// through the data-dictionary framework, exactly as the configuration database
// learns them (count, component info, component record, dictionary; then each
// class record's InitializeClass, its meta class's member chain and, from a new
// object made with New and InitializeInstance, the members' default values).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/yxs/storage/sim_types.h"

namespace yxssim {

struct MemberInfo {
  uint32_t id = 0;
  uint16_t dataType = 0;
  std::string name;
  std::optional<MemberValue> defaultValue;  // read from a new object
};

struct ClassInfo {
  ObjectId guid{};
  long classId = 0;
  std::string name;
  std::string displayName;
  std::optional<ObjectId> parent;
  std::vector<MemberInfo> members;  // the whole chain, base members included
};

class Schema {
 public:
  const ClassInfo* find(const ObjectId& classGuid) const;
  // True when `cls` is `base` or derives from it.
  bool derivesFrom(const ObjectId& cls, const ObjectId& base) const;
  // The member `id` of `cls` (or of a base class), or NULL.
  const MemberInfo* member(const ObjectId& cls, uint32_t id) const;
  std::vector<ObjectId> classes() const;

  // Adds the class of `classData` (a tYxsClassData) and its bases. A dictionary
  // whose base classes form a cycle is taken as it is (every walk along the chain
  // stops after 64 steps).
  void addClass(const void* classData);

 private:
  std::map<ObjectId, ClassInfo> classes_;
  std::vector<ObjectId> adding_;  // classes whose bases are being added
};

// The process's schema: the dictionaries are loaded on first use (see
// yxs_sim_control.h for where they are looked for).
const Schema& processSchema();

// Directory holding libyxs.so (for the defaults of the data and dictionary
// locations).
std::string libraryDirectory();

}  // namespace yxssim
