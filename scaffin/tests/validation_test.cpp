// Protocol-option validation: the plug-in query (real 802.1AS plug-in and the
// stand-in plug-ins), value checks, setting and resetting options.
#include "scaffin/src/paramValidation.h"
#include "scaffin/src/qverr.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/tests/testSupport.h"

#include <gtest/gtest.h>

namespace scaffin {
namespace {

using test::standinPlugin;

// The real 802.1AS plug-in is queried once, on first use, and every test shares that document
// through a function-local static. If the query throws, the static stays uninitialized and the
// next call queries again.
const Json& gptpDocument() {
  static const Json doc = getParamValidationData("IEEE 802.1AS-2011", test::gptpPluginPath(), test::enginePath());
  return doc;
}

Json standinDocument() { return getParamValidationData("Standin", standinPlugin("doc"), test::enginePath()); }

// One row of the parameterized test: the option, the text as typed, and then either the JSON text
// that must be stored or nullptr. With nullptr the update must throw with this status and message;
// rows that store a value carry 0 and "", which are never checked.
struct SetCase {
  const char* option;
  const char* text;
  const char* stored;  // JSON text of the stored value, or nullptr
  int status;          // when not stored
  const char* message;
};

class SetGptpOption : public ::testing::TestWithParam<SetCase> {};

// Each row starts from an empty protocol config, so the result holds only its one option. The two
// assertions turn a wrong outcome (a throw where a value was due, or a value where a throw was
// due) into a failure that shows what happened.
TEST_P(SetGptpOption, StoresTheConvertedValueOrExplains) {
  const SetCase& c = GetParam();
  try {
    const Json pc = updateProtocolConfig(gptpDocument(), Json::object(), {{c.option, c.text}});
    ASSERT_NE(c.stored, nullptr) << "stored " << dumpJsonText(pc, -1);
    EXPECT_EQ(dumpJsonText(pc.at(c.option), -1), c.stored);
  } catch (const ScaffinError& e) {
    ASSERT_EQ(c.stored, nullptr) << e.what();
    EXPECT_EQ(e.status(), c.status);
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

// The rows show the int rules: surrounding spaces, leading zeros and a plus sign are accepted, and
// range messages show the converted number, so " 0300 " is reported as 300. Hex, fractions and
// empty text are no int, while an over-long digit string counts as out of range. int64 values are
// stored as strings exactly as typed, spaces kept. bool takes TRUE in any case but not 1. An
// unknown option gives status 14 instead of 3.
INSTANTIATE_TEST_SUITE_P(
    Gptp, SetGptpOption,
    ::testing::Values(
        SetCase{"priority1", "250", "250", 0, ""},
        SetCase{"priority1", "300", nullptr, 3, "Configuration priority1 : 300 is not in range[0, 254]"},
        SetCase{"priority2", " 0300 ", nullptr, 3, "Configuration priority2 : 300 is not in range[0, 255]"},
        SetCase{"priority2", "+255", "255", 0, ""},
        SetCase{"logSyncInterval", "-3", "-3", 0, ""},
        SetCase{"logSyncInterval", "-4", "-4", 0, ""},
        SetCase{"logSyncInterval", "0x10", nullptr, 3, "Configuration logSyncInterval : 0x10 is not valid int"},
        SetCase{"logSyncInterval", "1.5", nullptr, 3, "Configuration logSyncInterval : 1.5 is not valid int"},
        SetCase{"logSyncInterval", "", nullptr, 3, "Configuration logSyncInterval : " " is not valid int"},
        SetCase{"logSyncInterval", "99999999999999999999999", nullptr, 3,
                "Configuration logSyncInterval : 99999999999999999999999 is not in range[-128, 127]"},
        SetCase{"neighborPropDelayThreshold", "1000", "\"1000\"", 0, ""},
        SetCase{"neighborPropDelayThreshold", " 1000", "\" 1000\"", 0, ""},
        SetCase{"neighborPropDelayThreshold", "-1", nullptr, 3,
                "Configuration neighborPropDelayThreshold : -1 is not in range[0, 9223372036854775807]"},
        SetCase{"neighborPropDelayThreshold", "9223372036854775808", nullptr, 3,
                "Configuration neighborPropDelayThreshold : 9223372036854775808 is not in range[0, "
                "9223372036854775807]"},
        SetCase{"neighborPropDelayThreshold", "9223372036854775807", "\"9223372036854775807\"", 0, ""},
        SetCase{"neighborPropDelayThreshold", "1e3", nullptr, 3,
                "Configuration neighborPropDelayThreshold : 1e3 is not valid int64"},
        SetCase{"staticPortState", "master", "\"master\"", 0, ""},
        SetCase{"staticPortState", "foo", nullptr, 3,
                "Configuration staticPortState : foo is not in range. Supported values: ['off', 'master', 'slave']"},
        SetCase{"automotiveProfileEnabled", "TRUE", "true", 0, ""},
        SetCase{"automotiveProfileEnabled", "false", "false", 0, ""},
        SetCase{"automotiveProfileEnabled", "1", nullptr, 3,
                "Configuration automotiveProfileEnabled : 1 is not valid bool"},
        SetCase{"nope", "1", nullptr, 14, "Configuration value nope is not settable"}));

// The document has twelve options, but only five appear in the default config. The int64 default
// is the string "800", while the int defaults are numbers.
TEST(GptpDocument, GivesTheFiveVisibleDefaults) {
  EXPECT_EQ(gptpDocument().size(), 12u);
  EXPECT_EQ(getDefaultProtocolConfig(gptpDocument()),
            (Json{{"neighborPropDelayThreshold", "800"},
                  {"logAnnounceInterval", 0},
                  {"logSyncInterval", -3},
                  {"priority1", 246},
                  {"priority2", 247}}));
}

// priority1 has a default, so removing it resets it to 246, and naming it twice does no harm.
// staticPortState and interface have no default and are dropped. A second removal of a defaultless
// option fails with status 3, because the first removal already took it out. With an empty
// document every named option is simply deleted.
TEST(GptpDocument, RemovingResetsVisibleOptionsAndDeletesHiddenOnes) {
  Json pc = {{"priority1", 10}, {"staticPortState", "master"}, {"interface", "eth0"}};
  pc = deleteProtocolConfigOptions(gptpDocument(), pc, {"priority1", "staticPortState", "priority1", "interface"});
  EXPECT_EQ(pc, (Json{{"priority1", 246}}));
  pc["staticPortState"] = "slave";
  try {
    deleteProtocolConfigOptions(gptpDocument(), pc, {"staticPortState", "staticPortState"});
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(e.status(), 3);
    EXPECT_EQ(std::string(e.what()), "staticPortState not present in protocol config.");
  }
  EXPECT_EQ(deleteProtocolConfigOptions(Json::object(), Json{{"x", 1}}, {"x"}), Json::object());
}

TEST(StandinDocument, OtherDataTypesAndIncompleteRangesAreRefused) {
  const Json doc = standinDocument();
  EXPECT_EQ(getDefaultProtocolConfig(doc), (Json{{"mode", "a"}, {"count", 3}, {"big", "0"}, {"weird", 0.5}}));
  try {
    updateProtocolConfig(doc, Json::object(), {{"weird", "1"}});
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(std::string(e.what()), "Configuration weird : 1 does not have valid data type");
    EXPECT_EQ(e.status(), 3);
  }
  EXPECT_THROW(updateProtocolConfig(doc, Json::object(), {{"noRange", "1"}}), Failure);
  EXPECT_EQ(updateProtocolConfig(doc, Json::object(), {{"big", "99999999999999999999"}, {"secret", "anything"}}),
            (Json{{"big", "99999999999999999999"}, {"secret", "anything"}}));
  try {
    updateProtocolConfig(doc, Json::object(), {{"big", "100000000000000000000"}});
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Configuration big : 100000000000000000000 is not in range[-5, 99999999999999999999]");
  }
}

// "int" ranges are numbers of any size: the check and the stored value keep
// every digit.
TEST(ValueCheck, IntegersBeyond64BitsAreComparedAndStoredWithAllTheirDigits) {
  // Leading zeros are dropped and the sign is kept, so "-0099999999999999999999999" comes back as
  // -99999999999999999999999. The first integer past the upper end is refused with status 3.
  const Json range = parseJsonText("[-100000000000000000000000, 100000000000000000000000]");
  EXPECT_EQ(dumpJsonText(validateDataType("n", "99999999999999999999999", "int", range)), "99999999999999999999999");
  EXPECT_EQ(dumpJsonText(validateDataType("n", "-0099999999999999999999999", "int", range)), "-99999999999999999999999");
  EXPECT_EQ(dumpJsonText(validateDataType("n", "12", "int", range)), "12");
  try {
    validateDataType("n", "100000000000000000000001", "int", range);
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Configuration n : 100000000000000000000001 is not in range[-100000000000000000000000, "
              "100000000000000000000000]");
    EXPECT_EQ(e.status(), 3);
  }
}

// An "int" range end may be any number: fractions compare by value, NaN bounds
// nothing and the message shows the ends as the document writes them.
TEST(ValueCheck, IntRangeEndsThatAreNoIntegersCompareByValue) {
  // The 1e+30 rows show that a bound is compared by its exact double value,
  // 1000000000000000019884624838656, not by 10^30. A text one below that value fails, even though
  // it is larger than 10^30.
  struct Case {
    const char* range;
    const char* text;
    const char* error;  // nullptr: accepted
  };
  for (const Case& c : {Case{"[0.5, 254.0]", "1", nullptr}, Case{"[0.5, 254.0]", "254", nullptr},
                        Case{"[0.5, 254.0]", "0", "Configuration n : 0 is not in range[0.5, 254.0]"},
                        Case{"[0.5, 254.0]", "255", "Configuration n : 255 is not in range[0.5, 254.0]"},
                        Case{"[-Infinity, 3.5]", "-99999999999999999999999", nullptr},
                        Case{"[-Infinity, 3.5]", "4", "Configuration n : 4 is not in range[-Infinity, 3.5]"},
                        Case{"[NaN, NaN]", "12", nullptr},
                        Case{"[1e+30, Infinity]", "1000000000000000019884624838656", nullptr},
                        Case{"[1e+30, Infinity]", "1000000000000000019884624838655",
                             "Configuration n : 1000000000000000019884624838655 is not in range[1e+30, Infinity]"}}) {
    // An accepted text comes back as the same JSON text. Reaching the next line means no throw, so
    // an error row that was accepted fails there.
    try {
      EXPECT_EQ(dumpJsonText(validateDataType("n", c.text, "int", parseJsonText(c.range))), c.text)
          << c.range << " " << c.text;
      EXPECT_EQ(c.error, nullptr) << c.range << " " << c.text;
    } catch (const ScaffinError& e) {
      ASSERT_NE(c.error, nullptr) << c.range << " " << c.text << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// "hidden" counts by its truth: false, 0, "", null and empty containers are false.
TEST(ValueCheck, HiddenIsReadByItsTruth) {
  // f, z, e, n and l hold false, 0, "", null and [] and stay in the defaults. t, s, o and b are
  // dropped, so the non-empty string "no" and the integer 100000000000000000000 both count as
  // true.
  const Json doc = parseJsonText(
      "{\"f\": {\"hidden\": false, \"default\": 1}, \"z\": {\"hidden\": 0, \"default\": 2},"
      " \"e\": {\"hidden\": \"\", \"default\": 3}, \"n\": {\"hidden\": null, \"default\": 4},"
      " \"l\": {\"hidden\": [], \"default\": 5}, \"t\": {\"hidden\": true, \"default\": 6},"
      " \"s\": {\"hidden\": \"no\", \"default\": 7}, \"o\": {\"hidden\": 1, \"default\": 8},"
      " \"b\": {\"hidden\": 100000000000000000000, \"default\": 9}}");
  EXPECT_EQ(getDefaultProtocolConfig(doc), (Json{{"f", 1}, {"z", 2}, {"e", 3}, {"n", 4}, {"l", 5}}));
}

// Both modes give an empty document and a level-4 syslog warning on every call. Asking twice
// yields two warnings, so an absent document is not remembered between calls. Nothing reaches
// standard output or standard error.
TEST(PluginQuery, APluginWithoutTheExportOrWithoutADocumentGivesNone) {
  for (const char* mode : {"noexport", "nullout"}) {
    test::Capture capture;
    EXPECT_EQ(getParamValidationData("Type X", standinPlugin(mode), test::enginePath()), Json::object()) << mode;
    EXPECT_EQ(getParamValidationData("Type X", standinPlugin(mode), test::enginePath()), Json::object()) << mode;
    EXPECT_EQ(capture.syslog(), (std::vector<std::string>{"4|Type X does not have a parameter validation function",
                                                          "4|Type X does not have a parameter validation function"}));
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
  }
}

TEST(PluginQuery, AWarningGoesToStandardErrorAndTheDocumentStillComes) {
  test::Capture capture;
  const Json doc = getParamValidationData("W", standinPlugin("warn"), test::enginePath());
  EXPECT_EQ(doc.size(), 6u);
  EXPECT_EQ(capture.err(), "WARN(17, {\"warning\":\"stand-in details\"})\n");
}

TEST(PluginQuery, FailuresOfThePluginAreUnexpectedFailures) {
  try {
    getParamValidationData("F", standinPlugin("fail"), test::enginePath());
    FAIL();
  } catch (const FatalStatusError& e) {
    EXPECT_EQ(std::string(e.what()), "FAIL(-52000, {})");
  }
  EXPECT_THROW(getParamValidationData("B", standinPlugin("badjson"), test::enginePath()), Failure);
  EXPECT_THROW(getParamValidationData("U", standinPlugin("badutf8"), test::enginePath()), Failure);
  EXPECT_THROW(getParamValidationData("M", standinPlugin("missing"), test::enginePath()), Failure);
}

// The text a plug-in hands back is read only within the block it asked the lent
// allocator for, and only such a block is freed.
TEST(PluginQuery, ADocumentIsReadWithinItsBlockAndOnlyOurBlocksAreFreed) {
  // Both modes fail with the same Failure kind; only the message tells them apart.
  for (const char* mode : {"unterminated", "static"}) {
    try {
      getParamValidationData("T", standinPlugin(mode), test::enginePath());
      FAIL() << mode;
    } catch (const Failure& e) {
      EXPECT_EQ(e.kind(), "validation document error") << mode;
      EXPECT_NE(std::string(e.what()).find(std::string(mode) == "static" ? "not allocated through the allocator"
                                                                          : "not terminated within its buffer"),
                std::string::npos)
          << e.what();
    }
  }
  // The block of a good document is released: a second fetch works the same.
  EXPECT_EQ(getParamValidationData("D", standinPlugin("doc"), test::enginePath()).size(), 6u);
  EXPECT_EQ(getParamValidationData("D", standinPlugin("doc"), test::enginePath()).size(), 6u);
}

// A bare library name in a description is the file of that name in the working
// directory (the file whose existence was checked), never a library that the
// library search finds under the same name: here libm.so.6, which this process has
// loaded already and which has no validation function.
TEST(PluginQuery, ABareLibraryNameLoadsTheFileInTheWorkingDirectory) {
  test::TempDir dir;
  std::filesystem::copy_file(standinPlugin("doc"), dir / "libm.so.6");
  const std::string oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Json doc;
  // The working directory is restored on every path, a throw included, before TempDir removes the
  // directory it would otherwise still point into.
  try {
    test::Capture capture;
    doc = getParamValidationData("N", "libm.so.6", test::enginePath());
  } catch (...) {
    std::filesystem::current_path(oldCwd);
    throw;
  }
  std::filesystem::current_path(oldCwd);
  EXPECT_EQ(doc.size(), 6u);
  EXPECT_TRUE(doc.contains("mode"));
}

TEST(PluginQuery, APluginThatNeedsTheEngineLoadsWhenTheEngineIsThere) {
  EXPECT_EQ(getParamValidationData("E", standinPlugin("needsengine"), test::enginePath()).size(), 6u);
}

TEST(PluginQueryDeathTest, WithoutTheEngineAPluginThatNeedsItCannotBeLoaded) {
  // The threadsafe style runs the death test in a newly executed copy of the test program, so the
  // engine that earlier tests loaded into this process is not present in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        try {
          getParamValidationData("E", standinPlugin("needsengine"), "libqvkzm_engine-absent.so");
        } catch (const Failure& e) {
          // The child exits 0 only when the Failure names the engine symbol. It exits 2 for any
          // other Failure and 1 when nothing was thrown, and both fail the expectation.
          std::exit(std::string(e.what()).find("qvkzm_isProtocolGatewayEnabled") != std::string::npos ? 0 : 2);
        }
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace scaffin
