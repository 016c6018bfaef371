// The generate command: timekeeper and servo, deleted plug-ins, defaults of
// existing instances, and which new instances are enabled or disabled by the
// policy's order.
#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/defaultPolicy.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinTool.h"
#include "scaffin/tests/testSupport.h"
#include "sim/tarvo/tarvoStandinControl.h"

#include <gtest/gtest.h>

namespace scaffin {
namespace {

using test::ScopedEnv;

// Runs the generate command end to end against a temporary Chronel tree and checks its standard
// output, the KZM json it writes, and the ScaffinError it throws. The Generate fixture builds one
// timekeeper, one servo and a gPTP description in SetUp. run() then follows the program's order:
// it builds the policy, calls generateConfig, validates, and writes. Calling run() several times
// in one test therefore acts like successive program runs over the same file. Tests rewrite that
// file between runs to set up existing instances, and the parameterised cases cover the library
// errors and their status codes.
const char* kAS = "IEEE 802.1AS-2011";

class Generate : public ::testing::Test {
 protected:
  // Every test starts from these three plug-ins. asDesc keeps the path returned for the gPTP
  // description, which tests compare with each instance's "defaults".
  void SetUp() override {
    chronel.addTimekeeper("libtk.so");
    chronel.addServo("libservo.so.1");
    asDesc = chronel.addDescription("tr_gptp.json", kAS, test::gptpPluginPath());
  }

  std::string addEthercat() {
    // Returns the description's path. It must be called before run(), because run() only tells the
    // policy about EtherCAT when this file exists.
    return chronel.addDescription("ethercat.json", "EtherCAT", test::standinPlugin("noexport"));
  }

  // One generate run as the program makes it: policy, command, validation, write.
  // Returns standard output; `ethercatOn` lists the adapters in EtherCAT mode.
  std::string run(const std::vector<std::string>& ifaces, const std::string& ethercatOn = "") {
    // The variable holds the ethercatOn text only for this run and is restored when `resources`
    // goes out of scope. In the tests, entries are separated by ';' and each starts with the
    // adapter name.
    ScopedEnv resources(QVTARVO_STANDIN_RESOURCES, ethercatOn);
    // The policy's EtherCAT flag comes from the description file being present, not from
    // ethercatOn. A run with adapters listed but no description therefore gets no EtherCAT
    // instance.
    bool ethercat = std::filesystem::exists(chronel.trDir() + "/ethercat.json");
    Json policy;
    {
      // Anything printed while building the policy is captured and dropped, so the returned text
      // holds only generate's messages.
      test::Capture quiet;
      policy = getDefaultPolicy(ifaces, true, ethercat, test::tarvoPath());
    }
    test::Capture capture;
    ChronelConfig config;
    generateConfig(config, chronel.dir(), kzm, policy, test::enginePath());
    // Validation and generation run before writeConfigToFile. A throwing step therefore leaves the
    // file as it was, which the error tests check by finding it absent or unchanged.
    config.validateConfig(getListOfResourceTypes(policy));
    config.writeConfigToFile(kzm);
    return capture.out();
  }

  Json file() const { return parseJsonText(test::readFile(kzm)); }

  test::TempDir dir;
  test::ChronelFixture chronel{dir / "Chronel"};
  // Members are built in declaration order, so dir exists before chronel and kzm are made from it.
  std::string kzm = dir / "kzm.json";
  std::string asDesc;
};

// Expected gPTP instance as the test plug-in's defaults produce it. Only the "defaults" path and
// the interface differ between instances.
Json gptpInstance(const std::string& defaults, const Json& iface) {
  return {{"defaults", defaults},
          {"priority", "unknown"},
          {"protocolConfig",
           {{"interface", iface},
            {"neighborPropDelayThreshold", "800"},
            {"logAnnounceInterval", 0},
            {"logSyncInterval", -3},
            {"priority1", 246},
            {"priority2", 247}}}};
}

TEST_F(Generate, FirstRunAddsOneInstancePerInterfaceWithThePluginsDefaults) {
  // Instance names are the type plus "_1", "_2", … in the order of the interface list: eth0 gets
  // _1 and eth1 gets _2.
  EXPECT_EQ(run({"eth0", "eth1"}),
            "Updating the timekeeper library to " + chronel.dir() + "/TimeKeepers/libtk.so\n"
            "Updating the servo library to " + chronel.dir() + "/Servos/libservo.so.1\n"
            "Added new TR instance \"IEEE 802.1AS-2011_1\"\n"
            "Added new TR instance \"IEEE 802.1AS-2011_2\"\n");
  const Json f = file();
  EXPECT_EQ(f["timeReferences"], (Json{{"IEEE 802.1AS-2011_1", gptpInstance(asDesc, "eth0")},
                                       {"IEEE 802.1AS-2011_2", gptpInstance(asDesc, "eth1")}}));
  EXPECT_EQ(f["disabled"], Json::object());
  EXPECT_EQ(f["timeKeeper"], (Json{{"library", chronel.dir() + "/TimeKeepers/libtk.so"}}));

  // A second run with nothing changed says nothing and writes the same text.
  const std::string before = test::readFile(kzm);
  // The second run finds nothing to change, so it prints nothing and writes byte-for-byte the same
  // file.
  EXPECT_EQ(run({"eth0", "eth1"}), "");
  EXPECT_EQ(test::readFile(kzm), before);
}

TEST_F(Generate, EtherCatAndGptpTogetherShareTheInterfacesByOrder) {
  addEthercat();
  // EtherCAT claims eth1, so its instance is added first. gPTP keeps eth0 enabled, and the gPTP
  // instance for eth1 is still created but placed under "disabled".
  EXPECT_EQ(run({"eth0", "eth1"}, "eth1:5:8"),
            "Updating the timekeeper library to " + chronel.dir() + "/TimeKeepers/libtk.so\n"
            "Updating the servo library to " + chronel.dir() + "/Servos/libservo.so.1\n"
            "Added new TR instance \"EtherCAT_1\"\n"
            "Added new TR instance \"IEEE 802.1AS-2011_1\"\n"
            "Added new disabled TR instance \"IEEE 802.1AS-2011_2\"\n");
  const Json f = file();
  // The EtherCAT interface list comes from the adapters named in the environment text, here only
  // eth1.
  EXPECT_EQ(f["timeReferences"]["EtherCAT_1"]["priority"], "unusable");
  EXPECT_EQ(f["timeReferences"]["EtherCAT_1"]["protocolConfig"], (Json{{"interface", {"eth1"}}}));
  EXPECT_TRUE(f["disabled"].contains("IEEE 802.1AS-2011_2"));
}

TEST_F(Generate, EtherCatInstalledLaterTakesItsInterfaceFromGptp) {
  run({"eth0", "eth1"});
  addEthercat();
  // When EtherCAT appears after gPTP instances exist, the existing eth1 instance is moved
  // unchanged into "disabled" rather than deleted.
  EXPECT_EQ(run({"eth0", "eth1"}, "eth1:5:8"),
            "Added new TR instance \"EtherCAT_1\"\nDisabled TR instance \"IEEE 802.1AS-2011_2\"\n");
  Json f = file();
  EXPECT_TRUE(f["timeReferences"].contains("IEEE 802.1AS-2011_1"));
  EXPECT_EQ(f["disabled"]["IEEE 802.1AS-2011_2"], gptpInstance(asDesc, "eth1"));

  // Nothing changed: nothing said, but the EtherCAT list is refreshed.
  EXPECT_EQ(run({"eth0", "eth1"}, "eth1:5:8;eth3:5:8"), "");
  f = file();
  EXPECT_EQ(f["timeReferences"]["EtherCAT_1"]["protocolConfig"]["interface"], Json({"eth1", "eth3"}));

  // EtherCAT moves to eth0: the instance on eth0 goes, the one on eth1 stays off.
  EXPECT_EQ(run({"eth0", "eth1"}, "eth0:5:8"), "Disabled TR instance \"IEEE 802.1AS-2011_1\"\n");
  f = file();
  EXPECT_EQ(f["timeReferences"].size(), 1u);
  EXPECT_TRUE(f["disabled"].contains("IEEE 802.1AS-2011_1"));
  EXPECT_TRUE(f["disabled"].contains("IEEE 802.1AS-2011_2"));
}

TEST_F(Generate, APluginOfAnUnknownTypeGetsOneInstance) {
  chronel.addDescription("standin.json", "Stand-in Type", test::standinPlugin("doc"));
  chronel.addDescription("plain.json", "Plain Type", test::standinPlugin("noexport"));
  // With no interfaces, each plug-in of a type the policy doesn't know still gets exactly one
  // instance. The first gets a protocolConfig from its plug-in, while the plain one's instance has
  // no protocolConfig at all.
  const std::string out = run({});
  EXPECT_NE(out.find("Added new TR instance \"Stand-in Type_1\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Added new TR instance \"Plain Type_1\"\n"), std::string::npos) << out;
  const Json f = file();
  EXPECT_EQ(f["timeReferences"]["Stand-in Type_1"]["protocolConfig"],
            (Json{{"mode", "a"}, {"count", 3}, {"big", "0"}, {"weird", 0.5}}));
  EXPECT_EQ(f["timeReferences"]["Plain Type_1"],
            (Json{{"defaults", chronel.trDir() + "/plain.json"}, {"priority", "unknown"}}));
}

TEST_F(Generate, RemovingADescriptionDeletesEveryInstanceOfIt) {
  addEthercat();
  run({"eth0", "eth1"}, "eth1:5:8");
  // Deleting the description removes both its enabled and its disabled instance. Only EtherCAT_1
  // remains, and "disabled" ends up empty.
  std::filesystem::remove(asDesc);
  const std::string out = run({"eth0", "eth1"}, "eth1:5:8");
  EXPECT_NE(out.find("Deleted TR instance \"IEEE 802.1AS-2011_1\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Deleted TR instance \"IEEE 802.1AS-2011_2\"\n"), std::string::npos) << out;
  const Json f = file();
  EXPECT_EQ(f["timeReferences"].size(), 1u);
  EXPECT_EQ(f["disabled"], Json::object());
}

TEST_F(Generate, AnInstanceNamingItsDescriptionByAnotherPathIsMadeAgain) {
  run({"eth0"});
  const Json original = file();
  // The symlink gives a third path to the same directory. Each form below names the same file, yet
  // an instance holding any of them is deleted and recreated with asDesc as its defaults.
  std::filesystem::create_directory_symlink(chronel.dir(), dir / "ChronelLink");
  const std::vector<std::string> otherForms = {
      chronel.dir() + "//TimeReferences/tr_gptp.json",                                     // doubled "/"
      std::filesystem::relative(asDesc, std::filesystem::current_path()).string(),           // relative
      dir / "ChronelLink/TimeReferences/tr_gptp.json"};                                      // another Chronel path
  for (const std::string& form : otherForms) {
    // This makes sure each form really reaches the file, so a failure points at path matching
    // rather than at a missing file.
    ASSERT_TRUE(std::filesystem::is_regular_file(form)) << form;
    Json f = original;
    f["timeReferences"]["IEEE 802.1AS-2011_1"]["defaults"] = form;
    test::writeFile(kzm, dumpJsonText(f));
    EXPECT_EQ(run({"eth0"}),
              "Deleted TR instance \"IEEE 802.1AS-2011_1\"\nAdded new TR instance \"IEEE 802.1AS-2011_1\"\n")
        << form;
    EXPECT_EQ(file()["timeReferences"]["IEEE 802.1AS-2011_1"]["defaults"], asDesc) << form;
  }
}

TEST_F(Generate, ExistingInstancesGetTheDefaultsTheyLack) {
  run({"eth0"});
  Json f = file();
  // A default missing from an existing instance is filled in, here priority1 back to 246. A value
  // that is present is kept, here priority2 stays 10, and neither change prints anything.
  f["timeReferences"]["IEEE 802.1AS-2011_1"]["protocolConfig"].erase("priority1");
  f["timeReferences"]["IEEE 802.1AS-2011_1"]["protocolConfig"]["priority2"] = 10;
  test::writeFile(kzm, dumpJsonText(f));
  EXPECT_EQ(run({"eth0"}), "");
  const Json pc = file()["timeReferences"]["IEEE 802.1AS-2011_1"]["protocolConfig"];
  EXPECT_EQ(pc["priority1"], 246);
  EXPECT_EQ(pc["priority2"], 10);
}

TEST_F(Generate, AConfiguredTimekeeperStillPresentStays) {
  run({});
  // A second library appearing after one is configured is no error: the configured libtk.so stays.
  // Compare the "two TimeKeepers" case, where nothing is configured yet.
  chronel.addTimekeeper("libtk2.so");
  EXPECT_EQ(run({}), "");
  EXPECT_EQ(file()["timeKeeper"]["library"], chronel.dir() + "/TimeKeepers/libtk.so");
}

TEST_F(Generate, WithoutTimeReferencesTheTimekeeperAndServoAreStillSet) {
  // Without the TimeReferences directory, generate prints a notice instead of failing and writes
  // an empty timeReferences object.
  std::filesystem::remove_all(chronel.trDir());
  EXPECT_EQ(run({"eth0"}),
            "Updating the timekeeper library to " + chronel.dir() + "/TimeKeepers/libtk.so\n"
            "Updating the servo library to " + chronel.dir() + "/Servos/libservo.so.1\n"
            "Could not find TimeReferences directory: " + chronel.trDir() +
                ". No TimeReferences will be added to the configuration.\n");
  EXPECT_EQ(file()["timeReferences"], Json::object());
}

// One library error case: the change made to the SetUp tree, the expected ScaffinError status, and
// its message.
struct LibCase {
  const char* setup;  // what is wrong
  int status;
  const char* message;  // "%d" stands for the Chronel directory
};

class GenerateLibraryErrors : public Generate, public ::testing::WithParamInterface<LibCase> {};

TEST_P(GenerateLibraryErrors, EndWithTheirStatus) {
  const std::string what = GetParam().setup;
  // Exactly one branch matches each case's setup text. The removals leave the directory in place
  // but empty it, while the additions make two candidate libraries.
  if (what == "no TimeKeepers") std::filesystem::remove_all(chronel.dir() + "/TimeKeepers");
  if (what == "no Servos") std::filesystem::remove_all(chronel.dir() + "/Servos");
  if (what == "empty TimeKeepers") std::filesystem::remove(chronel.dir() + "/TimeKeepers/libtk.so");
  if (what == "empty Servos") std::filesystem::remove(chronel.dir() + "/Servos/libservo.so.1");
  if (what == "two TimeKeepers") chronel.addTimekeeper("libtk2.so");
  if (what == "two Servos") chronel.addServo("libservo2.so");
  std::string expected = GetParam().message;
  // Swaps the first "%d" for the Chronel directory. A message without "%d" would make find return
  // npos and replace throw std::out_of_range.
  expected.replace(expected.find("%d"), 2, chronel.dir());
  try {
    run({"eth0"});
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(e.status(), GetParam().status);
    EXPECT_EQ(std::string(e.what()), expected);
  }
  // kzm lives in a fresh temporary directory, so its absence shows that the library check threw
  // before anything was written.
  EXPECT_FALSE(std::filesystem::exists(kzm));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, GenerateLibraryErrors,
    ::testing::Values(LibCase{"no TimeKeepers", 8, "Could not find plugin directory: %d/TimeKeepers"},
                      LibCase{"no Servos", 8, "Could not find plugin directory: %d/Servos"},
                      LibCase{"empty TimeKeepers", 7, "Could not find a Timekeeper plugin lib in %d/TimeKeepers"},
                      LibCase{"empty Servos", 7, "Could not find a Servo plugin lib in %d/Servos"},
                      LibCase{"two TimeKeepers", 15, "Multiple Timekeeper plugin libs found in %d/TimeKeepers"},
                      LibCase{"two Servos", 16, "Multiple Servo plugin libs found in %d/Servos"}));

TEST_F(Generate, TwoInstancesOfAOnePerSystemTypeAreAnError) {
  const std::string ecat = addEthercat();
  run({"eth0"}, "eth1:5:8");
  Json f = file();
  // An extra instance under "disabled" still counts toward the one-per-system limit, so the run
  // ends with status 1.
  f["disabled"]["EtherCAT_2"] = {{"defaults", ecat}, {"priority", "unusable"}};
  test::writeFile(kzm, dumpJsonText(f));
  try {
    run({"eth0"}, "eth1:5:8");
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(e.status(), 1);
    EXPECT_EQ(std::string(e.what()), "2 instances of the EtherCAT time reference were found. Only 1 instance is allowed");
  }
}

TEST_F(Generate, APolicyNameTakenByAnInstanceOfAnotherPluginIsAnError) {
  const std::string plain = chronel.addDescription("plain.json", "Plain Type", test::standinPlugin("noexport"));
  // The file is written before any run. It holds an instance with the policy's gPTP name whose
  // defaults point to the plain description, so the policy's new instance cannot take that name
  // (status 11) and the file stays as written.
  test::writeFile(kzm, dumpJsonText(Json{{"timeReferences", {{"IEEE 802.1AS-2011_1", {{"defaults", plain}}}}},
                                         {"timeKeeper", Json::object()},
                                         {"servo", Json::object()}}));
  const std::string before = test::readFile(kzm);
  try {
    run({"eth0"});
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(e.status(), 11);
    EXPECT_EQ(std::string(e.what()), "TR instance \"IEEE 802.1AS-2011_1\" already exists");
  }
  EXPECT_EQ(test::readFile(kzm), before);
}

}  // namespace
}  // namespace scaffin
