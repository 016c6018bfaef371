// The default policy and the instance descriptions derived from it.
#include "scaffin/src/defaultPolicy.h"
#include "scaffin/src/scaffinExceptions.h"

#include <gtest/gtest.h>

namespace scaffin {
namespace {

const std::vector<std::string> kTwo = {"eth0", "eth1"};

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
  EXPECT_EQ(p["IEEE 802.1AS-2011"]["numInstances"], 2);
  EXPECT_EQ(p["IEEE 1588-2008"]["protocolConfig"],
            (Json{{"interface", kTwo},
                  {"hwTimestamping", 1},
                  {"statusFile", {"/var/run/ptp_eth0.status", "/var/run/ptp_eth1.status"}}}));
  EXPECT_EQ(p["EtherCAT"]["protocolConfig"]["interface"], Json::array());
  EXPECT_EQ(p["EtherCAT"]["priority"], "unusable");
  EXPECT_EQ(getDefaultPolicy(kTwo, false)["IEEE 1588-2008"]["protocolConfig"]["hwTimestamping"], 0);
  EXPECT_EQ(getTrsToAlwaysUpdate(p), (std::vector<std::string>{"EtherCAT"}));
  EXPECT_EQ(getListOfConflictingTrTypes(p).size(), 5u);
  EXPECT_EQ(getListOfResourceTypes(p), (std::vector<std::string>{"interface"}));
}

TEST(DefaultPolicy, InterfaceNamesStayOneNameWhateverTheyHold) {
  const std::vector<std::string> odd = {"it's", "a\"b", "back\\slash"};
  const Json p = getDefaultPolicy(odd, true);
  EXPECT_EQ(p["IEEE 802.1AS-2011"]["protocolConfig"]["interface"], Json(odd));
  EXPECT_EQ(p["IEEE 802.1AS-2011"]["numInstances"], 3);
  const auto d = getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1].trResource, (Json{{"protocolConfig", {{"interface", "a\"b"}}}}));
}

TEST(InstanceDescriptions, OnePerInterfaceOrOnePerSystem) {
  const Json p = getDefaultPolicy(kTwo, true);
  const auto as = getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011");
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(as[0].trInstName, "IEEE 802.1AS-2011_1");
  EXPECT_EQ(as[1].trInstName, "IEEE 802.1AS-2011_2");
  EXPECT_EQ(as[1].trType, "IEEE 802.1AS-2011");
  EXPECT_EQ(as[0].trInstConfig, (Json{{"priority", "unknown"}, {"protocolConfig", {{"interface", "eth0"}}}}));
  EXPECT_EQ(as[0].trResource, (Json{{"protocolConfig", {{"interface", "eth0"}}}}));

  const auto ptp = getListOfInstancesFromPolicy(p, "IEEE 1588-2008");
  ASSERT_EQ(ptp.size(), 2u);
  EXPECT_EQ(ptp[0].trInstConfig["protocolConfig"],
            (Json{{"interface", "eth0"}, {"hwTimestamping", 1}, {"statusFile", "/var/run/ptp_eth0.status"}}));

  const auto tab = getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011 TAB");
  ASSERT_EQ(tab.size(), 1u);
  EXPECT_EQ(tab[0].trResource, (Json{{"protocolConfig", {{"interface", kTwo}}}}));

  const auto unknown = getListOfInstancesFromPolicy(p, "Other");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].trInstName, "Other_1");
  EXPECT_EQ(unknown[0].trResource, Json::object());
  EXPECT_EQ(unknown[0].trInstConfig, Json::object());
}

TEST(InstanceDescriptions, WithoutInterfacesOnlyTheOnePerSystemTypesRemain) {
  const Json p = getDefaultPolicy({}, true);
  EXPECT_TRUE(getListOfInstancesFromPolicy(p, "IEEE 802.1AS-2011").empty());
  EXPECT_TRUE(getListOfInstancesFromPolicy(p, "IEEE 1588-2008").empty());
  const auto bc = getListOfInstancesFromPolicy(p, "IEEE 1588-2008 BC");
  ASSERT_EQ(bc.size(), 1u);
  EXPECT_EQ(bc[0].trInstConfig["protocolConfig"]["interface"], Json::array());
}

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

TEST(ResourceMaps, MergeWithoutRepeats) {
  Json held = {{"interface", {"eth0"}}};
  mergeResourceMaps(held, Json{{"interface", {"eth0", "eth1"}}, {"other", {1}}});
  EXPECT_EQ(held, (Json{{"interface", {"eth0", "eth1"}}, {"other", {1}}}));
  InstanceDescription d;
  d.trResource = {{"protocolConfig", {{"interface", {"eth1", "eth2"}}}}};
  EXPECT_TRUE(isResourceValInInstanceDict(d, "interface", "eth2"));
  EXPECT_FALSE(isResourceValInInstanceDict(d, "interface", "eth0"));
  d.trResource = {{"protocolConfig", {{"interface", "eth0"}}}};
  EXPECT_TRUE(isResourceValInInstanceDict(d, "interface", "eth0"));
}

}  // namespace
}  // namespace scaffin
