// The instance commands on a loaded model: their output lines, results and errors.
#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinTool.h"
#include "scaffin/tests/testSupport.h"

#include <gtest/gtest.h>

namespace scaffin {
namespace {

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    gptp = chronel.addDescription("tr_gptp.json", "IEEE 802.1AS-2011", test::gptpPluginPath());
    plain = chronel.addDescription("plain.json", "Plain", test::standinPlugin("noexport"));
    // AS_1 starts with priority1 246; the set test expects this value to survive a rejected set,
    // and the remove test expects it back after an override is removed.
    config.enabledTrInstances["AS_1"] = {
        {"defaults", gptp}, {"priority", "unknown"}, {"protocolConfig", {{"interface", "eth0"}, {"priority1", 246}}}};
    config.disabledTrInstances["AS_2"] = {{"defaults", gptp}, {"priority", 3}, {"protocolConfig", {{"interface", "eth1"}}}};
    config.enabledTrInstances["Plain_1"] = {{"defaults", plain}, {"protocolConfig", Json::object()}};
    // Bare lacks "defaults" and "protocolConfig", so set reports status 6 for it, while get and
    // remove report status 10.
    config.enabledTrInstances["Bare"] = {{"priority", "unknown"}};
  }

  // Runs f and turns a thrown ScaffinError into its status and message; {0, ""} means none was
  // thrown, and any other exception, such as Failure, passes straight through.
  template <typename F>
  std::pair<int, std::string> errorOf(F f) {
    try {
      f();
    } catch (const ScaffinError& e) {
      return {e.status(), e.what()};
    }
    return {0, ""};
  }

  // Members are built in declaration order, so dir exists before chronel is placed in its
  // "Chronel" subdirectory.
  test::TempDir dir;
  test::ChronelFixture chronel{dir / "Chronel"};
  std::string gptp, plain;
  ChronelConfig config;
  std::string engine = test::enginePath();
};

TEST_F(Commands, ListWritesBothLines) {
  {
    test::Capture capture;
    cmdListTrInstances(config);
    // Names come out in insertion order (AS_1, Plain_1, Bare), not sorted, which would put Bare
    // second.
    EXPECT_EQ(capture.out(),
              "Enabled TR instances: [ \"AS_1\", \"Plain_1\", \"Bare\" ]\nDisabled TR instances: [ \"AS_2\" ]\n");
    EXPECT_TRUE(capture.syslog().empty());
  }
  test::Capture capture;
  // An empty config prints "None" for each list instead of an empty bracket pair.
  cmdListTrInstances(ChronelConfig());
  EXPECT_EQ(capture.out(), "Enabled TR instances: None\nDisabled TR instances: None\n");
}

TEST_F(Commands, EnableAndDisableAnnounceThenMoveEachId) {
  test::Capture capture;
  cmdEnableTrInstance(config, {"AS_2", "AS_1"});
  // The whole id list is announced in the given order before any id is moved.
  EXPECT_EQ(capture.out(), "Enabling TR instance(s): ['AS_2', 'AS_1']\n");
  EXPECT_TRUE(config.enabledTrInstances.contains("AS_2"));
  EXPECT_EQ(errorOf([&] { cmdDisableTrInstance(config, {"AS_1", "Nope"}); }),
            std::make_pair(12, std::string("TR instance \"Nope\" not found")));
  // The disable announcement is printed even though "Nope" then fails with status 12.
  EXPECT_EQ(capture.out(), "Enabling TR instance(s): ['AS_2', 'AS_1']\nDisabling TR instance(s): ['AS_1', 'Nope']\n");
}

TEST_F(Commands, SetChecksEveryValueAgainstThePluginsDocument) {
  test::Capture capture;
  // The 300 is not rejected here because the later priority1 250 replaces it before checking: 250
  // and -4 are stored, while priority1 300 on its own fails with status 3 below.
  cmdSetTrProtocolConfig(config, "AS_2", {"priority1", "300", "logSyncInterval", "-4", "priority1", "250"}, engine);
  EXPECT_EQ(config.getTrInstanceJson("AS_2")["protocolConfig"],
            (Json{{"interface", "eth1"}, {"priority1", 250}, {"logSyncInterval", -4}}));
  // A successful set prints nothing.
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(errorOf([&] { cmdSetTrProtocolConfig(config, "AS_1", {"priority1", "300"}, engine); }),
            std::make_pair(3, std::string("Configuration priority1 : 300 is not in range[0, 254]")));
  // The rejected set leaves the stored 246 as it was.
  EXPECT_EQ(config.getTrInstanceJson("AS_1")["protocolConfig"]["priority1"], 246);
  // An instance whose plug-in gives no validation data cannot be set at all: status 14.
  EXPECT_EQ(errorOf([&] { cmdSetTrProtocolConfig(config, "Plain_1", {"a", "1"}, engine); }),
            std::make_pair(14, std::string("TR instance \"Plain_1\" does not provide any parameter validation data")));
  EXPECT_EQ(errorOf([&] { cmdSetTrProtocolConfig(config, "Bare", {"a", "1"}, engine); }),
            std::make_pair(6, std::string("Missing key \"defaults\" encountered in json for TR instance Bare")));
  EXPECT_EQ(errorOf([&] { cmdSetTrProtocolConfig(config, "Nope", {"a", "1"}, engine); }).first, 12);
  // A description that is gone is an unexpected failure.
  config.enabledTrInstances["Gone"] = {{"defaults", dir / "gone.json"}};
  // A description file that does not exist raises Failure rather than a ScaffinError, so errorOf
  // would not catch it.
  EXPECT_THROW(cmdSetTrProtocolConfig(config, "Gone", {"a", "1"}, engine), Failure);
}

TEST_F(Commands, GetShowsTheValueAsJsonText) {
  // A string comes back quoted as JSON text; an empty key returns the whole protocol config,
  // indented by three spaces.
  EXPECT_EQ(cmdGetTrProtocolConfig(config, "AS_1", "interface"), "\"eth0\"");
  EXPECT_EQ(cmdGetTrProtocolConfig(config, "AS_2", ""), "{\n   \"interface\": \"eth1\"\n}");
  EXPECT_EQ(errorOf([&] { cmdGetTrProtocolConfig(config, "AS_1", "nope"); }),
            std::make_pair(9, std::string("TR instance \"AS_1\" does not have a \"nope\" key in its protocol config")));
  EXPECT_EQ(errorOf([&] { cmdGetTrProtocolConfig(config, "Bare", ""); }),
            std::make_pair(10, std::string("TR instance \"Bare\" does not have any protocol config")));
}

TEST_F(Commands, RemoveAnnouncesAndResetsOrDeletes) {
  config.enabledTrInstances["AS_1"]["protocolConfig"]["staticPortState"] = "master";
  config.enabledTrInstances["AS_1"]["protocolConfig"]["priority1"] = 12;
  test::Capture capture;
  // The names are announced space-separated in the given order before any is removed.
  cmdRemoveTrProtocolConfig(config, "AS_1", {"priority1", "staticPortState"}, engine);
  EXPECT_EQ(capture.out(), "Removing TR protocol config options of instance \"AS_1\": priority1 staticPortState\n");
  // priority1 goes back to 246 and staticPortState is deleted, leaving only the interface and
  // priority1.
  EXPECT_EQ(config.getTrInstanceJson("AS_1")["protocolConfig"], (Json{{"interface", "eth0"}, {"priority1", 246}}));
  // A name that is not in the protocol config fails with status 3.
  EXPECT_EQ(errorOf([&] { cmdRemoveTrProtocolConfig(config, "AS_1", {"logSyncInterval"}, engine); }),
            std::make_pair(3, std::string("logSyncInterval not present in protocol config.")));
  EXPECT_EQ(errorOf([&] { cmdRemoveTrProtocolConfig(config, "Bare", {"x"}, engine); }),
            std::make_pair(10, std::string("Instance \"Bare\" does not have a protocol config.")));
  // A disabled instance works alike.
  cmdRemoveTrProtocolConfig(config, "AS_2", {"interface"}, engine);
  // Removing the disabled instance's only entry leaves an empty object, not a missing key.
  EXPECT_EQ(config.disabledTrInstances["AS_2"]["protocolConfig"], Json::object());
  // No document: every name is deleted.
  config.enabledTrInstances["Plain_1"]["protocolConfig"]["x"] = 1;
  cmdRemoveTrProtocolConfig(config, "Plain_1", {"x"}, engine);
  EXPECT_EQ(config.getTrInstanceJson("Plain_1")["protocolConfig"], Json::object());
}

// One input text for the selection priority; stored is the JSON text expected after success, or
// nullptr when status 3 with message is expected instead.
struct PriorityCase {
  const char* text;
  const char* stored;  // JSON text, or nullptr
  const char* message;
};

class SetPriority : public Commands, public ::testing::WithParamInterface<PriorityCase> {};

// -2 and -1 become the words "unusable" and "unknown", and 0 to 255 are stored as numbers, with
// surrounding spaces allowed (" 255 " gives 255). Integers outside [-2, 255], even one too large
// for 64 bits, are out of range rather than invalid.
TEST_P(SetPriority, StoresWordsForMinusTwoAndMinusOneAndNumbersOtherwise) {
  const PriorityCase& c = GetParam();
  const auto [status, message] = errorOf([&] { cmdSetTrSelectionPriority(config, "AS_2", c.text); });
  if (c.stored != nullptr) {
    EXPECT_EQ(status, 0) << message;
    // Comparing the dumped text tells a stored word such as "\"unknown\"" apart from a number.
    EXPECT_EQ(dumpJsonText(config.getTrInstanceJson("AS_2")["priority"]), c.stored);
  } else {
    EXPECT_EQ(status, 3);
    EXPECT_EQ(message, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SetPriority,
    ::testing::Values(PriorityCase{"-2", "\"unusable\"", nullptr}, PriorityCase{"-1", "\"unknown\"", nullptr},
                      PriorityCase{"0", "0", nullptr}, PriorityCase{" 255 ", "255", nullptr},
                      PriorityCase{"256", nullptr, "TR Selection Priority 256 is not in range[-2, 255]"},
                      PriorityCase{"-3", nullptr, "TR Selection Priority -3 is not in range[-2, 255]"},
                      PriorityCase{"99999999999999999999", nullptr,
                                   "TR Selection Priority 99999999999999999999 is not in range[-2, 255]"},
                      PriorityCase{"1.5", nullptr, "TR Selection Priority 1.5 is not valid number"},
                      PriorityCase{"high", nullptr, "TR Selection Priority high is not valid number"}));

TEST_F(Commands, PriorityOfAMissingInstanceIsNotFoundBeforeTheValueIsLookedAt) {
  // Status 12 rather than 3: the instance is looked up before the text "bad" is parsed.
  EXPECT_EQ(errorOf([&] { cmdSetTrSelectionPriority(config, "Nope", "bad"); }).first, 12);
}

TEST(ChronelDirectory, IsMadeAbsoluteAndNormalised) {
  const std::string cwd = std::filesystem::current_path().string();
  // A trailing slash is dropped; below, "." and ".." are resolved and repeated slashes collapsed,
  // so "/a//b/./c/../d///" becomes "/a/b/d".
  EXPECT_EQ(absoluteChronelDir("/usr/local/hasket/share/Chronel/"), "/usr/local/hasket/share/Chronel");
  EXPECT_EQ(absoluteChronelDir("/a//b/./c/../d///"), "/a/b/d");
  // A lone "/" yields the working directory, not the root.
  EXPECT_EQ(absoluteChronelDir("/"), cwd);
  // A relative path is joined to the working directory; when that is "/" the result is "/rel", not
  // "//rel".
  EXPECT_EQ(absoluteChronelDir("rel/x/.."), cwd == "/" ? "/rel" : cwd + "/rel");
  // A leading double slash is kept as it stands.
  EXPECT_EQ(absoluteChronelDir("//net/x"), "//net/x");
}

}  // namespace
}  // namespace scaffin
