// The default policy and the instance descriptions derived from it.
#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/defaultPolicy.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/tests/testSupport.h"

#include <gtest/gtest.h>

namespace scaffin {
namespace {

// Two interface names, so per-interface types expect two instances and every per-interface list in
// the policy has two entries.
const std::vector<std::string> kTwo = {"eth0", "eth1"};

// Checks the five types the policy holds: each is keyed by its type name, ranked by
// trPolicySelectionOrder 1 to 5, and lists "interface" as its only resource kind; the second
// argument, true here, becomes hwTimestamping 1, and false gives 0.
TEST(DefaultPolicy, HoldsTheFiveTypesWithTheirOrdersAndValues) {
  const Json p = getDefaultPolicy(kTwo, true);
  EXPECT_EQ(p.size(), 5u);
  const std::vector<std::pair<const char*, int>> orders = {{"EtherCAT", 1},
                                                           {"IEEE 802.1AS-2011", 2},
                                                           {"IEEE 1588-2008", 3},
                                                           {"IEEE 802.1AS-2011 TAB", 4},
                                                           {"IEEE 1588-2008 BC", 5}};
  for (const auto& [type, order] : orders) {
    EXPECT_EQ(p[type]["trPolicySelectionOrder"], order) << type;
    EXPECT_EQ(p[type]["resources"], Json::array({"interface"})) << type;
  }
  // numInstances follows the interface count: two names give 2.
  EXPECT_EQ(p["IEEE 802.1AS-2011"]["numInstances"], 2);
  // Per-interface fields are parallel lists: the status file list has one path per interface, in
  // the same order as kTwo.
  EXPECT_EQ(p["IEEE 1588-2008"]["protocolConfig"],
            (Json{{"interface", kTwo},
                  {"hwTimestamping", 1},
                  {"statusFile", {"/var/run/ptp_eth0.status", "/var/run/ptp_eth1.status"}}}));
  // EtherCAT is created with an empty interface list and marked unusable; it is also the only type
  // the policy names for updating on every run.
  EXPECT_EQ(p["EtherCAT"]["protocolConfig"]["interface"], Json::array());
  EXPECT_EQ(p["EtherCAT"]["priority"], "unusable");
  EXPECT_EQ(getDefaultPolicy(kTwo, false)["IEEE 1588-2008"]["protocolConfig"]["hwTimestamping"], 0);
  EXPECT_EQ(getTrsToAlwaysUpdate(p), (std::vector<std::string>{"EtherCAT"}));
  // All five types count as conflicting, and "interface" is the only resource kind found across
  // the policy.
  EXPECT_EQ(getListOfConflictingTrTypes(p).size(), 5u);
  EXPECT_EQ(getListOfResourceTypes(p), (std::vector<std::string>{"interface"}));
}

// Names holding a single quote, a double quote and a backslash must come through as the same
// strings, neither re-escaped nor split.
TEST(DefaultPolicy, InterfaceNamesStayOneNameWhateverTheyHold) {
  const std::vector<std::string> odd = {"it's", "a\"b", "back\\slash"};
  const Json p = getDefaultPolicy(odd, true);
  EXPECT_EQ(p["IEEE 802.1AS-2011"]["protocolConfig"]["interface"], Json(odd));
  // Three names give three instances of the per-interface type.
  EXPECT_EQ(p["IEEE 802.1AS-2011"]["numInstances"], 3);
  const auto d = getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011");
  ASSERT_EQ(d.size(), 3u);
  // The second instance's resource holds the second name exactly as it was given.
  EXPECT_EQ(d[1].trResource, (Json{{"protocolConfig", {{"interface", "a\"b"}}}}));
}

// Per-interface types yield one description per interface, named "<type>_<n>" counting from 1;
// one-per-system types yield a single description holding the whole list; a type absent from the
// policy yields one empty description.
TEST(InstanceDescriptions, OnePerInterfaceOrOnePerSystem) {
  const Json p = getDefaultPolicy(kTwo, true);
  const auto as = getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011");
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(as[0].trInstName, "IEEE 802.1AS-2011_1");
  EXPECT_EQ(as[1].trInstName, "IEEE 802.1AS-2011_2");
  EXPECT_EQ(as[1].trType, "IEEE 802.1AS-2011");
  // The instance config keeps non-resource fields such as priority, while list values in
  // protocolConfig are cut down to this instance's element.
  EXPECT_EQ(as[0].trInstConfig, (Json{{"priority", "unknown"}, {"protocolConfig", {{"interface", "eth0"}}}}));
  // trResource holds only the resource fields, here the single interface of instance 1.
  EXPECT_EQ(as[0].trResource, (Json{{"protocolConfig", {{"interface", "eth0"}}}}));

  const auto ptp = getListOfInstancesFromPolicy(p, "IEEE 1588-2008");
  ASSERT_EQ(ptp.size(), 2u);
  // Every parallel list is indexed the same way, so instance 1 gets eth0 and the first status
  // file, while the scalar hwTimestamping is copied as it is.
  EXPECT_EQ(ptp[0].trInstConfig["protocolConfig"],
            (Json{{"interface", "eth0"}, {"hwTimestamping", 1}, {"statusFile", "/var/run/ptp_eth0.status"}}));

  const auto tab = getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011 TAB");
  ASSERT_EQ(tab.size(), 1u);
  // The TAB type is one per system, so its only instance holds both interfaces as a list.
  EXPECT_EQ(tab[0].trResource, (Json{{"protocolConfig", {{"interface", kTwo}}}}));

  // Other is not in the policy, yet it still gives one description, with empty resource and config
  // objects.
  const auto unknown = getListOfInstancesFromPolicy(p, "Other");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].trInstName, "Other_1");
  EXPECT_EQ(unknown[0].trResource, Json::object());
  EXPECT_EQ(unknown[0].trInstConfig, Json::object());
}

// With an empty interface list the per-interface types produce no description at all, while the
// one-per-system BC type still gives one, holding an empty interface list.
TEST(InstanceDescriptions, WithoutInterfacesOnlyTheOnePerSystemTypesRemain) {
  const Json p = getDefaultPolicy({}, true);
  EXPECT_TRUE(getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011").empty());
  EXPECT_TRUE(getListOfInstancesFromPolicy(p, "IEEE 1588-2008").empty());
  const auto bc = getListOfInstancesFromPolicy(p, "IEEE 1588-2008 BC");
  ASSERT_EQ(bc.size(), 1u);
  EXPECT_EQ(bc[0].trInstConfig["protocolConfig"]["interface"], Json::array());
}

// A list in protocolConfig whose length differs from numInstances, here 3 against 2, stops the
// split with a Failure that names the expected size.
TEST(InstanceDescriptions, AListOfTheWrongLengthEndsTheRun) {
  Json p = getDefaultPolicy(kTwo, true);
  p["IEEE 802.1AS-2011"]["protocolConfig"]["extra"] = Json::array({1, 2, 3});
  try {
    getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011");
    FAIL();
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), "Expected list of size 2. Check policy JSON");
  }
}

// Merging appends only the values not already held: eth0 stays once, eth1 is added, and a new key
// such as other is copied in whole.
TEST(ResourceMaps, MergeWithoutRepeats) {
  Json held = {{"interface", {"eth0"}}};
  mergeResourceMaps(held, Json{{"interface", {"eth0", "eth1"}}, {"other", {1}}});
  EXPECT_EQ(held, (Json{{"interface", {"eth0", "eth1"}}, {"other", {1}}}));
  InstanceDescription d;
  d.trResource = {{"protocolConfig", {{"interface", {"eth1", "eth2"}}}}};
  // The lookup accepts the resource value as a list and matches any of its elements,
  EXPECT_TRUE(isResourceValInInstanceDict(d, "interface", "eth2"));
  EXPECT_FALSE(isResourceValInInstanceDict(d, "interface", "eth0"));
  // or as a single value, which is matched by equality.
  d.trResource = {{"protocolConfig", {{"interface", "eth0"}}}};
  EXPECT_TRUE(isResourceValInInstanceDict(d, "interface", "eth0"));
}


// The competition between types when new plug-ins appear, with policies made for
// each rule: existing enabled instances hold their interfaces first; a forced new
// type displaces existing holders of a higher order only.
class Competition : public ::testing::Test {
 protected:
  // A type in the policy and installed, on `interfaces`; `order` 0 means it does
  // not compete.
  void addType(const std::string& type, int order, const Json& interfaces, bool forced = false) {
    // Each type is one per system, so it gives exactly one instance, "<type>_1", holding every
    // interface passed, whether that is one string or a list.
    Json entry = {{"resources", {"interface"}}, {"oneTrInstPerSystem", true},
                  {"protocolConfig", {{"interface", interfaces}}}};
    // A non-competing type is expressed by leaving the order key out, not by writing 0.
    if (order != 0) entry["trPolicySelectionOrder"] = order;
    if (forced) entry["forceDisableConflicting"] = true;
    policy[type] = entry;
    // The installed map ties the type to a written description file; addInstance points existing
    // instances at that file through their defaults entry.
    installed[type] = chronel.addDescription(type + ".json", type, lib);
  }
  // An existing instance "<type>_1" of the type on `interfaces`.
  void addInstance(const std::string& type, const Json& interfaces, bool enabled = true) {
    (enabled ? config.enabledTrInstances : config.disabledTrInstances)[type + "_1"] = {
        {"defaults", installed[type]}, {"protocolConfig", {{"interface", interfaces}}}};
  }
  // Collects the instance names in list order, so tests can compare the decision lists as plain
  // string vectors.
  static std::vector<std::string> names(const std::vector<InstanceDescription>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.trInstName);
    return out;
  }

  // Declared first because chronel and lib are built from its path, and members initialize in
  // declaration order.
  test::TempDir dir;
  test::ChronelFixture chronel{dir / "Chronel"};
  std::string lib = dir / "libtr.so";
  // policy and installed start as empty objects and are filled by addType, which also writes the
  // description files under chronel's directory.
  Json policy = Json::object();
  Json installed = Json::object();
  // Holds the enabled and disabled existing instances that addInstance registers; the decision
  // reads this config and may refresh it.
  ChronelConfig config;
  // lib must exist as a file before any test names it in a description; its contents are never
  // read here.
  void SetUp() override { test::writeFile(lib, ""); }
};

using V = std::vector<std::string>;

TEST_F(Competition, AForcedTypeDisplacesOnlyHoldersOfAHigherOrder) {
  addType("Low", 1, "e1");
  addType("High", 3, "e2");
  addType("Force", 2, {"e2", "e1"}, true);
  addInstance("Low", "e1");
  addInstance("High", "e2");
  // e2 is held by High (order 3, noted), e1 by Low (order 1, which wins): Force
  // is disabled and the note on High is dropped.
  const InstancesToUpdate lists = getListOfTrInstancesToUpdate(policy, {"Force"}, {"Low", "High"}, config, installed);
  EXPECT_EQ(names(lists.enable), V{});
  // Only Force_1 is disabled: Low_1 keeps e1, and High_1 is not disabled because Force does not
  // win.
  EXPECT_EQ(names(lists.disable), V{"Force_1"});
}

// A forced type beats an existing holder of higher order: Force at 2 takes e1 from High at 3,
// which is then disabled.
TEST_F(Competition, AForcedTypeOfLowerOrderTakesTheInterfaceOfAnExistingInstance) {
  addType("High", 3, "e1");
  addType("Force", 2, "e1", true);
  addInstance("High", "e1");
  const InstancesToUpdate lists = getListOfTrInstancesToUpdate(policy, {"Force"}, {"High"}, config, installed);
  EXPECT_EQ(names(lists.enable), V{"Force_1"});
  EXPECT_EQ(names(lists.disable), V{"High_1"});
}

// With no existing instances nothing holds e1 before the decision, so the forced Force is enabled
// alongside First, even though First's order of 1 is lower.
TEST_F(Competition, AValueHeldOnlyByANewInstanceDoesNotStopAForcedType) {
  addType("First", 1, "e1");
  addType("Force", 2, "e1", true);
  const InstancesToUpdate lists = getListOfTrInstancesToUpdate(policy, {"Force", "First"}, {}, config, installed);
  // The enable list comes out as First_1, Force_1 even though the new types were passed as Force,
  // First.
  EXPECT_EQ(names(lists.enable), (V{"First_1", "Force_1"}));
  EXPECT_EQ(names(lists.disable), V{});
}

TEST_F(Competition, AnUnforcedNewTypeYieldsToAnyHolder) {
  addType("Early", 1, "e1");
  addType("Late", 2, "e1");
  addType("Free", 0, "e1");  // does not compete
  addInstance("Late", "e1");
  // Late's existing instance holds e1 first (existing instances are decided before
  // new ones), so the new Early instance is disabled despite its lower order.
  const InstancesToUpdate lists = getListOfTrInstancesToUpdate(policy, {"Early", "Free"}, {"Late"}, config, installed);
  // Free has no order, so it is enabled even though e1 is held.
  EXPECT_EQ(names(lists.enable), V{"Free_1"});
  EXPECT_EQ(names(lists.disable), V{"Early_1"});
}

// B's policy covers e1 and e2, so its existing instance is refreshed to both and then loses e1 to
// A's lower order.
TEST_F(Competition, ADisplacedExistingInstanceIsDisabledUnlessItIsAlready) {
  addType("A", 1, "e1");
  addType("B", 2, {"e1", "e2"});
  addType("New", 3, "e3");
  addInstance("A", "e1");
  addInstance("B", "e2");  // refreshed to [e1, e2], then displaced by A's e1
  InstancesToUpdate lists = getListOfTrInstancesToUpdate(policy, {"New"}, {"A", "B"}, config, installed);
  EXPECT_EQ(names(lists.enable), V{"New_1"});
  EXPECT_EQ(names(lists.disable), V{"B_1"});
  // The refresh is written into config, not only used for the decision.
  EXPECT_EQ(config.getTrInstanceJson("B_1")["protocolConfig"]["interface"], Json({"e1", "e2"}));

  // Once B_1 is already disabled, the same decision no longer lists it.
  config.disableTrInstance("B_1");
  lists = getListOfTrInstancesToUpdate(policy, {"New"}, {"A", "B"}, config, installed);
  EXPECT_EQ(names(lists.disable), V{});
}

// Neither Free, which has no order, nor Other, which is absent from the policy, competes, so both
// are enabled without displacing A.
TEST_F(Competition, WithoutACompetingNewTypeEveryDescriptionIsEnabled) {
  addType("A", 1, "e1");
  addType("Free", 0, "e1");
  addInstance("A", "e1");
  const InstancesToUpdate lists = getListOfTrInstancesToUpdate(policy, {"Free", "Other"}, {"A"}, config, installed);
  EXPECT_EQ(names(lists.enable), (V{"Free_1", "Other_1"}));
  EXPECT_EQ(names(lists.disable), V{});
  // With no new types there is nothing to enable.
  EXPECT_TRUE(getListOfTrInstancesToUpdate(policy, {}, {"A"}, config, installed).enable.empty());
}

}  // namespace
}  // namespace scaffin
