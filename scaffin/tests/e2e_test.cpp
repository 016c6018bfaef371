// End-to-end: the real scaffin program on a simulated controller (a private mount
// namespace with a fake /sys/class/net and a Chronel product directory), checked
// for its exact output on each channel, its exit status and the file it writes.
#include "scaffin/tests/testSupport.h"
#include "sim/controller/product_tree.h"
#include "sim/tarvo/tarvoStandinControl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

namespace scaffin {
namespace {

using test::readFile;
using test::splitLines;
using test::writeFile;

// The product directory as the program sees it inside the simulated controller; expected messages
// and description files name this path, not the fixture's place on the host.
constexpr const char* kChronel = "/usr/local/hasket/share/Chronel";
// Instance names the program derives from the 802.1AS type, numbered from _1 as it adds them.
constexpr const char* kAS1 = "IEEE 802.1AS-2011_1";
constexpr const char* kAS2 = "IEEE 802.1AS-2011_2";

// Wraps s in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen): it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// exit stays -1 when the shell did not exit normally; syslog holds one line per message written by
// the preloaded capture library.
struct RunResult {
  int exit = -1;
  std::string out, err;
  std::vector<std::string> syslog;
};

// A simulated controller: I210 interfaces eth0 and eth1 (and others that are not),
// the Chronel product directory with a timekeeper, a servo and the 802.1AS plug-in.
class Controller {
 public:
  // Each PCI interface gets a vendor and a device file; eth2 differs from eth0 and eth1 only in
  // its device id, and lo and bonding_masters are a virtual interface and a plain file in the same
  // directory.
  Controller() : sysfs_(root_.path()) {
    sysfs_.addPciInterface("eth0", "0x8086\n", "0x1533\n");
    sysfs_.addPciInterface("eth1", "0x8086\n", "0x1533\n");
    sysfs_.addPciInterface("eth2", "0x8086\n", "0x10d3\n");
    sysfs_.addVirtualInterface("lo");
    sysfs_.addRegularFile("bonding_masters");
    // The 802.1AS plug-in and its description file as the product installs them.
    const std::string installed = qvfixture::installProduct(root_.path(), "tr_gptp");
    // installProduct returns an error text, empty on success; any text ends construction with that
    // message.
    if (!installed.empty()) throw std::runtime_error(installed);
    chronel_ = std::make_unique<test::ChronelFixture>(root_ / "usr/local/hasket/share/Chronel");
    chronel_->addTimekeeper("libtk.so");
    chronel_->addServo("libservo.so");
    // Every run starts in work(), so a relative --kzmJsonFile such as kzm.json lands at kzm().
    std::filesystem::create_directories(work());
  }

  std::string work() const { return root_ / "work"; }
  std::string kzm() const { return work() + "/kzm.json"; }
  test::FakeSysfs& sysfs() { return sysfs_; }
  test::ChronelFixture& chronel() { return *chronel_; }
  // A path inside the fixture as the program sees it.
  std::string fixturePath(const std::string& inside) const { return root_.path() + inside; }
  // Standard output of the following runs goes here instead of a file of ours
  // ("" for the file; the result's `out` is then empty).
  void sendStandardOutputTo(const std::string& path) { stdoutTo_ = path; }

  // Leaves the manager engine off the library search path of later runs.
  void withoutEngine() { engineOnPath_ = false; }

  // Installs the EtherCAT plug-in (a stand-in without a validation document).
  void installEthercat() {
    // The description names the library under kChronel because the program sees the product tree
    // there, not at its place under root_.
    std::filesystem::create_symlink(test::standinPlugin("noexport"), chronel_->trDir() + "/libtr_ethercat.so");
    writeFile(chronel_->trDir() + "/ethercat.json",
              "{\"timeReferenceType\": \"EtherCAT\", \"library\": \"" + std::string(kChronel) +
                  "/TimeReferences/libtr_ethercat.so\"}");
  }

  // Runs SCAFFIN_BIN once through IN_FIXTURE rooted at root_, with the syslog capture preloaded,
  // the chosen library directories on LD_LIBRARY_PATH and each env entry as an extra NAME=VALUE
  // word. It then collects the exit status, both outputs and the syslog lines.
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                bool withTarvo = true) {
    const std::string out = root_ / "stdout", err = root_ / "stderr", sys = root_ / "syslog";
    // Removed first so a run that logs nothing yields an empty syslog rather than the previous
    // run's lines.
    std::filesystem::remove(sys);
    std::string preload = SYSLOG_CAPTURE_LIB;
    // When the build has a sanitizer runtime it goes ahead of the capture library, as
    // AddressSanitizer needs its runtime first in the preload list.
    if (std::string(ASAN_RUNTIME).size() > 0) preload = std::string(ASAN_RUNTIME) + ":" + preload;
    std::string libs;
    // withoutEngine() and withTarvo=false each drop one directory, which is how later tests make a
    // library unloadable.
    if (engineOnPath_) libs = std::filesystem::path(test::enginePath()).parent_path().string();
    if (withTarvo) {
      if (!libs.empty()) libs += ':';
      libs += std::filesystem::path(test::tarvoPath()).parent_path().string();
    }
    // Built by appending word by word (GCC 12 misreads "literal" + string at -O3).
    std::string cmd = "cd ";
    // Every word goes through shellQuote, so paths and arguments holding spaces, quotes, % or
    // newlines reach the program unchanged as single arguments.
    const auto word = [&cmd](const std::string& prefix, const std::string& w) {
      cmd += prefix;
      cmd += shellQuote(w);
    };
    word("", work());
    word(" && ", IN_FIXTURE);
    word(" ", root_.path());
    word(" /usr/bin/env LD_PRELOAD=", preload);
    word(" SYSLOG_CAPTURE_FILE=", sys);
    word(" LD_LIBRARY_PATH=", libs);
    for (const auto& e : env) word(" ", e);
    word(" ", SCAFFIN_BIN);
    for (const auto& a : args) word(" ", a);
    std::filesystem::remove(out);
    // With stdoutTo_ set, for example to /dev/full, output goes there and r.out stays empty.
    word(" >", stdoutTo_.empty() ? out : stdoutTo_);
    word(" 2>", err);
    const int status = std::system(cmd.c_str());
    RunResult r;
    // A run ended by a signal reports -1.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = stdoutTo_.empty() ? readFile(out) : "";
    r.err = readFile(err);
    // sys is absent when nothing was logged, leaving syslog empty.
    if (std::filesystem::exists(sys)) r.syslog = splitLines(readFile(sys));
    return r;
  }

 private:
  // Declared first so the temporary root exists before sysfs_ and chronel_ are built inside it.
  test::TempDir root_;
  test::FakeSysfs sysfs_;
  std::unique_ptr<test::ChronelFixture> chronel_;
  std::string stdoutTo_;
  bool engineOnPath_ = true;
};

// Declares result in the enclosing scope and skips the test when the run exits 77, the status read
// here as no private mount namespace; later runs in the same test are not checked for it.
#define RUN_OR_SKIP(result, ...)                                                                       \
  RunResult result = (__VA_ARGS__);                                                                    \
  if (result.exit == 77) GTEST_SKIP() << "no private mount namespace here: " << result.err;

// One command line with everything it must produce. `err` is the last line of
// standard error (with its line break), or "" for none; `syslog` lists
// "ident|facility|priority|message" lines, or is none when not checked.
struct Step {
  std::vector<std::string> args;
  int exit;
  std::string out;
  // Compared as a suffix of standard error, so lines before the last are not checked.
  std::string err;
  // nullopt skips the syslog check; an empty vector demands that no syslog line was written.
  std::optional<std::vector<std::string>> syslog;
  bool fileUnchanged = false;  // not written at all
  bool rewrittenSame = false;  // written again with the same text
};

// The inode of a file (0 when there is none): the program replaces a file it
// writes, so an unchanged inode shows that nothing was written at all.
ino_t inodeOf(const std::string& path) {
  // A failed stat, as for a missing file, gives 0.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs one step and checks it against the file's text and inode recorded before the run.
void check(Controller& c, const Step& s) {
  const std::string before = std::filesystem::exists(c.kzm()) ? readFile(c.kzm()) : "";
  const ino_t inodeBefore = inodeOf(c.kzm());
  const RunResult r = c.run(s.args);
  std::string line;
  for (const auto& a : s.args) line += " " + a;
  SCOPED_TRACE("scaffin" + line);
  EXPECT_EQ(r.exit, s.exit) << r.out << r.err;
  EXPECT_EQ(r.out, s.out);
  if (s.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    // Guards the substr below: a longer expected text would wrap the start position around and
    // make substr throw; ASSERT also returns from check.
    ASSERT_GE(r.err.size(), s.err.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - s.err.size()), s.err) << r.err;
  }
  if (s.syslog) {
    EXPECT_EQ(r.syslog, *s.syslog);
  }
  // Unchanged means the same text and the same inode, so even an identical rewrite fails this
  // branch.
  if (s.fileUnchanged) {
    EXPECT_EQ(std::filesystem::exists(c.kzm()) ? readFile(c.kzm()) : "", before);
    EXPECT_EQ(inodeOf(c.kzm()), inodeBefore) << "the file was written again";
  } else if (s.exit == 0 && inodeBefore != 0) {
    EXPECT_NE(inodeOf(c.kzm()), inodeBefore) << "the file was not written";
    if (s.rewrittenSame) {
      EXPECT_EQ(readFile(c.kzm()), before);
    }
  }
}

// Priorities 6 and 3 are the syslog info and error levels; 8 is the facility every expected line
// carries.
std::string info(const std::string& m) { return "scaffin|8|6|" + m; }
std::string error(const std::string& m) { return "scaffin|8|3|" + m; }

// The steps share one controller and run in order, so each sees the file the earlier ones left.
TEST(EndToEnd, ACommandSessionOnASimulatedController) {
  Controller c;
  {
    // A first run of -h doubles as the namespace probe; later runs in this test need no skip
    // check.
    RUN_OR_SKIP(probe, c.run({"-h"}));
    EXPECT_EQ(probe.exit, 0);
  }
  const std::string tk = std::string(kChronel) + "/TimeKeepers/libtk.so";
  const std::string servo = std::string(kChronel) + "/Servos/libservo.so";
  const std::string k = "kzm.json";
  using V = std::vector<std::string>;
  // The first six steps run before any file exists, and the argument errors (status 2 or 3) still
  // appear, so they are found before the file is read. The plain run then creates the file with
  // both 802.1AS instances, and the second plain run rewrites it with the same text. Read-only
  // commands, --force included, leave it untouched.
  const std::vector<Step> steps = {
      {{}, 2, "", "scaffin: error: the following arguments are required: --kzmJsonFile\n", V{}},
      {{"--kzmJsonFile", k, "--listTRInstances"}, 4, "Could not find KZM json file: kzm.json\n", "",
       V{error("Could not find KZM json file: kzm.json")}},
      {{"--kzmJsonFile", k, "--setTRProtocolConfig", "A", "a", "1", "b"}, 3,
       "Key \"b\" does not have a corresponding value\n", "", V{error("Key \"b\" does not have a corresponding value")}},
      {{"--kzmJsonFile", k, "--setTRProtocolConfig", "A"}, 3, "No key value pairs provided.\n", "", std::nullopt},
      {{"--kzmJsonFile", k, "--removeTRProtocolConfig", "A"}, 3, "No keys provided.\n", "", std::nullopt},
      {{"--kzmJsonFile", k, "--setTRSelectionPriority", "A"}, 3, "No TRSelectionPriority value provided.\n", "",
       std::nullopt},
      {{"--kzmJsonFile", k}, 0,
       "Updating the timekeeper library to " + tk + "\nUpdating the servo library to " + servo +
           "\nAdded new TR instance \"IEEE 802.1AS-2011_1\"\nAdded new TR instance \"IEEE 802.1AS-2011_2\"\n",
       "",
       V{info("Updating the timekeeper library to " + tk), info("Updating the servo library to " + servo),
         info("Added new TR instance \"IEEE 802.1AS-2011_1\""), info("Added new TR instance \"IEEE 802.1AS-2011_2\"")}},
      {{"--kzmJsonFile", k}, 0, "", "", V{}, false, true},
      {{"--kzmJsonFile", k, "--listTRInstances", "--force"}, 0,
       "Enabled TR instances: [ \"IEEE 802.1AS-2011_1\", \"IEEE 802.1AS-2011_2\" ]\nDisabled TR instances: None\n", "",
       V{}, true},
      {{"--kzmJsonFile", k, "--getTRProtocolConfig", kAS1, "interface", "ignored"}, 0, "\"eth0\"\n", "", V{}, true},
      {{"--kzmJsonFile", k, "--getTRProtocolConfig", kAS1, "nope"}, 9,
       "TR instance \"IEEE 802.1AS-2011_1\" does not have a \"nope\" key in its protocol config\n", "", std::nullopt,
       true},
      {{"--kzmJsonFile", k, "--setTRProtocolConfig", kAS1, "priority1", "300"}, 3,
       "Configuration priority1 : 300 is not in range[0, 254]\n", "",
       V{error("Configuration priority1 : 300 is not in range[0, 254]")}, true},
      {{"--kzmJsonFile", k, "--setTRProtocolConfig", kAS1, "nope", "1"}, 14,
       "Configuration value nope is not settable\n", "", std::nullopt, true},
      {{"--kzmJsonFile", k, "--setTRProtocolConfig", kAS1, "priority1", "250", "logSyncInterval", "-4"}, 0, "", "",
       V{}},
      {{"--kzmJsonFile", k, "--getTRProtocolConfig", kAS1, "priority1"}, 0, "250\n", "", V{}, true},
      {{"--kzmJsonFile", k, "--getTRProtocolConfig", kAS1, "logSyncInterval"}, 0, "-4\n", "", V{}, true},
      {{"--kzmJsonFile", k, "--removeTRProtocolConfig", kAS1, "priority1"}, 0,
       "Removing TR protocol config options of instance \"IEEE 802.1AS-2011_1\": priority1\n", "", V{}},
      {{"--kzmJsonFile", k, "--getTRProtocolConfig", kAS1, "priority1"}, 0, "246\n", "", V{}, true},
      {{"--kzmJsonFile", k, "--removeTRProtocolConfig", kAS1, "priority2", "nope"}, 3,
       "Removing TR protocol config options of instance \"IEEE 802.1AS-2011_1\": priority2 nope\n"
       "nope not present in protocol config.\n",
       "", V{error("nope not present in protocol config.")}, true},
      {{"--kzmJsonFile", k, "--setTRSelectionPriority", kAS2, "-2"}, 0, "", "", V{}},
      {{"--kzmJsonFile", k, "--setTRSelectionPriority", kAS2, "256"}, 3,
       "TR Selection Priority 256 is not in range[-2, 255]\n", "", std::nullopt, true},
      {{"--kzmJsonFile", k, "--setTRSelectionPriority", "Nope", "1"}, 12, "TR instance \"Nope\" not found\n", "",
       std::nullopt, true},
      {{"--kzmJsonFile", k, "--disableTRInstances", kAS2}, 0, "Disabling TR instance(s): ['IEEE 802.1AS-2011_2']\n",
       "", V{}},
      {{"--kzmJsonFile", k, "--enableTRInstances", kAS2, "Nope"}, 12,
       "Enabling TR instance(s): ['IEEE 802.1AS-2011_2', 'Nope']\nTR instance \"Nope\" not found\n", "",
       V{error("TR instance \"Nope\" not found")}, true},
      {{"--kzmJsonFile", k, "--listTRInstances"}, 0,
       "Enabled TR instances: [ \"IEEE 802.1AS-2011_1\" ]\nDisabled TR instances: [ \"IEEE 802.1AS-2011_2\" ]\n", "",
       V{}, true},
      {{"--kzmJsonFile", k, "--enableTRInstances", "a", "--disableTRInstances", "b"}, 2, "",
       "scaffin: error: argument --disableTRInstances: not allowed with argument --enableTRInstances\n", V{}, true},
      {{"--kzmJsonFile", k, "--s", "x"}, 2, "",
       "scaffin: error: ambiguous option: --s could match --setTRProtocolConfig, --setTRSelectionPriority\n", V{},
       true},
  };
  for (const Step& s : steps) check(c, s);

  // At the end, -2 has become the word "unusable", logSyncInterval survived the removal of
  // priority1, defaults holds the absolute description path, and the text has no trailing newline.
  const Json f = parseJsonText(readFile(c.kzm()));
  EXPECT_EQ(f["disabled"][kAS2]["priority"], "unusable");
  EXPECT_EQ(f["timeReferences"][kAS1]["protocolConfig"]["logSyncInterval"], -4);
  EXPECT_EQ(f["timeReferences"][kAS1]["defaults"], std::string(kChronel) + "/TimeReferences/tr_gptp.json");
  EXPECT_NE(readFile(c.kzm()).back(), '\n');
}

TEST(EndToEnd, HelpComesAfterTheInterfaceScan) {
  Controller c;
  RUN_OR_SKIP(help, c.run({"-h", "--bogus"}));
  EXPECT_EQ(help.exit, 0);
  // -h wins over the unknown --bogus: usage on standard output and status 0.
  EXPECT_EQ(help.out.rfind("usage: scaffin [-h]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("\noptional arguments:\n"), std::string::npos);
  // An interface whose vendor file cannot be read makes even -h fail, so the interface scan runs
  // before help is printed.
  c.sysfs().addUnreadableInterface("eth9");
  const RunResult broken = c.run({"-h"});
  EXPECT_EQ(broken.exit, 1);
  EXPECT_EQ(broken.err, "");
  // The error naming the file goes to standard output with one error line in syslog; standard
  // error stays empty.
  EXPECT_NE(broken.out.find("/sys/class/net/eth9/device/vendor"), std::string::npos) << broken.out;
  ASSERT_EQ(broken.syslog.size(), 1u);
  EXPECT_EQ(broken.syslog[0].rfind("scaffin|8|3|", 0), 0u) << broken.syslog[0];
}

TEST(EndToEnd, ConflictsStopTheWriteUnlessForced) {
  Controller c;
  RUN_OR_SKIP(first, c.run({"--kzmJsonFile", "kzm.json"}));
  ASSERT_EQ(first.exit, 0) << first.out << first.err;
  Json f = parseJsonText(readFile(c.kzm()));
  // Moving AS_2 to eth0 gives it the same protocol config as AS_1, a conflict between enabled
  // instances.
  f["timeReferences"][kAS2]["protocolConfig"]["interface"] = "eth0";
  // Other copies AS_1's defaults but has no protocol config, and it does not appear in the
  // conflict message.
  f["timeReferences"]["Other"] = {{"defaults", f["timeReferences"][kAS1]["defaults"]}};
  writeFile(c.kzm(), dumpJsonText(f));
  const std::string before = readFile(c.kzm());
  const std::string message =
      "Two or more TR instances found with config {\"interface\": \"eth0\"}. Only one of these instances can be "
      "enabled: ['IEEE 802.1AS-2011_1', 'IEEE 802.1AS-2011_2']";
  // Disabling Other does not touch the conflict, yet the write is refused with 13: the check
  // covers every instance still enabled after the command.
  const RunResult r = c.run({"--kzmJsonFile", "kzm.json", "--disableTRInstances", "Other"});
  EXPECT_EQ(r.exit, 13);
  EXPECT_EQ(r.out, "Disabling TR instance(s): ['Other']\n" + message + "\n");
  EXPECT_EQ(r.syslog, (std::vector<std::string>{error(message)}));
  // The refused run leaves the file byte for byte as it was.
  EXPECT_EQ(readFile(c.kzm()), before);
  // --force lets the same command write despite the conflict and prints no conflict message.
  const RunResult forced = c.run({"--kzmJsonFile", "kzm.json", "--disableTRInstances", "Other", "--force"});
  EXPECT_EQ(forced.exit, 0);
  EXPECT_EQ(forced.out, "Disabling TR instance(s): ['Other']\n");
  EXPECT_TRUE(parseJsonText(readFile(c.kzm()))["disabled"].contains("Other"));
}

TEST(EndToEnd, ABrokenDescriptionFailsEveryCommandOnStandardError) {
  Controller c;
  RUN_OR_SKIP(first, c.run({"--kzmJsonFile", "kzm.json"}));
  ASSERT_EQ(first.exit, 0);
  // Truncated JSON: the text is 22 characters long, so the parser reports the missing value at
  // char 22, column 23.
  writeFile(c.chronel().trDir() + "/broken.json", "{\"timeReferenceType\": ");
  const RunResult r = c.run({"--kzmJsonFile", "kzm.json", "--listTRInstances"});
  EXPECT_EQ(r.exit, 1);
  // Unlike command errors, a broken description goes to standard error only, with status 1 and
  // nothing on standard output or syslog.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error parsing " + std::string(kChronel) +
                       "/TimeReferences/broken.json: Expecting value: line 1 column 23 (char 22)\n");
  EXPECT_TRUE(r.syslog.empty());

  std::filesystem::remove(c.chronel().trDir() + "/broken.json");
  // A second description naming the same type as tr_gptp.json.
  writeFile(c.chronel().trDir() + "/again.json",
            "{\"timeReferenceType\": \"IEEE 802.1AS-2011\", \"library\": \"/usr/local/hasket/share/Chronel/"
            "TimeReferences/libtr_gptp.so\"}");
  const RunResult dup = c.run({"--kzmJsonFile", "kzm.json"});
  EXPECT_EQ(dup.exit, 1);
  // Two descriptions of one type also end with status 1 and a message on standard error.
  EXPECT_NE(dup.err.find("Duplicate TR Type \"IEEE 802.1AS-2011\" found when parsing "), std::string::npos) << dup.err;
}

TEST(EndToEnd, WithEtherCatInstalledEveryCommandAsksForItsInterfacesFirst) {
  Controller c;
  c.installEthercat();
  RUN_OR_SKIP(first, c.run({"--kzmJsonFile", "kzm.json"}, {std::string(QVTARVO_STANDIN_RESOURCES) + "=eth1:5:8"}));
  EXPECT_EQ(first.exit, 0) << first.err;
  const std::string head = "Using Tarvolis to get a list of EtherCAT interfaces.\nEtherCAT Interfaces: ['eth1']\n";
  // EtherCAT_1 is added before the 802.1AS instances, and the second 802.1AS instance is added
  // disabled.
  EXPECT_EQ(first.out, head + "Updating the timekeeper library to " + kChronel + "/TimeKeepers/libtk.so\n" +
                           "Updating the servo library to " + kChronel + "/Servos/libservo.so\n" +
                           "Added new TR instance \"EtherCAT_1\"\nAdded new TR instance \"IEEE 802.1AS-2011_1\"\n" +
                           "Added new disabled TR instance \"IEEE 802.1AS-2011_2\"\n");
  // The plug-in without a validation function is noted in syslog only.
  EXPECT_NE(std::find(first.syslog.begin(), first.syslog.end(),
                      "scaffin|8|4|EtherCAT does not have a parameter validation function"),
            first.syslog.end());

  const RunResult get = c.run({"--kzmJsonFile", "kzm.json", "--getTRProtocolConfig", "EtherCAT_1", "interface"},
                              {std::string(QVTARVO_STANDIN_RESOURCES) + "=eth1:5:8"});
  EXPECT_EQ(get.exit, 0);
  // The EtherCAT interface value is an array, shown with three-space indentation after the lookup
  // lines.
  EXPECT_EQ(get.out, head + "[\n   \"eth1\"\n]\n");

  const RunResult failing = c.run({"--kzmJsonFile", "kzm.json", "--listTRInstances"},
                                  {std::string(QVTARVO_STANDIN_FAIL) + "=Initialize:-5000"});
  EXPECT_EQ(failing.exit, 1);
  EXPECT_EQ(failing.out, "Using Tarvolis to get a list of EtherCAT interfaces.\n");
  EXPECT_EQ(failing.err,
            "Unknown error occurred while retrieving Ethercat interfaces. Target: localhost, Failing status -5000: "
            "stand-in status -5000\n");

  // Without the Tarvo library directory on the search path, the lookup fails with status 1 and the
  // same message start.
  const RunResult missing = c.run({"--kzmJsonFile", "kzm.json", "--listTRInstances"}, {}, false);
  EXPECT_EQ(missing.exit, 1);
  EXPECT_NE(missing.err.find("Unknown error occurred while retrieving Ethercat interfaces. "), std::string::npos);
}

// The remaining statuses, each from a file or tree made for it.
struct StatusCase {
  // Names the generated test through the lambda at the end of the instantiation.
  const char* name;
  // Prepares the controller before the run, for example by writing kzm.json or changing the
  // product tree.
  std::function<void(Controller&)> setup;
  std::vector<std::string> args;
  int exit;
  std::string out;  // "%c" stands for the Chronel directory
};

class EndToEndStatus : public ::testing::TestWithParam<StatusCase> {};

// Instance A has defaults but no protocol config, so get reports status 10 for it.
const char* kPlainKzm =
    "{\"timeReferences\": {\"A\": {\"defaults\": \"/usr/local/hasket/share/Chronel/TimeReferences/tr_gptp.json\"}}, "
    "\"timeKeeper\": {}, \"servo\": {}}";

TEST_P(EndToEndStatus, EndsWithItsStatusAndMessage) {
  Controller c;
  GetParam().setup(c);
  const std::string before = std::filesystem::exists(c.kzm()) ? readFile(c.kzm()) : "";
  RUN_OR_SKIP(r, c.run(GetParam().args));
  std::string expected = GetParam().out;
  // Replaces every "%c"; searching from the start each time ends because kChronel contains no
  // "%c".
  for (std::size_t at; (at = expected.find("%c")) != std::string::npos;) expected.replace(at, 2, kChronel);
  EXPECT_EQ(r.exit, GetParam().exit) << r.out << r.err;
  EXPECT_EQ(r.out, expected);
  // A failing status leaves the file as it was, or still absent.
  EXPECT_EQ(std::filesystem::exists(c.kzm()) ? readFile(c.kzm()) : "", before) << "the file changed";
}

// The expected output shows how far each run got: MissingDirectory and MultipleServoPlugins print
// the timekeeper update first, while MultipleTkPlugins stops before any line. In JsonParseError,
// "{\"a\" 1}" puts the 1 at char 5, column 6.
INSTANTIATE_TEST_SUITE_P(
    Statuses, EndToEndStatus,
    ::testing::Values(
        StatusCase{"JsonParseError", [](Controller& c) { writeFile(c.kzm(), "{\"a\" 1}"); },
                   {"--kzmJsonFile", "kzm.json", "--listTRInstances"}, 5,
                   "Error parsing kzm.json: Expecting ':' delimiter: line 1 column 6 (char 5)\n"},
        StatusCase{"InvalidConfigFile",
                   [](Controller& c) { writeFile(c.kzm(), "{\"timeReferences\": {}, \"timeKeeper\": {}}"); },
                   {"--kzmJsonFile", "kzm.json", "--listTRInstances"}, 6,
                   "Missing key \"servo\" encountered in kzm.json\n"},
        StatusCase{"MissingDirectory",
                   [](Controller& c) { std::filesystem::remove_all(c.chronel().dir() + "/Servos"); },
                   {"--kzmJsonFile", "kzm.json"}, 8,
                   "Updating the timekeeper library to %c/TimeKeepers/libtk.so\nCould not find plugin directory: "
                   "%c/Servos\n"},
        StatusCase{"ProtocolConfigNotDefined", [](Controller& c) { writeFile(c.kzm(), kPlainKzm); },
                   {"--kzmJsonFile", "kzm.json", "--getTRProtocolConfig", "A"}, 10,
                   "TR instance \"A\" does not have any protocol config\n"},
        StatusCase{"AlreadyExists",
                   [](Controller& c) {
                     // The instance name in kzm.json below is the one the program would give the
                     // first 802.1AS instance, but it belongs to this Other description, so adding
                     // fails with 11.
                     c.chronel().addDescription("other.json", "Other", test::standinPlugin("noexport"));
                     writeFile(c.kzm(), "{\"timeReferences\": {\"IEEE 802.1AS-2011_1\": {\"defaults\": \"" +
                                            std::string(kChronel) +
                                            "/TimeReferences/other.json\"}}, \"timeKeeper\": {}, \"servo\": {}}");
                   },
                   {"--kzmJsonFile", "kzm.json"}, 11,
                   "Updating the timekeeper library to %c/TimeKeepers/libtk.so\nUpdating the servo library to "
                   "%c/Servos/libservo.so\nTR instance \"IEEE 802.1AS-2011_1\" already exists\n"},
        StatusCase{"MultipleTkPlugins", [](Controller& c) { c.chronel().addTimekeeper("libtk2.so.1"); },
                   {"--kzmJsonFile", "kzm.json"}, 15, "Multiple Timekeeper plugin libs found in %c/TimeKeepers\n"},
        StatusCase{"MultipleServoPlugins", [](Controller& c) { c.chronel().addServo("libservo2.so"); },
                   {"--kzmJsonFile", "kzm.json"}, 16,
                   "Updating the timekeeper library to %c/TimeKeepers/libtk.so\nMultiple Servo plugin libs found in "
                   "%c/Servos\n"},
        StatusCase{"NoDefaults",
                   [](Controller& c) {
                     // Instance A has a protocol config but no defaults, so remove fails with
                     // status 6.
                     writeFile(c.kzm(), "{\"timeReferences\": {\"A\": {\"protocolConfig\": {}}}, \"timeKeeper\": {}, "
                                        "\"servo\": {}}");
                   },
                   {"--kzmJsonFile", "kzm.json", "--removeTRProtocolConfig", "A", "x"}, 6,
                   "Missing key \"defaults\" encountered in json for TR instance A\n"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// A plug-in's warning status goes to standard error and the run goes on; a failing
// status ends the run with status 1, its text form on standard output and syslog.
TEST(EndToEnd, PluginStatusesReachTheirChannels) {
  Controller c;
  std::filesystem::create_symlink(test::standinPlugin("warn"), c.chronel().trDir() + "/libtr_warn.so");
  writeFile(c.chronel().trDir() + "/warn.json",
            "{\"timeReferenceType\": \"Warned\", \"library\": \"" + std::string(kChronel) +
                "/TimeReferences/libtr_warn.so\"}");
  RUN_OR_SKIP(warned, c.run({"--kzmJsonFile", "kzm.json"}));
  EXPECT_EQ(warned.exit, 0) << warned.out;
  EXPECT_EQ(warned.err, "WARN(17, {\"warning\":\"stand-in details\"})\n");
  EXPECT_NE(warned.out.find("Added new TR instance \"Warned_1\"\n"), std::string::npos) << warned.out;

  const std::string before = readFile(c.kzm());
  std::filesystem::remove(c.chronel().trDir() + "/libtr_warn.so");
  std::filesystem::create_symlink(test::standinPlugin("fail"), c.chronel().trDir() + "/libtr_warn.so");
  const RunResult failed = c.run({"--kzmJsonFile", "kzm.json", "--setTRProtocolConfig", "Warned_1", "mode", "b"});
  EXPECT_EQ(failed.exit, 1);
  EXPECT_EQ(failed.err, "");
  const std::string diagnostic = "Failing status in plug-in call: FAIL(-52000, {})";
  EXPECT_EQ(failed.out, diagnostic + "\n");
  EXPECT_EQ(failed.syslog, (std::vector<std::string>{error(diagnostic)}));
  // The failed set does not write the file.
  EXPECT_EQ(readFile(c.kzm()), before);
}

TEST(EndToEnd, MissingPluginNamesTheLibraryAndTheFile) {
  Controller c;
  // The description lies outside the product tree and names a library that does not exist.
  writeFile(c.work() + "/elsewhere.json", "{\"timeReferenceType\": \"X\", \"library\": \"/nowhere/libx.so\"}");
  writeFile(c.kzm(), "{\"timeReferences\": {\"X_1\": {\"defaults\": \"" + c.work() +
                         "/elsewhere.json\"}}, \"timeKeeper\": {}, \"servo\": {}}");
  const std::string before = readFile(c.kzm());
  RUN_OR_SKIP(r, c.run({"--kzmJsonFile", "kzm.json"}));
  // Status 7 comes after the timekeeper and servo updates, with a message naming both the library
  // and the description file.
  EXPECT_EQ(r.exit, 7);
  EXPECT_EQ(r.out, "Updating the timekeeper library to " + std::string(kChronel) +
                       "/TimeKeepers/libtk.so\nUpdating the servo library to " + kChronel +
                       "/Servos/libservo.so\nUnable to find library /nowhere/libx.so, present in " + c.work() +
                       "/elsewhere.json\n");
  EXPECT_EQ(readFile(c.kzm()), before);
}

TEST(EndToEnd, TheChronelDirectoryIsResolvedAgainstTheWorkingDirectory) {
  Controller c;
  // A lone "/" names the working directory: run from a copy of the product tree.
  const std::string copy = c.work() + "/copy";
  std::filesystem::create_directories(copy + "/TimeKeepers");
  std::filesystem::create_directories(copy + "/Servos");
  writeFile(copy + "/TimeKeepers/libtk9.so", "");
  writeFile(copy + "/Servos/libs9.so", "");
  // "copy/../copy/" is resolved against the working directory and normalised to copy.
  RUN_OR_SKIP(r, c.run({"--kzmJsonFile", c.kzm(), "--chronelDir", "copy/../copy/"}));
  EXPECT_EQ(r.exit, 0) << r.err;
  // A missing TimeReferences directory is only noted, and the run still ends with 0.
  EXPECT_EQ(r.out, "Updating the timekeeper library to " + copy + "/TimeKeepers/libtk9.so\nUpdating the servo library to " +
                       copy + "/Servos/libs9.so\nCould not find TimeReferences directory: " + copy +
                       "/TimeReferences. No TimeReferences will be added to the configuration.\n");
}

TEST(EndToEnd, MessagesReachSyslogAsTextNeverAsAFormat) {
  Controller c;
  RUN_OR_SKIP(first, c.run({"--kzmJsonFile", "kzm.json"}));
  ASSERT_EQ(first.exit, 0);
  // The id holds printf-style conversions and a newline followed by two spaces.
  const RunResult r = c.run({"--kzmJsonFile", "kzm.json", "--enableTRInstances", "x%s%n%d\n  y"});
  EXPECT_EQ(r.exit, 12);
  // The announcement shows the newline escaped as \n, while the not-found message keeps it raw.
  EXPECT_EQ(r.out, "Enabling TR instance(s): ['x%s%n%d\\n  y']\nTR instance \"x%s%n%d\n  y\" not found\n");
  // In syslog the newline and the spaces after it become one space, and %s%n%d arrive as literal
  // text.
  EXPECT_EQ(r.syslog, (std::vector<std::string>{error("TR instance \"x%s%n%d y\" not found")}));
}

TEST(EndToEnd, AKzmJsonBehindALinkIsReplacedWhereTheLinkPoints) {
  Controller c;
  RUN_OR_SKIP(first, c.run({"--kzmJsonFile", "real.json"}));
  ASSERT_EQ(first.exit, 0);
  // kzm.json becomes a relative link to real.json in the work directory.
  std::filesystem::create_symlink("real.json", c.kzm());
  const RunResult r = c.run({"--kzmJsonFile", "kzm.json", "--disableTRInstances", kAS1});
  EXPECT_EQ(r.exit, 0) << r.out;
  // After the write the link is still a link, and the change is in real.json.
  EXPECT_TRUE(std::filesystem::is_symlink(c.kzm()));
  EXPECT_TRUE(parseJsonText(readFile(c.work() + "/real.json"))["disabled"].contains(kAS1));
}

TEST(EndToEnd, AFailedWriteToStandardOutputEndsWithStatus1) {
  Controller c;
  RUN_OR_SKIP(first, c.run({"--kzmJsonFile", "kzm.json"}));
  ASSERT_EQ(first.exit, 0);
  // Every write to /dev/full fails with "No space left on device".
  c.sendStandardOutputTo("/dev/full");
  const std::string diagnostic =
      "file error in standard output: Could not write to standard output: No space left on device\n";
  struct Case {
    std::vector<std::string> args;
    int exit;
  };
  // Each case reports the lost output on standard error; the status is 1 unless the command had
  // already failed.
  const Case cases[] = {
      {{"--kzmJsonFile", "kzm.json", "--listTRInstances"}, 1},
      {{"--kzmJsonFile", "kzm.json", "--getTRProtocolConfig", kAS1}, 1},
      {{"-h"}, 1},
      // A run that failed keeps its own status.
      {{"--kzmJsonFile", "kzm.json", "--enableTRInstances", "nobody"}, 12},
      // What the command changed is written; only its message was lost.
      {{"--kzmJsonFile", "kzm.json", "--disableTRInstances", kAS2}, 1},
  };
  for (const Case& k : cases) {
    // The last argument names the case in failure output.
    SCOPED_TRACE(k.args.back());
    const RunResult r = c.run(k.args);
    EXPECT_EQ(r.exit, k.exit);
    EXPECT_EQ(r.err, diagnostic);
  }
  // The disable ran despite the lost message, so AS_2 is in the disabled list.
  EXPECT_TRUE(parseJsonText(readFile(c.kzm()))["disabled"].contains(kAS2));
  // Nothing is said when standard output takes everything.
  c.sendStandardOutputTo("/dev/null");
  const RunResult ok = c.run({"--kzmJsonFile", "kzm.json", "--listTRInstances"});
  EXPECT_EQ(ok.exit, 0);
  EXPECT_EQ(ok.err, "");
}

// The 802.1AS plug-in refers to the manager engine's functions; where the engine
// is not found the loader refuses the plug-in, and the run fails with the
// loader's message instead of going on with guessed defaults.
TEST(EndToEnd, WithoutTheManagerEngineThePluginIsNotLoaded) {
  Controller c;
  c.withoutEngine();
  RUN_OR_SKIP(r, c.run({"--kzmJsonFile", "kzm.json"}));
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  // The loader's message goes to standard output and names an unresolved symbol with the qvkzm_
  // prefix; no kzm.json is created.
  EXPECT_NE(r.out.find("libtr_gptp.so: undefined symbol: qvkzm_"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(c.kzm()));
}

}  // namespace
}  // namespace scaffin
