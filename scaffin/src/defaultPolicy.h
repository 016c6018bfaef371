// The default policy: how many TR instances of each known type the generator
// creates, on which interfaces, and how the types compete for interfaces; and the
// choice of instances to enable and disable when new plug-ins appear.
#pragma once

#include "scaffin/src/jsonText.h"
#include "scaffin/src/systemPaths.h"

#include <string>
#include <vector>

namespace scaffin {

class ChronelConfig;

struct InstanceDescription {
  std::string trInstName;
  std::string trType;
  Json trResource = Json::object();
  Json trInstConfig = Json::object();
};

// The policy for the given interfaces: TR type -> policy entry. With EtherCAT
// installed the EtherCAT interfaces are asked of the system-configuration library
// `tarvoLib` (which prints two lines); otherwise its list is empty.
Json getDefaultPolicy(const std::vector<std::string>& interfaces, bool hwTimestamping,
                      bool ethercatInstalled = false,
                      const std::string& tarvoLib = SystemPaths{}.tarvoLib);

// The instance descriptions of one type, in instance order. A list value of the
// wrong length is a Failure "Expected list of size {}. Check policy JSON".
std::vector<InstanceDescription> getListOfInstancesFromPolicy(const Json& policy,
                                                              const std::string& trType);

std::vector<std::string> getTrsToAlwaysUpdate(const Json& policy);
std::vector<std::string> getListOfConflictingTrTypes(const Json& policy);
std::vector<std::string> getListOfResourceTypes(const Json& policy);
std::vector<std::string> getListOfPtpStatusFilenames(const std::vector<std::string>& interfaces);

// Network interfaces that the controller runs in EtherCAT mode, from the
// system-configuration library; prints "Using Tarvolis ..." and the result line.
// Any failure is status 1 "Unknown error occurred while retrieving Ethercat
// interfaces. {}".
std::vector<std::string> getListOfEthercatInterfaces(const std::string& tarvoLib = SystemPaths{}.tarvoLib);

// Which policy instances to enable and which to disable, given the new types, the
// processed types, the model and the installed map (type -> description path).
struct InstancesToUpdate {
  std::vector<InstanceDescription> enable;
  std::vector<InstanceDescription> disable;
};
InstancesToUpdate getListOfTrInstancesToUpdate(const Json& policy,
                                               const std::vector<std::string>& newTypes,
                                               const std::vector<std::string>& processedTypes,
                                               ChronelConfig& config, const Json& installed);

// Whether `description`'s resource value for `key`, taken as a list, holds `value`.
bool isResourceValInInstanceDict(const InstanceDescription& description, const std::string& key,
                                 const Json& value);

// Adds the values of `from` (key -> list) to `into`, without repeats.
void mergeResourceMaps(Json& into, const Json& from);

}  // namespace scaffin
