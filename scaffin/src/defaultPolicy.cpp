/*
 * Builds the default TR policy and uses policies to plan instances. A policy is a JSON object
 * mapping each TR type to an entry with a selection order, resource keys, an instance count, a
 * priority and a protocol-config template. getDefaultPolicy fills these templates from the
 * interface list, asking the system-configuration library for EtherCAT interfaces when needed.
 * getListOfInstancesFromPolicy splits a template into one description per instance.
 * getListOfTrInstancesToUpdate walks the competing types in selection order: existing instances
 * first claim their resource values in a shared `held` map, then handleNewTrInstance enables or
 * disables each new instance against that map.
 */
#include "scaffin/src/defaultPolicy.h"

#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/chronelConstants.h"
#include "scaffin/src/qvtarvo.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinHelpers.h"

#include <algorithm>

namespace scaffin {

namespace {

// An entry with kOrderKey competes with the other such types for resource values, and the smaller
// order wins.
constexpr const char* kOrderKey = "trPolicySelectionOrder";
constexpr const char* kResourcesKey = "resources";
// A missing kNumInstancesKey means one instance; kOnePerSystemKey keeps list values whole instead
// of splitting them per instance.
constexpr const char* kNumInstancesKey = "numInstances";
constexpr const char* kOnePerSystemKey = "oneTrInstPerSystem";
constexpr const char* kAlwaysRefreshKey = "alwaysRefresh";
constexpr const char* kForceDisableKey = "forceDisableConflicting";

Json stringList(const std::vector<std::string>& items) {
  Json list = Json::array();
  for (const std::string& s : items) list.push_back(s);
  return list;
}

// Only a JSON true under `key` counts; a missing key, a non-object entry or any other value reads
// as false.
bool flagIsTrue(const Json& entry, const char* key) {
  return entry.is_object() && entry.contains(key) && entry[key] == Json(true);
}

// Returns a reference, so a missing type or a non-object policy yields a shared static empty
// object rather than a temporary; callers then see no members and fall back to their defaults.
const Json& policyEntry(const Json& policy, const std::string& type) {
  static const Json empty = Json::object();
  if (!policy.is_object() || !policy.contains(type)) return empty;
  return policy[type];
}

// The selection order of a competing type.
Json selectionOrder(const Json& policy, const std::string& type) {
  // A type with no entry or no order gives a null Json.
  return policyEntry(policy, type).value(kOrderKey, Json());
}

// The values of a description's resources: key -> list of values.
Json resourceValues(const InstanceDescription& d) {
  // Reads only the protocolConfig part of trResource and wraps a scalar as a one-element list, so
  // callers can always search a list: {"interface": "eth0"} becomes {"interface": ["eth0"]}. A
  // description without resources gives an empty object.
  Json values = Json::object();
  if (!d.trResource.is_object() || !d.trResource.contains(TR_PROTOCOL_KEY)) return values;
  const Json& pc = d.trResource[TR_PROTOCOL_KEY];
  for (auto it = pc.begin(); it != pc.end(); ++it)
    values[it.key()] = it->is_array() ? *it : Json::array({*it});
  return values;
}

// `held` maps a resource key to the list of values already claimed; a key absent from it holds
// nothing.
bool isHeld(const Json& held, const std::string& key, const Json& value) {
  if (!held.contains(key)) return false;
  const Json& list = held[key];
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// All four fields must match; this keeps the same description from entering the disable list
// twice.
bool sameDescription(const InstanceDescription& a, const InstanceDescription& b) {
  return a.trInstName == b.trInstName && a.trType == b.trType && a.trResource == b.trResource &&
         a.trInstConfig == b.trInstConfig;
}

}  // namespace

// One status path per interface, in input order: "eth0" gives "/var/run/ptp_eth0.status".
std::vector<std::string> getListOfPtpStatusFilenames(const std::vector<std::string>& interfaces) {
  std::vector<std::string> names;
  for (const std::string& i : interfaces) names.push_back(fmt("/var/run/ptp_{0}.status", i));
  return names;
}

// The two per-interface types, IEEE 802.1AS-2011 and IEEE 1588-2008, take numInstances from the
// interface count, and their list values are split per instance; the other three types are one per
// system and get the whole list. With no interfaces, the per-interface types get zero instances.
Json getDefaultPolicy(const std::vector<std::string>& interfaces, bool hwTimestamping,
                      bool ethercatInstalled, const std::string& tarvoLib) {
  const Json numInterfaces = static_cast<std::int64_t>(interfaces.size());
  const Json ifaceList = stringList(interfaces);
  // Stored as the integer 0 or 1, not a boolean; as a scalar it is copied unchanged into every
  // 1588 instance.
  const Json hw = hwTimestamping ? 1 : 0;
  const Json statusFiles = stringList(getListOfPtpStatusFilenames(interfaces));
  // Without EtherCAT installed the library is not asked, and the EtherCAT entry gets an empty
  // interface list.
  const Json ethercat =
      stringList(ethercatInstalled ? getListOfEthercatInterfaces(tarvoLib) : std::vector<std::string>{});
  const Json resources = Json::array({"interface"});

  Json policy = Json::object();
  policy["IEEE 802.1AS-2011"] = {{kOrderKey, 2},
                                 {kResourcesKey, resources},
                                 {kNumInstancesKey, numInterfaces},
                                 {TR_PRIORITY_KEY, qvkzm_unknown},
                                 {TR_PROTOCOL_KEY, {{"interface", ifaceList}}}};
  policy["IEEE 1588-2008"] = {
      {kOrderKey, 3},
      {kResourcesKey, resources},
      {kNumInstancesKey, numInterfaces},
      {TR_PRIORITY_KEY, qvkzm_unknown},
      {TR_PROTOCOL_KEY, {{"interface", ifaceList}, {"hwTimestamping", hw}, {"statusFile", statusFiles}}}};
  // EtherCAT has the smallest order, so it is decided first, and as a force-disabling type it can
  // take interfaces from instances of later types. It starts with priority "unusable"; every other
  // type starts with "unknown".
  policy["EtherCAT"] = {{kOrderKey, 1},
                        {kOnePerSystemKey, true},
                        {kAlwaysRefreshKey, true},
                        {kForceDisableKey, true},
                        {kResourcesKey, resources},
                        {kNumInstancesKey, 1},
                        {TR_PRIORITY_KEY, qvkzm_unusable},
                        {TR_PROTOCOL_KEY, {{"interface", ethercat}}}};
  policy["IEEE 802.1AS-2011 TAB"] = {{kOrderKey, 4},
                                     {kOnePerSystemKey, true},
                                     {kResourcesKey, resources},
                                     {kNumInstancesKey, 1},
                                     {TR_PRIORITY_KEY, qvkzm_unknown},
                                     {TR_PROTOCOL_KEY, {{"interface", ifaceList}}}};
  policy["IEEE 1588-2008 BC"] = {{kOrderKey, 5},
                                 {kOnePerSystemKey, true},
                                 {kResourcesKey, resources},
                                 {kNumInstancesKey, 1},
                                 {TR_PRIORITY_KEY, qvkzm_unknown},
                                 {TR_PROTOCOL_KEY, {{"interface", ifaceList}}}};
  return policy;
}

// Example: for interfaces ["eth0", "eth1"] and type "IEEE 1588-2008", the count is 2 and the
// descriptions are named with suffixes _1 and _2. The second gets interface "eth1" and statusFile
// "/var/run/ptp_eth1.status", both share hwTimestamping, and each trResource holds only the
// interface.
std::vector<InstanceDescription> getListOfInstancesFromPolicy(const Json& policy,
                                                              const std::string& trType) {
  const Json& entry = requireObject(policyEntry(policy, trType), "getListOfInstancesFromPolicy");
  // A missing count means one instance, so a type absent from the policy still yields one
  // description with an empty config and no resources.
  const Json countJson = entry.value(kNumInstancesKey, Json(1));
  if (!countJson.is_number_integer())
    throw Failure("policy error", "getListOfInstancesFromPolicy",
                  "\"numInstances\" of " + trType + " is no integer");
  const std::int64_t count = countJson.get<std::int64_t>();
  const bool onePerSystem = flagIsTrue(entry, kOnePerSystemKey);
  std::vector<InstanceDescription> out;
  // A count of zero or below gives an empty list.
  for (std::int64_t k = 0; k < count; ++k) {
    InstanceDescription d;
    d.trInstName = fmt("{0}_{1}", trType, k + 1);
    d.trType = trType;
    if (!entry.empty()) {
      if (entry.contains(TR_PRIORITY_KEY)) d.trInstConfig[TR_PRIORITY_KEY] = entry[TR_PRIORITY_KEY];
      if (entry.contains(TR_PROTOCOL_KEY)) {
        const Json& pcTemplate = requireObject(entry[TR_PROTOCOL_KEY], "getListOfInstancesFromPolicy");
        Json pc = Json::object();
        for (auto it = pcTemplate.begin(); it != pcTemplate.end(); ++it) {
          // One-per-system types and scalar values go to every instance unchanged. In a
          // per-instance type, a list must have exactly `count` elements, and instance k takes
          // element k. Three interfaces with numInstances 2 therefore throws the size failure.
          if (onePerSystem || !it->is_array()) {
            pc[it.key()] = *it;
          } else if (static_cast<std::int64_t>(it->size()) == count) {
            pc[it.key()] = (*it)[static_cast<std::size_t>(k)];
          } else {
            throw Failure("policy error", "getListOfInstancesFromPolicy",
                          fmt("Expected list of size {}. Check policy JSON", count));
          }
        }
        d.trInstConfig[TR_PROTOCOL_KEY] = pc;
        // Resources are built only when a protocol config exists. Each resource key must name a
        // member of this instance's already-split config; a missing key is a policy error.
        if (entry.contains(kResourcesKey)) {
          Json res = Json::object();
          for (const Json& key : entry[kResourcesKey]) {
            const std::string k2 = key.get<std::string>();
            if (!pc.contains(k2))
              throw Failure("policy error", "getListOfInstancesFromPolicy",
                            "resource \"" + k2 + "\" of " + trType + " has no value");
            res[k2] = pc[k2];
          }
          d.trResource = Json{{TR_PROTOCOL_KEY, res}};
        }
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Types whose entry has alwaysRefresh set to true, in the policy's iteration order; in the default
// policy this is only EtherCAT.
std::vector<std::string> getTrsToAlwaysUpdate(const Json& policy) {
  std::vector<std::string> types;
  for (auto it = policy.begin(); it != policy.end(); ++it)
    if (flagIsTrue(*it, kAlwaysRefreshKey)) types.push_back(it.key());
  return types;
}

// Every type with a selection order competes; in the default policy that is all five types.
std::vector<std::string> getListOfConflictingTrTypes(const Json& policy) {
  std::vector<std::string> types;
  for (auto it = policy.begin(); it != policy.end(); ++it)
    if (it->is_object() && it->contains(kOrderKey)) types.push_back(it.key());
  return types;
}

// The union of all resource keys, in first-seen order and without repeats; an entry without
// resources adds nothing.
std::vector<std::string> getListOfResourceTypes(const Json& policy) {
  std::vector<std::string> keys;
  for (auto it = policy.begin(); it != policy.end(); ++it) {
    if (!it->is_object() || !it->contains(kResourcesKey)) continue;
    for (const Json& k : (*it)[kResourcesKey]) {
      const std::string key = k.get<std::string>();
      if (!contains(keys, key)) keys.push_back(key);
    }
  }
  return keys;
}

// Enumerates the session's hardware resources and keeps the name of each one whose service type is
// a local network interface and whose adapter mode is EtherCAT.
std::vector<std::string> getListOfEthercatInterfaces(const std::string& tarvoLib) {
  printAndSyslog("Using Tarvolis to get a list of EtherCAT interfaces.");
  std::vector<std::string> interfaces;
  try {
    TarvoSession session(tarvoLib);
    {
      TarvoResourceEnum resources = session.find_hardware(kQVTarvoFilterModeMatchValuesAll, nullptr, "qvtarvo");
      std::optional<TarvoResource> current;
      while (auto next = resources.next()) {
        current = std::move(next);  // closes the resource before it
        // std::get throws if a property holds another type. That exception, like any
        // std::exception from the session, is rethrown below as ScaffinError with its message
        // appended.
        if (std::get<long>(current->get_property(kQVTarvoFilterPropertyServiceType)) !=
            kQVTarvoServiceTypeLocalNetInterface)
          continue;
        if (std::get<long>(current->get_property(kQVTarvoResourcePropertyAdapterMode)) !=
            kQVTarvoAdapterModeEtherCat)
          continue;
        interfaces.push_back(std::get<std::string>(current->get_property(kQVTarvoFilterPropertyResourceName)));
      }
      session.close();
    }
  } catch (const std::exception& e) {
    throw ScaffinError(fmt("Unknown error occurred while retrieving Ethercat interfaces. {}", e.what()));
  }
  printAndSyslog(fmt("EtherCAT Interfaces: {}", listForm(interfaces)));
  return interfaces;
}

// Goes through resourceValues, so a scalar resource value matches too: a description with
// interface "eth0" holds "eth0".
bool isResourceValInInstanceDict(const InstanceDescription& description, const std::string& key,
                                 const Json& value) {
  const Json values = resourceValues(description);
  if (!values.contains(key)) return false;
  const Json& list = values[key];
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Each touched key of `into` becomes a list; an existing non-list value there is replaced by an
// empty list first. Example: merging {"interface": ["eth0", "eth1"]} into {"interface": ["eth0"]}
// gives ["eth0", "eth1"].
void mergeResourceMaps(Json& into, const Json& from) {
  for (auto it = from.begin(); it != from.end(); ++it) {
    Json& list = into[it.key()];
    if (!list.is_array()) list = Json::array();
    for (const Json& v : *it)
      if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
  }
}

namespace {

// Decides one description without an existing instance: enabled unless a held
// value stands in the way (see getListOfTrInstancesToUpdate).
void handleNewTrInstance(const InstanceDescription& d, bool forced, const Json& policy, Json& held,
                         const std::vector<InstanceDescription>& existingEnabled,
                         InstancesToUpdate& lists) {
  // `noted` collects existing enabled instances to displace; they are disabled only if this
  // description wins on every held value.
  std::vector<InstanceDescription> noted;
  bool disable = false;
  const Json values = resourceValues(d);
  const Json myOrder = selectionOrder(policy, d.trType);
  for (auto it = values.begin(); it != values.end() && !disable; ++it) {
    for (const Json& v : *it) {
      if (!isHeld(held, it.key(), v)) continue;
      // A type that does not force-disable never displaces anything: any held value disables the
      // new description.
      if (!forced) {
        disable = true;
        break;
      }
      // For a force-disabling type, each existing enabled holder of the value is compared by
      // order. A smaller order than the holder's notes the holder; an equal or larger order
      // disables the new description and drops all notes. Example: new EtherCAT (order 1) on eth0
      // held by an existing 1588 instance (order 3) notes the 1588 instance.
      for (const InstanceDescription& e : existingEnabled) {
        if (!isResourceValInInstanceDict(e, it.key(), v)) continue;
        if (myOrder < selectionOrder(policy, e.trType)) {
          noted.push_back(e);
        } else {
          disable = true;
          noted.clear();
          break;
        }
      }
      if (disable) break;
    }
  }
  if (disable) {
    lists.disable.push_back(d);
    return;
  }
  lists.enable.push_back(d);
  // The winner's values join `held`, so later new descriptions compete against them.
  mergeResourceMaps(held, values);
  for (const InstanceDescription& e : noted) {
    // A displaced instance may already have been noted by an earlier description.
    const bool already = std::any_of(lists.disable.begin(), lists.disable.end(),
                                     [&](const InstanceDescription& x) { return sameDescription(x, e); });
    if (!already) lists.disable.push_back(e);
  }
}

}  // namespace

// Example: newTypes ["EtherCAT"] with 1588 already processed gives toDecide EtherCAT then 1588.
// The existing enabled 1588 instances claim their interfaces in the first pass, and the new
// EtherCAT instance then takes those interfaces over through the force-disable rule.
InstancesToUpdate getListOfTrInstancesToUpdate(const Json& policy,
                                               const std::vector<std::string>& newTypes,
                                               const std::vector<std::string>& processedTypes,
                                               ChronelConfig& config, const Json& installed) {
  InstancesToUpdate lists;
  // With no new types nothing changes, even for processed types.
  if (newTypes.empty()) return lists;
  const std::vector<std::string> competing = getListOfConflictingTrTypes(policy);
  const auto append = [&](std::vector<InstanceDescription>& to, const std::string& type) {
    for (InstanceDescription& d : getListOfInstancesFromPolicy(policy, type)) to.push_back(std::move(d));
  };
  const bool anyNewCompetes =
      std::any_of(newTypes.begin(), newTypes.end(), [&](const std::string& t) { return contains(competing, t); });
  // When no new type competes, every new instance is enabled and no existing instance is touched.
  if (!anyNewCompetes) {
    for (const std::string& t : newTypes) append(lists.enable, t);
    return lists;
  }
  for (const std::string& t : newTypes)
    if (!contains(competing, t)) append(lists.enable, t);

  std::vector<std::string> toDecide;
  for (const std::string& t : competing)
    if (contains(newTypes, t) || contains(processedTypes, t)) toDecide.push_back(t);
  // stable_sort keeps the policy's iteration order among equal orders, so types with smaller
  // orders claim resources first in both passes.
  std::stable_sort(toDecide.begin(), toDecide.end(), [&](const std::string& a, const std::string& b) {
    return selectionOrder(policy, a) < selectionOrder(policy, b);
  });
  std::vector<std::string> forcedTypes;
  for (const std::string& t : toDecide)
    if (flagIsTrue(policyEntry(policy, t), kForceDisableKey)) forcedTypes.push_back(t);

  // Existing instances first: they keep their resources unless an instance of a
  // type earlier in the order already holds one.
  Json held = Json::object();
  std::vector<InstanceDescription> existingEnabled;
  std::vector<std::vector<InstanceDescription>> waiting(toDecide.size());
  for (std::size_t ti = 0; ti < toDecide.size(); ++ti) {
    const std::string& type = toDecide[ti];
    // at() throws when a type to decide has no entry in `installed`, so every decided type must be
    // installed.
    const std::string path = installed.at(type).get<std::string>();
    for (InstanceDescription& d : getListOfInstancesFromPolicy(policy, type)) {
      // An empty id means no model instance matches these resources, so the description waits for
      // the second pass as a new instance.
      const std::string id = getTrInstWithResourceJson(config, path, d.trResource, policy, type);
      if (id.empty()) {
        waiting[ti].push_back(std::move(d));
        continue;
      }
      const Json values = resourceValues(d);
      if (d.trResource.contains(TR_PROTOCOL_KEY)) {
        // The model's resources are updated before the displacement check, so even a displaced
        // instance records them.
        config.updateResources(id, d.trResource);
        bool displaced = false;
        for (auto it = values.begin(); it != values.end() && !displaced; ++it)
          for (const Json& v : *it)
            if (isHeld(held, it.key(), v)) displaced = true;
        if (displaced) {
          // A displaced instance is disabled only if it is enabled now; a disabled one is left as
          // it is.
          if (config.enabledTrInstances.contains(id)) lists.disable.push_back(d);
          continue;
        }
      }
      // Only enabled existing instances claim values; a disabled existing instance neither claims
      // values nor is listed.
      if (config.enabledTrInstances.contains(id)) {
        mergeResourceMaps(held, values);
        existingEnabled.push_back(std::move(d));
      }
    }
  }
  // New instances next, in the same order.
  for (std::size_t ti = 0; ti < toDecide.size(); ++ti) {
    // Forcing is decided per type, so all waiting descriptions of one type share it.
    const bool forced = contains(forcedTypes, toDecide[ti]);
    for (const InstanceDescription& d : waiting[ti])
      handleNewTrInstance(d, forced, policy, held, existingEnabled, lists);
  }
  return lists;
}

}  // namespace scaffin
