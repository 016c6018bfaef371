// The KZM json model: reading, writing, the description cache and the instance
// operations, and the generator's message helpers.
#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinHelpers.h"
#include "scaffin/src/unicodeTables.h"
#include "scaffin/tests/testSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>

namespace scaffin {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Runs `f` and returns the status and message of the ScaffinError it throws
// (0 and "" when it throws none).
template <typename F>
std::pair<int, std::string> scaffinErrorOf(F f) {
  // Only ScaffinError and the types derived from it are caught here. Any other exception leaves
  // the helper, so the calling test sees it as it was thrown.
  try {
    f();
  } catch (const ScaffinError& e) {
    return {e.status(), e.what()};
  }
  // The {0, ""} result lets callers compare the whole pair at once, as the stored-instances test
  // does with {12, message}.
  return {0, ""};
}

// fmt accepts automatic {} placeholders and explicit indices that may repeat in any order. A
// doubled brace stands for a literal one, so "{{\"{0}\": \"{1}\"}}" with "k" and "v" gives {"k":
// "v"}.
TEST(MessageText, FormatsPlaceholdersAndBraces) {
  EXPECT_EQ(fmt("{} and {}", "a", 2), "a and 2");
  EXPECT_EQ(fmt("{1}-{0}-{1}", "x", "y"), "y-x-y");
  EXPECT_EQ(fmt("{{\"{0}\": \"{1}\"}}", "k", "v"), "{\"k\": \"v\"}");
}

// Items are single-quoted unless they hold a single quote and no double quote; then they are
// double-quoted. When both quotes occur, single quotes are used and the inner one gets a
// backslash. Backslashes are doubled, tab and newline take short escapes, and other control bytes
// become \xNN.
TEST(MessageText, ShowsListsWithTheirQuotes) {
  EXPECT_EQ(listForm({}), "[]");
  EXPECT_EQ(listForm({"a", "b"}), "['a', 'b']");
  EXPECT_EQ(listForm({"it's"}), "[\"it's\"]");
  EXPECT_EQ(listForm({"both ' and \""}), "['both \\' and \"']");
  EXPECT_EQ(listForm({"back\\slash", "tab\there", "nl\n", std::string("\x01", 1)}),
            "['back\\\\slash', 'tab\\there', 'nl\\n', '\\x01']");
  // Non-ASCII: printable characters stand, the controls and unprintable spaces of
  // Latin-1 are escaped, and bytes that are no UTF-8 show as \udcNN.
  EXPECT_EQ(listForm({"caf\xc3\xa9 \xe2\x82\xac", "\xc2\x85\xc2\xa0\xc2\xad\x7f", "a\xff\xc3"}),
            "['caf\xc3\xa9 \xe2\x82\xac', '\\x85\\xa0\\xad\\x7f', 'a\\udcff\\udcc3']");
}

// Each code point as the list form shows it: printable ones raw, the others
// escaped by their size.
struct Shown {
  // Raw UTF-8 given to listForm as a one-item list.
  std::string text;
  // What must appear between the quotes of that item in the result.
  std::string shown;
};

// Each Shown value from the instantiation below runs as its own test.
class ListFormEscapes : public ::testing::TestWithParam<Shown> {};

// The expected text wraps `shown` in [' and '], the form of a one-item list whose item needs no
// double quotes.
TEST_P(ListFormEscapes, EveryCodePointThatIsNotPrintable) {
  EXPECT_EQ(listForm({GetParam().text}), std::string("['").append(GetParam().shown).append("']"));
}

INSTANTIATE_TEST_SUITE_P(
    CodePoints, ListFormEscapes,
    ::testing::Values(
        Shown{"\x1f", "\\x1f"}, Shown{"\xc2\x9f", "\\x9f"}, Shown{"\xc2\xa0", "\\xa0"},
        Shown{"\xc2\xa1", "\xc2\xa1"},                 // inverted exclamation mark: printable
        Shown{"\xcd\xb8", "\\u0378"},                   // unassigned
        Shown{"\xe1\x9a\x80", "\\u1680"},               // ogham space mark (Zs)
        Shown{"\xe2\x80\x8b", "\\u200b"},               // zero width space (Cf)
        Shown{"\xe2\x80\xa8", "\\u2028"},               // line separator
        Shown{"\xe2\x80\xa9", "\\u2029"},               // paragraph separator
        Shown{"\xe2\x80\xae", "\\u202e"},               // right-to-left override (Cf)
        Shown{"\xe3\x80\x80", "\\u3000"},               // ideographic space
        Shown{"\xee\x80\x80", "\\ue000"},               // private use
        Shown{"\xef\xbb\xbf", "\\ufeff"},               // byte order mark (Cf)
        Shown{"\xef\xbf\xbf", "\\uffff"},               // noncharacter
        Shown{"\xef\xbf\xbd", "\xef\xbf\xbd"},          // replacement character: printable
        Shown{"\xe4\xb8\xad", "\xe4\xb8\xad"},          // CJK ideograph: printable
        Shown{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // emoji: printable
        Shown{"\xf0\x9d\x85\xb3", "\\U0001d173"},       // musical symbol begin beam (Cf)
        Shown{"\xf3\xa0\x80\x81", "\\U000e0001"},       // language tag (Cf)
        Shown{"\xf3\xb0\x80\x80", "\\U000f0000"},       // supplementary private use
        Shown{"\xf4\x8f\xbf\xbf", "\\U0010ffff"},       // the last code point
        Shown{"\xf0\xb0\x80\x80", "\xf0\xb0\x80\x80"},  // CJK extension G: assigned in Unicode 13
        Shown{"a\xe2\x80\xa8" "b", "a\\u2028b"}));

// The expected record shows the folding: leading and trailing white space is dropped and each
// inner run becomes one space, whether ASCII, Latin-1 or other Unicode white space. The 6| prefix
// comes ahead of the folded text.
TEST(MessageText, SyslogFoldsEveryKindOfWhiteSpace) {
  test::Capture capture;
  printAndSyslog(std::string("\xe2\x80\xa8 a\xc2\xa0\xc2\x85" "b\xe2\x80\xa9\xe3\x80\x80" "c\x1c\x1f") +
                 "d\t\n\xe2\x80\x83" "e \xe2\x80\x8b" "f\xe2\x80\xaf");
  ASSERT_EQ(capture.syslog().size(), 1u);
  // A zero width space is no white space; it stays (only the list form escapes).
  EXPECT_EQ(capture.syslog()[0], "6|a b c d e \xe2\x80\x8b" "f");
  // Pins the version of the tables that decide which code points count as white space or
  // printable, so a table change shows up next to these expectations.
  EXPECT_EQ(std::string(kUnicodeVersion), "14.0.0");
}

// Each error kind carries its own status: 6 for a missing key and 13 for conflicting instances.
// The duplicate-type message names the file being parsed first, then the one where the type was
// first seen. The conflict message renders the key and value as a one-member json object and the
// instances in list form.
TEST(MessageText, BuildsTheMessagesOfTheErrorKinds) {
  EXPECT_EQ(std::string(MissingJsonKeyError("servo", "/k.json").what()), "Missing key \"servo\" encountered in /k.json");
  EXPECT_EQ(MissingJsonKeyError("servo", "/k.json").status(), 6);
  EXPECT_EQ(std::string(DuplicateTrTypeError("T", "/b.json", "/a.json").what()),
            "Duplicate TR Type \"T\" found when parsing /b.json. First encountered in /a.json");
  const ConflictingTrInstanceError c("interface", "eth2", {"A", "B"});
  EXPECT_EQ(std::string(c.what()),
            "Two or more TR instances found with config {\"interface\": \"eth2\"}. Only one of these instances "
            "can be enabled: ['A', 'B']");
  EXPECT_EQ(c.status(), 13);
}

// One failing read of a KZM file: the text written beforehand, the expected status and the message
// template.
struct ReadCase {
  const char* text;  // nullptr: no file
  int status;
  const char* message;  // "%s" stands for the path
};

class KzmReadErrors : public ::testing::TestWithParam<ReadCase> {};

// The temporary path is known only at run time, so it is put into the template where "%s" stands.
TEST_P(KzmReadErrors, EndWithTheirStatusAndMessage) {
  TempDir dir;
  const std::string path = dir / "kzm.json";
  if (GetParam().text != nullptr) writeFile(path, GetParam().text);
  ChronelConfig config;
  const auto [status, message] = scaffinErrorOf([&] { config.parseKzmJsonFile(path); });
  std::string expected = GetParam().message;
  // Every template here holds exactly one "%s". Without one, find returns npos and replace throws
  // out_of_range.
  expected.replace(expected.find("%s"), 2, path);
  EXPECT_EQ(status, GetParam().status);
  EXPECT_EQ(message, expected);
}

// Status 4 is a missing file, 5 is text the parser rejects, and 6 is a missing required key. In
// the parse case the text ends after 39 characters, so the error sits at zero-based char 39,
// one-based column 40. The key cases fit a check order of timeReferences, timeKeeper, servo: a
// file with timeReferences and servo reports timeKeeper. A top-level array is reported as a
// missing timeReferences, not as a type error.
INSTANTIATE_TEST_SUITE_P(
    Model, KzmReadErrors,
    ::testing::Values(
        ReadCase{nullptr, 4, "Could not find KZM json file: %s"},
        ReadCase{"{\"timeReferences\": {}, \"timeKeeper\": {}", 5,
                 "Error parsing %s: Expecting ',' delimiter: line 1 column 40 (char 39)"},
        ReadCase{"{}", 6, "Missing key \"timeReferences\" encountered in %s"},
        ReadCase{"{\"timeReferences\": {}, \"servo\": {}}", 6, "Missing key \"timeKeeper\" encountered in %s"},
        ReadCase{"{\"timeReferences\": {}, \"timeKeeper\": {}}", 6, "Missing key \"servo\" encountered in %s"},
        ReadCase{"[1, 2]", 6, "Missing key \"timeReferences\" encountered in %s"}));

// A directory ends with the same status 4 as a missing file. A key that is not valid UTF-8 ends in
// Failure instead of a status-carrying error.
TEST(KzmRead, ADirectoryIsNoFileAndTextThatIsNoUtf8IsAFailure) {
  TempDir dir;
  ChronelConfig config;
  EXPECT_EQ(scaffinErrorOf([&] { config.parseKzmJsonFile(dir.path()); }).first, 4);
  writeFile(dir / "k.json", "{\"timeReferences\": {\"\xff\": {}}, \"timeKeeper\": {}, \"servo\": {}}");
  EXPECT_THROW(config.parseKzmJsonFile(dir / "k.json"), Failure);
}

const char* kFile =
    "{\n"
    "   \"comment\": \"dropped\",\n"
    "   \"servo\": {\n"
    "      \"library\": \"/s/libservo.so\",\n"
    "      \"extra\": 1\n"
    "   },\n"
    "   \"timeKeeper\": {\n"
    "      \"library\": \"/t/libtk.so\"\n"
    "   },\n"
    "   \"enableProtocolGateway\": false,\n"
    "   \"timeReferences\": {\n"
    "      \"A\": {\n"
    "         \"defaults\": \"/nowhere/a.json\",\n"
    "         \"priority\": 3,\n"
    "         \"mine\": [\n"
    "            1.5\n"
    "         ],\n"
    "         \"protocolConfig\": {\n"
    "            \"interface\": \"caf\\u00e9\",\n"
    "            \"x\": {}\n"
    "         }\n"
    "      }\n"
    "   }\n"
    "}";

TEST(KzmWrite, KeepsTheFixedTopLevelOrderAndDropsExtraTopLevelMembers) {
  TempDir dir;
  writeFile(dir / "k.json", kFile);
  ChronelConfig config;
  config.parseKzmJsonFile(dir / "k.json");
  // The flag records that the key was present, not its value, which here is false. That is why the
  // output keeps the member.
  EXPECT_TRUE(config.isGatewayKeyPresent);
  config.writeConfigToFile(dir / "k.json");
  EXPECT_EQ(readFile(dir / "k.json"),
            "{\n"
            "   \"timeReferences\": {\n"
            "      \"A\": {\n"
            "         \"defaults\": \"/nowhere/a.json\",\n"
            "         \"priority\": 3,\n"
            "         \"mine\": [\n"
            "            1.5\n"
            "         ],\n"
            "         \"protocolConfig\": {\n"
            "            \"interface\": \"caf\\u00e9\",\n"
            "            \"x\": {}\n"
            "         }\n"
            "      }\n"
            "   },\n"
            "   \"timeKeeper\": {\n"
            "      \"library\": \"/t/libtk.so\"\n"
            "   },\n"
            "   \"servo\": {\n"
            "      \"library\": \"/s/libservo.so\",\n"
            "      \"extra\": 1\n"
            "   },\n"
            "   \"disabled\": {},\n"
            "   \"enableProtocolGateway\": false\n"
            "}");
}

// The second pass reads the writer's own output, so byte equality shows that output is a fixed
// point of reading and writing. The last check shows no newline follows the closing brace.
TEST(KzmWrite, AFileInTheWrittenLayoutRoundTripsByteForByte) {
  TempDir dir;
  writeFile(dir / "k.json", kFile);
  ChronelConfig first;
  first.parseKzmJsonFile(dir / "k.json");
  first.writeConfigToFile(dir / "k.json");
  const std::string once = readFile(dir / "k.json");
  ChronelConfig second;
  second.parseKzmJsonFile(dir / "k.json");
  second.writeConfigToFile(dir / "k.json");
  EXPECT_EQ(readFile(dir / "k.json"), once);
  EXPECT_NE(once.back(), '\n');
}

// A file in the written layout comes back byte for byte through the model,
// integers of any size and every number form included.
TEST(KzmWrite, AFileInTheWrittenLayoutIsWrittenBackUnchanged) {
  // The integers lie beyond 64 bits or just outside the int64 and uint64 ranges, and the floats
  // keep their spellings (1e-05, 1000000000000000.0, -Infinity). The emoji stays a surrogate-pair
  // escape. A disabled instance keeps the string priority "unknown", and the gateway flag, an
  // integer beyond 64 bits, is kept as whatever json it was.
  const std::string text =
      "{\n"
      "   \"timeReferences\": {\n"
      "      \"A\": {\n"
      "         \"defaults\": \"/nowhere/a.json\",\n"
      "         \"priority\": 255,\n"
      "         \"protocolConfig\": {\n"
      "            \"interface\": [\n"
      "               \"eth0\",\n"
      "               \"\\u00e9\\ud83d\\ude00\"\n"
      "            ],\n"
      "            \"counter\": 340282366920938463463374607431768211456,\n"
      "            \"offset\": -9223372036854775809,\n"
      "            \"max\": 18446744073709551615,\n"
      "            \"ratio\": 1e-05,\n"
      "            \"large\": 1000000000000000.0,\n"
      "            \"inf\": -Infinity\n"
      "         }\n"
      "      }\n"
      "   },\n"
      "   \"timeKeeper\": {\n"
      "      \"library\": \"/t/libtk.so\"\n"
      "   },\n"
      "   \"servo\": {\n"
      "      \"library\": \"/s/libservo.so\"\n"
      "   },\n"
      "   \"disabled\": {\n"
      "      \"B\": {\n"
      "         \"defaults\": \"/nowhere/b.json\",\n"
      "         \"priority\": \"unknown\"\n"
      "      }\n"
      "   },\n"
      "   \"enableProtocolGateway\": 100000000000000000000\n"
      "}";
  TempDir dir;
  writeFile(dir / "k.json", text);
  ChronelConfig config;
  config.parseKzmJsonFile(dir / "k.json");
  config.writeConfigToFile(dir / "k.json");
  EXPECT_EQ(readFile(dir / "k.json"), text);
}

// With nothing parsed the gateway key is absent, so exactly four members are written, each empty
// object on one line.
TEST(KzmWrite, AnEmptyModelWritesAllFourMembersWithoutTheGateway) {
  TempDir dir;
  ChronelConfig config;
  config.writeConfigToFile(dir / "new.json");
  EXPECT_EQ(readFile(dir / "new.json"),
            "{\n   \"timeReferences\": {},\n   \"timeKeeper\": {},\n   \"servo\": {},\n   \"disabled\": {}\n}");
}

// Writing through a symlink must leave the link a link and replace the text of the file it names.
// That file keeps mode 0640 and, when chown worked, its owner and group. The final check counts
// two directory entries, real.json and link.json, so no temporary file remains.
TEST(KzmWrite, ReplacesTheFileALinkNamesAndKeepsItsPermissions) {
  TempDir dir;
  writeFile(dir / "real.json", "old");
  ASSERT_EQ(::chmod((dir / "real.json").c_str(), 0640), 0);
  // Another owner where this process may give one (as root).
  const bool owned = ::chown((dir / "real.json").c_str(), 4321, 4322) == 0;
  std::filesystem::create_symlink("real.json", dir / "link.json");
  ChronelConfig config;
  config.writeConfigToFile(dir / "link.json");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
  // A leading "{" shows the json text replaced the old content "old".
  EXPECT_EQ(readFile(dir / "real.json").substr(0, 1), "{");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "real.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (owned) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  // Nothing but the two names is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// A model whose file text spans several of the writer's pieces: many instances,
// and one whose member alone is longer than a piece.
ChronelConfig manyPiecesModel() {
  // Appending through the object's underlying container keeps the instances in the order AS_0,
  // AS_1 and so on. The loop allows about 100 bytes per instance and stops at two pieces' worth.
  // With a piece size of 1000, it runs while size * 100 < 2000 and so adds 20 instances.
  ChronelConfig config;
  auto& members = static_cast<Json::object_t::Container&>(config.enabledTrInstances.get_ref<Json::object_t&>());
  for (std::size_t i = 0; members.size() * 100 < 2 * kTextPieceSize; ++i) {
    const std::string n = std::to_string(i);
    members.emplace_back("AS_" + n, Json{{"defaults", "/d/tr.json"}, {"protocolConfig", {{"interface", "eth" + n}}}});
  }
  // A defaults string of one and a half pieces makes this one member longer than a whole piece.
  config.enabledTrInstances["Long"] = {{"defaults", std::string(kTextPieceSize + kTextPieceSize / 2, 'x')}};
  // Also fills the disabled section, so every section of the text has content.
  config.disabledTrInstances["Off"] = {{"defaults", "/d/tr.json"}, {"priority", 7}};
  return config;
}

// The file text of `config` as dumpJsonText writes the same object whole.
std::string wholeText(const ChronelConfig& config) {
  // Builds the same five members in the writer's order and dumps them in one call. The piecewise
  // output is compared against this, and the gateway member appears only when its key was present,
  // as the writer does.
  Json whole = Json::object();
  whole["timeReferences"] = config.enabledTrInstances;
  whole["timeKeeper"] = config.tk;
  whole["servo"] = config.servo;
  whole["disabled"] = config.disabledTrInstances;
  if (config.isGatewayKeyPresent) whole["enableProtocolGateway"] = config.protocolGateway;
  return dumpJsonText(whole);
}

// Equal texts, or where they part (a text of megabytes is no message).
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  // Reports the sizes and the first differing byte. std::mismatch with both ranges stops at the
  // shorter end, so when one text is a prefix of the other the offset equals the shorter size.
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << (diff.first - actual.begin());
}

// The size assertion makes sure the model really spans more than three pieces, so the comparison
// exercises the joining of pieces. configText and the written file are both checked.
TEST(KzmWrite, ATextOfManyPiecesIsTheWholeObjectsText) {
  const ChronelConfig config = manyPiecesModel();
  const std::string expected = wholeText(config);
  ASSERT_GT(expected.size(), 3 * kTextPieceSize);
  EXPECT_TRUE(sameText(config.configText(), expected));
  TempDir dir;
  config.writeConfigToFile(dir / "k.json");
  EXPECT_TRUE(sameText(readFile(dir / "k.json"), expected));
}

// The first case writes a 100000-byte string under a 4096-byte limit. The second stops at one and
// a half pieces, after the first piece has gone out. Either way the old text must survive and the
// directory must hold only k.json, so a partial write cannot be left at the path or beside it.
TEST(KzmWrite, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    ChronelConfig config;
    rlim_t limit;  // the file size at which writing fails
  };
  Case cases[] = {{"one piece", {}, 4096},
                  {"after the first of several pieces", manyPiecesModel(), kTextPieceSize * 3 / 2}};
  // Only the first case gets its large instance here; its model starts empty.
  cases[0].config.enabledTrInstances["A"] = {{"defaults", std::string(100000, 'x')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "k.json";
    writeFile(path, "the old text");
    // A file size limit makes the write fail half way, in a child process.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.limit, c.limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        // The child exits 0 when the expected Failure comes and 1 when the write succeeds. Any
        // other exception ends it without a normal exit, which the WIFEXITED assertion catches.
        // _exit keeps the child from running the process's exit handlers, which belong to the
        // parent's run.
        c.config.writeConfigToFile(path);
      } catch (const Failure&) {
        ::_exit(0);
      }
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
    EXPECT_EQ(readFile(path), "the old text");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// The parent directory must already exist; the writer does not create it.
TEST(KzmWrite, ADirectoryThatDoesNotExistIsAFailure) {
  TempDir dir;
  ChronelConfig config;
  EXPECT_THROW(config.writeConfigToFile(dir / "missing/k.json"), Failure);
}

// What a write of the KZM json may do, case by case, as the unprivileged user that
// usually runs the program (nobody, when the test runs as root): replace the file
// whole where it may, write it in place where only that is allowed, and refuse
// what a plain write would refuse.
struct WriteCase {
  // Also becomes the test's name through the generator at the instantiation.
  const char* name;
  // Prepares the case in `dir` (as the test's own user) and returns the path
  // given to the program.
  std::function<std::string(const std::string& dir, uid_t user, gid_t group)> prepare;
  bool writes;         // the new text arrives (else the write fails)
  bool sameInode;      // the file keeps its inode (only for a file there before)
  bool needsRoot;      // the case needs another owner or group set up
};

// Lets gtest print a case by its name instead of the raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kOldText = "the old text";
// A group id the unprivileged user is not given, so a file of that group can only be kept, not
// recreated.
constexpr gid_t kForeignGroup = 4322;

// Creates k.json holding kOldText with `mode`. A fileGroup of 0 means "use `group`", so group 0
// cannot be asked for.
std::string plainFile(const std::string& dir, uid_t user, gid_t group, mode_t mode, gid_t fileGroup = 0) {
  const std::string path = dir + "/k.json";
  writeFile(path, kOldText);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  // Only root may give a file away. Otherwise it stays with the test's own user, who is then also
  // the writing user.
  if (::geteuid() == 0) {
    EXPECT_EQ(::chown(path.c_str(), user, fileGroup ? fileGroup : group), 0);
  }
  return path;
}

// Without root the directory already belongs to the test's user, which is the writing user.
void ownDirectory(const std::string& dir, uid_t user, gid_t group) {
  if (::geteuid() == 0) {
    EXPECT_EQ(::chown(dir.c_str(), user, group), 0);
  }
}

// sameInode false marks a file replaced whole; true marks one written in place. A second hard
// link, a foreign group and an open standard output all have to be written in place to keep what
// they have. An unwritable directory forces in-place writing or refusal.
const WriteCase kWriteCases[] = {
    {"a writable file is replaced whole",
     [](const std::string& dir, uid_t u, gid_t g) { ownDirectory(dir, u, g); return plainFile(dir, u, g, 0644); },
     true, false, false},
    {"a read-only file is refused",
     [](const std::string& dir, uid_t u, gid_t g) { ownDirectory(dir, u, g); return plainFile(dir, u, g, 0444); },
     false, true, false},
    {"a writable file in a directory the user cannot write is written in place",
     [](const std::string& dir, uid_t u, gid_t g) {
       const std::string path = plainFile(dir, u, g, 0644);
       // Mode 0555 keeps even the owner from creating a new entry, so nothing can be placed next
       // to the target.
       EXPECT_EQ(::chmod(dir.c_str(), 0555), 0);
       return path;
     },
     true, true, false},
    {"a read-only file in a directory the user cannot write is refused",
     [](const std::string& dir, uid_t u, gid_t g) {
       const std::string path = plainFile(dir, u, g, 0444);
       EXPECT_EQ(::chmod(dir.c_str(), 0555), 0);
       return path;
     },
     false, true, false},
    {"a file with a second name keeps both",
     [](const std::string& dir, uid_t u, gid_t g) {
       ownDirectory(dir, u, g);
       const std::string path = plainFile(dir, u, g, 0644);
       // A hard link shares the inode, so replacing k.json whole would leave second.json with the
       // old text.
       EXPECT_EQ(::link(path.c_str(), (dir + "/second.json").c_str()), 0);
       return path;
     },
     true, true, false},
    {"a file of a group the user is not in keeps its group",
     [](const std::string& dir, uid_t u, gid_t g) {
       ownDirectory(dir, u, g);
       // Mode 0664 lets the user write it through the group bits. A file created by that user
       // could not be given the foreign group, so only an in-place write keeps the group.
       return plainFile(dir, u, g, 0664, kForeignGroup);
     },
     true, true, true},
    {"the program's own standard output is written where it is",
     [](const std::string& dir, uid_t u, gid_t g) {
       ownDirectory(dir, u, g);
       plainFile(dir, u, g, 0644);
       // The child puts the case's file on its standard output before writing, so the write must
       // go through that descriptor rather than replace any file.
       return std::string("/dev/stdout");
     },
     true, true, false},
    {"a directory is refused",
     [](const std::string& dir, uid_t u, gid_t g) {
       ownDirectory(dir, u, g);
       // A directory at the target path; the content check later skips it because it is no regular
       // file.
       std::filesystem::create_directory(dir + "/k.json");
       ownDirectory(dir + "/k.json", u, g);
       return dir + "/k.json";
     },
     false, true, false},
    {"a missing file is created",
     [](const std::string& dir, uid_t u, gid_t g) { ownDirectory(dir, u, g); return dir + "/k.json"; },
     true, false, false},
    {"a missing file in a directory the user cannot write is refused",
     [](const std::string& dir, uid_t, gid_t) {
       // As root the directory stays root's, and as the owner 0555 still denies creating entries,
       // so both ways refuse the new file.
       EXPECT_EQ(::chmod(dir.c_str(), 0555), 0);
       return dir + "/k.json";
     },
     false, false, false},
};

class KzmWriteCases : public ::testing::TestWithParam<WriteCase> {};

TEST_P(KzmWriteCases, AllowWhatAPlainWriteAllows) {
  const WriteCase& c = GetParam();
  const bool root = ::geteuid() == 0;
  if (c.needsRoot && !root) GTEST_SKIP() << "needs root to set up another group";
  // 65534 is the id pair the unprivileged run uses under root, for both user and group.
  const uid_t user = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  TempDir dir;
  // 0755 lets the unprivileged user pass through the temporary directory to reach `sub`.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string sub = dir / "case";
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  const std::string given = c.prepare(sub, user, group);
  const std::string file = sub + "/k.json";
  struct stat before {};
  // Recorded before the write; it decides below whether inode, mode and owners are compared or
  // only existence.
  const bool existed = ::stat(file.c_str(), &before) == 0;

  // A text of several pieces, which every way of writing must put together.
  const ChronelConfig config = manyPiecesModel();
  const std::string newText = wholeText(config);
  // The write runs in a child as the unprivileged user (for /dev/stdout with its
  // standard output on the case's file).
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (given == "/dev/stdout") {
      // Opened without O_CREAT or O_TRUNC, so the existing case file becomes standard output. Exit
      // code 4 marks a setup failure, not a write result.
      const int out = ::open(file.c_str(), O_WRONLY);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(4);
    }
    // The groups and gid must be dropped before the uid. After setresuid to an unprivileged user,
    // setgroups and setresgid would be refused. Exit code 3 marks that failure.
    if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
                 ::setresuid(user, user, user) != 0))
      ::_exit(3);
    // /proc/self/fd stays readable after the change of user.
    ::prctl(PR_SET_DUMPABLE, 1);
    // Exit 0 means written, 1 a Failure and 2 any other exception. Only 0 or 1 can match the
    // expectation, so codes 2, 3 and 4 fail the test.
    try {
      config.writeConfigToFile(given);
    } catch (const Failure&) {
      ::_exit(1);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ::chmod(sub.c_str(), 0755);
  EXPECT_EQ(WEXITSTATUS(status), c.writes ? 0 : 1);
  struct stat after {};
  const bool exists = ::stat(file.c_str(), &after) == 0;
  if (!existed) {
    EXPECT_EQ(exists, c.writes);
  } else {
    ASSERT_TRUE(exists);
    // The inode tells a whole replacement (new inode) from an in-place write (same inode).
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameInode);
    // Mode, owner and group must survive in every case, whether the file was written, replaced or
    // refused.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
  // A regular file must hold the new text after a write and the old text after a refusal; a
  // directory is skipped.
  if (exists && S_ISREG(after.st_mode)) {
    EXPECT_TRUE(sameText(readFile(file), c.writes ? newText : std::string(kOldText)));
  }
  // Exists only in the hard-link case. The second name seeing the new text shows the write went
  // into the shared inode.
  if (std::filesystem::exists(sub + "/second.json")) {
    EXPECT_TRUE(sameText(readFile(sub + "/second.json"), newText));
  }
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(sub))
    EXPECT_NE(entry.path().filename().string().rfind(".k.json.", 0), 0u) << entry.path();
}

// gtest needs alphanumeric test names. The generator drops every other character and capitalises
// the letter after each dropped run, so "a directory is refused" becomes "ADirectoryIsRefused" and
// "program's own" becomes "ProgramSOwn".
INSTANTIATE_TEST_SUITE_P(Targets, KzmWriteCases, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char* p = info.param.name; *p; ++p) {
                             if (!std::isalnum(static_cast<unsigned char>(*p))) {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
                             upper = false;
                           }
                           return name;
                         });

// Each test gets a fixture tree under dir/Chronel and two descriptions, TypeA and TypeB, that name
// one empty library file. The parse test shows a description's library must exist.
class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    chronel = std::make_unique<test::ChronelFixture>(dir / "Chronel");
    lib = dir / "libtr.so";
    writeFile(lib, "");
    descA = chronel->addDescription("a.json", "TypeA", lib);
    descB = chronel->addDescription("b.json", "TypeB", lib);
  }
  // Declared first, so it is destroyed last, after the fixture and model that use paths inside it.
  TempDir dir;
  std::unique_ptr<test::ChronelFixture> chronel;
  std::string lib, descA, descB;
  ChronelConfig config;
};

// An empty id yields "<type>_N". The numbers see disabled instances too: TypeA_2 is disabled and
// the next one is TypeA_3. The stored json starts with "defaults" and keeps the given members
// after it. The disabled instance shows priority "unknown" where none was given. A taken id is
// refused with 11 even for another type, and a missing description file with 4.
TEST_F(Instances, AddNumbersInstancesAndRefusesATakenId) {
  EXPECT_EQ(config.addTrInstance(descA, "", Json::object()), "TypeA_1");
  EXPECT_EQ(config.addTrInstance(descA, "", Json::object(), true), "TypeA_2");
  EXPECT_EQ(config.addTrInstance(descA, "", Json{{"priority", 5}, {"protocolConfig", {{"interface", "eth0"}}}}),
            "TypeA_3");
  EXPECT_EQ(config.enabledTrInstances["TypeA_3"],
            (Json{{"defaults", descA}, {"priority", 5}, {"protocolConfig", {{"interface", "eth0"}}}}));
  EXPECT_EQ(config.disabledTrInstances["TypeA_2"], (Json{{"defaults", descA}, {"priority", "unknown"}}));
  const auto [status, message] = scaffinErrorOf([&] { config.addTrInstance(descB, "TypeA_2", Json::object()); });
  EXPECT_EQ(status, 11);
  EXPECT_EQ(message, "TR instance \"TypeA_2\" already exists");
  const auto missing = scaffinErrorOf([&] { config.addTrInstance(dir / "none.json", "X", Json::object()); });
  EXPECT_EQ(missing.first, 4);
  EXPECT_EQ(missing.second, "TR Default json \"" + dir / "none.json" + "\" does not exist");
}

// Enabling an already enabled instance (A) raises no error. B, moved later, comes after A. Both
// moves report 12 for an unknown name, while deleting an unknown name is no error.
TEST_F(Instances, EnableDisableMoveInstancesAndNameMissingOnes) {
  config.addTrInstance(descA, "A", Json::object());
  config.addTrInstance(descB, "B", Json::object(), true);
  config.enableTrInstance("B");
  config.enableTrInstance("A");
  EXPECT_EQ(config.getEnabledTrInstances(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(config.getDisabledTrInstances().empty());
  config.disableTrInstance("A");
  EXPECT_EQ(config.getDisabledTrInstances(), (std::vector<std::string>{"A"}));
  for (auto op : {&ChronelConfig::enableTrInstance, &ChronelConfig::disableTrInstance}) {
    const auto [status, message] = scaffinErrorOf([&] { (config.*op)("Z"); });
    EXPECT_EQ(status, 12);
    EXPECT_EQ(message, "TR instance \"Z\" not found");
  }
  config.deleteTrInstance("Z");
  config.deleteTrInstance("A");
  EXPECT_TRUE(config.getDisabledTrInstances().empty());
}

// Paths come in scan order: the enabled map, then the disabled one. A missing description file is
// cached as an empty object instead of failing. The same type in both maps passes this scan, but
// getTrInstancesOfPluginType, which joins them, reports status 6. An instance without "defaults"
// is status 6, named in the message.
TEST_F(Instances, TheScanCachesDescriptionsAndFindsDuplicateTypesPerScan) {
  const std::string descA2 = chronel->addDescription("a2.json", "TypeA", lib);
  config.enabledTrInstances["one"] = {{"defaults", descA}};
  config.disabledTrInstances["two"] = {{"defaults", descA2}};
  config.enabledTrInstances["gone"] = {{"defaults", dir / "gone.json"}};
  // Enabled and disabled maps are scanned apart: no duplicate.
  const auto processed = config.getProcessedTrPlugins();
  EXPECT_EQ(processed, (std::vector<std::string>{descA, dir / "gone.json", descA2}));
  EXPECT_EQ(config.trPluginJson[dir / "gone.json"], Json::object());
  // Joined, the two files of one type meet.
  const auto [status, message] = scaffinErrorOf([&] { config.getTrInstancesOfPluginType(descA); });
  EXPECT_EQ(status, 6);
  EXPECT_NE(message.find("Duplicate TR Type \"TypeA\""), std::string::npos) << message;

  ChronelConfig noDefaults;
  noDefaults.enabledTrInstances["X"] = {{"priority", 1}};
  const auto missing = scaffinErrorOf([&] { noDefaults.getProcessedTrPlugins(); });
  EXPECT_EQ(missing.first, 6);
  EXPECT_EQ(missing.second, "Missing key \"defaults\" encountered in json for TR instance X");
}

// A description needs both "library" and "timeReferenceType" (status 6), must parse (5) and must
// name an existing library. A missing description file throws FileMissing.
TEST_F(Instances, DescriptionsNeedTheirKeysAndTheirLibrary) {
  writeFile(chronel->trDir() + "/nolib.json", "{\"timeReferenceType\": \"T\"}");
  writeFile(chronel->trDir() + "/notype.json", "{\"library\": \"/x\"}");
  writeFile(chronel->trDir() + "/bad.json", "{");
  const std::string gone = chronel->addDescription("gone.json", "T", dir / "missing.so");
  EXPECT_EQ(scaffinErrorOf([&] { ChronelConfig::parseTrJsonFile(chronel->trDir() + "/nolib.json"); }).second,
            "Missing key \"library\" encountered in " + chronel->trDir() + "/nolib.json");
  EXPECT_EQ(scaffinErrorOf([&] { ChronelConfig::parseTrJsonFile(chronel->trDir() + "/notype.json"); }).first, 6);
  EXPECT_EQ(scaffinErrorOf([&] { ChronelConfig::parseTrJsonFile(chronel->trDir() + "/bad.json"); }).first, 5);
  EXPECT_EQ(scaffinErrorOf([&] { ChronelConfig::parseTrJsonFile(gone); }).second,
            "Unable to find library " + dir / "missing.so" + ", present in " + gone);
  EXPECT_THROW(ChronelConfig::parseTrJsonFile(dir / "none.json"), FileMissing);
}

// Only enabled instances are compared, and each element of an interface array counts. The message
// gives the shared value and the instances in scan order. An instance that lists one value twice
// conflicts with itself.
TEST_F(Instances, ConflictsAreFoundAmongEnabledInstancesOnly) {
  config.enabledTrInstances["EtherCAT_1"] = {{"protocolConfig", {{"interface", {"eth1", "eth2"}}}}};
  config.enabledTrInstances["AS_1"] = {{"protocolConfig", {{"interface", "eth3"}}}};
  config.disabledTrInstances["AS_2"] = {{"protocolConfig", {{"interface", "eth2"}}}};
  EXPECT_NO_THROW(config.validateConfig({"interface"}));
  config.enabledTrInstances["AS_3"] = {{"protocolConfig", {{"interface", "eth2"}}}};
  const auto [status, message] = scaffinErrorOf([&] { config.validateConfig({"interface"}); });
  EXPECT_EQ(status, 13);
  EXPECT_EQ(message,
            "Two or more TR instances found with config {\"interface\": \"eth2\"}. Only one of these instances "
            "can be enabled: ['EtherCAT_1', 'AS_3']");
  ChronelConfig self;
  self.enabledTrInstances["S"] = {{"protocolConfig", {{"interface", {"e", "e"}}}}};
  EXPECT_EQ(scaffinErrorOf([&] { self.validateConfig({"interface"}); }).second,
            "Two or more TR instances found with config {\"interface\": \"e\"}. Only one of these instances "
            "can be enabled: ['S', 'S']");
}

// Values conflict when they are equal as json numbers, strings, booleans or null. 1 and 1.0 meet,
// as do 0 and -0.0. 2^53+1 and 2^53 stay apart although a double would merge them, and a big
// integer does not equal its nearest double. NaN never equals itself, a boolean is no number and a
// string is no number.
TEST(Conflicts, ValuesAreOneWhenTheyAreEqualJson) {
  struct Pair {
    Json a, b;
    bool conflict;
  };
  const Pair pairs[] = {
      {1, 1.0, true},
      {0, -0.0, true},
      {Json(std::uint64_t{18446744073709551615u}), Json(std::uint64_t{18446744073709551615u}), true},
      {makeBigInteger("123456789012345678901234567890"), makeBigInteger("123456789012345678901234567890"), true},
      {makeBigInteger("123456789012345678901234567890"), 1.2345678901234568e29, false},
      {Json(std::int64_t{9007199254740993}), Json(std::int64_t{9007199254740992}), false},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), false},
      {true, 1, false},
      {true, true, true},
      {nullptr, nullptr, true},
      {"1", 1, false},
      {"eth0", "eth0", true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.a.dump() + " / " + p.b.dump());
    ChronelConfig config;
    // Many other values around them, so the two meet among others.
    for (int i = 0; i < 100; ++i)
      config.enabledTrInstances[std::string("X").append(std::to_string(i))] = {
          {"protocolConfig", {{"interface", std::string("x").append(std::to_string(i))}}}};
    config.enabledTrInstances["A"] = {{"protocolConfig", {{"interface", p.a}}}};
    // B holds its value inside an array, so a scalar is matched against an array element.
    config.enabledTrInstances["B"] = {{"protocolConfig", {{"interface", Json::array({p.b})}}}};
    if (p.conflict) {
      EXPECT_EQ(scaffinErrorOf([&] { config.validateConfig({"interface"}); }).first, 13);
    } else {
      EXPECT_NO_THROW(config.validateConfig({"interface"}));
    }
  }
}

// Pointers come back in request order. A name stored in both maps resolves to the enabled entry,
// the same one getTrInstanceJson returns. Writing through a pointer changes the model itself, and
// one unknown name fails the whole call with 12.
TEST_F(Instances, StoredInstancesAreTheOnesGetAndSetTake) {
  config.enabledTrInstances["Both"] = {{"where", "enabled"}};
  config.disabledTrInstances["Both"] = {{"where", "disabled"}};
  config.disabledTrInstances["Off"] = {{"where", "disabled"}};
  const std::vector<Json*> stored = config.storedTrInstances({"Off", "Both"});
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(*stored[0], config.getTrInstanceJson("Off"));
  EXPECT_EQ(*stored[1], config.getTrInstanceJson("Both"));
  (*stored[1])["changed"] = true;
  EXPECT_EQ(config.enabledTrInstances["Both"]["changed"], true);
  EXPECT_FALSE(config.disabledTrInstances["Both"].contains("changed"));
  EXPECT_EQ(scaffinErrorOf([&] { config.storedTrInstances({"Off", "Nobody"}); }),
            (std::pair<int, std::string>{12, "TR instance \"Nobody\" not found"}));
}

// Members given under protocolConfig replace the stored ones, and the others ("other") stay. An
// instance without protocolConfig receives the given one whole.
TEST_F(Instances, UpdateResourcesOverwritesTheResourceValues) {
  config.addTrInstance(descA, "A", Json{{"protocolConfig", {{"interface", "eth0"}, {"other", 1}}}});
  config.updateResources("A", Json{{"protocolConfig", {{"interface", {"eth1"}}}}});
  EXPECT_EQ(config.getTrInstanceJson("A")["protocolConfig"], (Json{{"interface", {"eth1"}}, {"other", 1}}));
  // An instance without a protocol configuration gets one rather than failing.
  config.addTrInstance(descB, "B", Json::object());
  config.updateResources("B", Json{{"protocolConfig", {{"interface", {"eth2"}}}}});
  EXPECT_EQ(config.getTrInstanceJson("B")["protocolConfig"], (Json{{"interface", {"eth2"}}}));
}

}  // namespace
}  // namespace scaffin
