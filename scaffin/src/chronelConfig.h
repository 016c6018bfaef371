// The KZM json in memory: the document model through which every command reads,
// changes and writes the manager's configuration file, and the reader of the TR
// description files.
#pragma once

#include "scaffin/src/jsonText.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scaffin {

class ChronelConfig {
 public:
  // Loads the KZM json at `path`. Status 4 when it is no regular file, 5 when it
  // is no valid JSON, 6 when "timeReferences", "timeKeeper" or "servo" is missing
  // (the first missing one is named).
  void parseKzmJsonFile(const std::string& path);

  // Reads one TR description file. Status 5 for invalid JSON, 6 for a missing
  // "timeReferenceType" (then "library"), 7 when the library path does not exist.
  // A file that cannot be opened is a Failure (FileMissing when it does not exist).
  static Json parseTrJsonFile(const std::string& path);

  // The file text: top-level members in the fixed order, indent 3, no final line
  // break.
  std::string configText() const;

  // Writes the model to `path` with what a plain write there is allowed: a target
  // that cannot be opened for writing (no permission, a directory) is a Failure
  // and stays untouched. A regular file with one name (or the file a symbolic link
  // there names) is replaced whole: the text goes, as it is made, to a temporary
  // file in the same directory, which is synced, given the old file's permissions
  // and owner, and renamed over it; on any failure the old file stays as it was
  // and the temporary file is removed. Where that cannot be done (no temporary
  // file can be made there, the owner cannot be kept, the rename is refused) and
  // for a target that is no regular file, has several names or is this process's
  // own output, the file is written in place, the text complete in memory first:
  // truncated, written, synced and closed, each checked.
  // A missing file is created whole, with the permissions 0666 less the umask.
  void writeConfigToFile(const std::string& path) const;

  // The "library" member of "timeKeeper" / "servo", or none.
  std::optional<Json> getTkConfig() const;
  std::optional<Json> getServoConfig() const;
  void setTkConfig(const std::string& libPath);
  void setServoConfig(const std::string& libPath);

  std::vector<std::string> getEnabledTrInstances() const;
  std::vector<std::string> getDisabledTrInstances() const;

  // Description paths named by the instances (the keys of the description cache),
  // after scanning the enabled and then the disabled instances.
  std::vector<std::string> getProcessedTrPlugins();

  // The instances (id and object) whose "defaults" is exactly `path`, from both
  // maps joined (a disabled entry replaces an enabled one of the same id); none
  // when `path` is no processed plug-in.
  std::optional<std::vector<std::pair<std::string, Json>>> getTrInstancesOfPluginType(
      const std::string& path);

  // Adds an instance of the plug-in described by `path` and returns its id. Status
  // 4 when an unprocessed `path` is no regular file, 11 when `id` is taken.
  std::string addTrInstance(const std::string& path, const std::string& id, const Json& config,
                            bool disabled = false);

  // Removes `id` from the enabled map, or else the disabled map; absent ids are
  // ignored.
  void deleteTrInstance(const std::string& id);

  // Move an instance between the maps; status 12 when it is in neither.
  void enableTrInstance(const std::string& id);
  void disableTrInstance(const std::string& id);

  // A copy of the instance object (enabled map first); status 12 when absent.
  Json getTrInstanceJson(const std::string& id) const;
  // Replaces the stored object in the map that holds `id`; status 12 when absent.
  void setTrInstanceJson(const std::string& id, const Json& instance);

  // The stored objects of `ids` (each from the enabled map first, as
  // getTrInstanceJson and setTrInstanceJson take it), found in one pass over the
  // maps, for reading and changing in place; status 12 for an id in neither map.
  // Valid until a map gains or loses a member.
  std::vector<Json*> storedTrInstances(const std::vector<std::string>& ids);

  // Copies the members of resourceJson's "protocolConfig" into the instance's.
  void updateResources(const std::string& id, const Json& resourceJson);

  // Status 13 when two enabled instances hold one value of a resource key.
  void validateConfig(const std::vector<std::string>& resourceKeys) const;

  Json tk = Json::object();
  Json servo = Json::object();
  Json enabledTrInstances = Json::object();
  Json disabledTrInstances = Json::object();
  Json trPluginJson = Json::object();
  bool isGatewayKeyPresent = false;
  Json protocolGateway = true;

 private:
  void scanInstances(const Json& instances);
};

// Reads a whole JSON file: Failure when it cannot be read or is no UTF-8,
// status 5 "Error parsing {0}: {1}" for a syntax fault.
Json readJsonFile(const std::string& path, const std::string& where);

// `value` as an object, or a Failure naming `what` when it is another kind.
const Json& requireObject(const Json& value, const std::string& what);
Json& requireObject(Json& value, const std::string& what);

// Whether `path` names a regular file (links followed).
bool isRegularFile(const std::string& path);

}  // namespace scaffin
