// The scans: I210 interfaces in sysfs, plug-in libraries, TR description files.
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinHelpers.h"
#include "scaffin/src/scaffin_412x.h"
#include "scaffin/tests/testSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace scaffin {
namespace {

using test::TempDir;
using test::writeFile;

// Only entries whose vendor and device both match eth0's values are kept, and a trailing line feed
// is optional, as eth1 shows. The scan skips the upper-case 0X prefix of eth4, the other device of
// eth2, the missing device file of eth3, the other vendor of eth5, the virtual links and the plain
// file. Byte order puts eth10 after eth1.
TEST(InterfaceScan, FindsTheI210InterfacesSortedByByteValue) {
  TempDir dir;
  test::FakeSysfs sysfs(dir.path());
  sysfs.addPciInterface("eth10", "0x8086\n", "0x1533\n");
  sysfs.addPciInterface("eth0", "0x8086\n", "0x1533\n");
  sysfs.addPciInterface("eth1", "0x8086", "0x1533");  // no line feed
  sysfs.addPciInterface("eth2", "0x8086\n", "0x10d3\n");
  sysfs.addPciInterface("eth3", "0x8086\n", std::nullopt);
  sysfs.addPciInterface("eth4", "0X8086\n", "0x1533\n");
  sysfs.addPciInterface("eth5", "0x1af4\n", "0x1533\n");
  sysfs.addVirtualInterface("lo");
  sysfs.addVirtualInterface("veth0");
  sysfs.addRegularFile("bonding_masters");
  EXPECT_EQ(getI210InterfaceNames(sysfs.netDir()), (std::vector<std::string>{"eth0", "eth1", "eth10"}));
}

// An empty net directory gives an empty list, not a failure.
TEST(InterfaceScan, AnEmptyTreeHasNoInterfaces) {
  TempDir dir;
  test::FakeSysfs sysfs(dir.path());
  EXPECT_TRUE(getI210InterfaceNames(sysfs.netDir()).empty());
}

// Each kind of entry that is skipped, alone in the tree (so it is also the last
// entry listed): skipping it is no failure of the listing.
struct SkippedEntry {
  // The label printed when the case fails.
  const char* what;
  // Adds the single entry to the fake tree.
  void (*add)(test::FakeSysfs&);
};

class InterfaceScanSkips : public ::testing::TestWithParam<SkippedEntry> {};

TEST_P(InterfaceScanSkips, AnEntryWithoutI210AttributesAloneGivesNoInterface) {
  TempDir dir;
  test::FakeSysfs sysfs(dir.path());
  GetParam().add(sysfs);
  EXPECT_EQ(getI210InterfaceNames(sysfs.netDir()), std::vector<std::string>{}) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Alone, InterfaceScanSkips,
    ::testing::Values(
        SkippedEntry{"virtual", [](test::FakeSysfs& s) { s.addVirtualInterface("lo"); }},
        SkippedEntry{"regular file", [](test::FakeSysfs& s) { s.addRegularFile("bonding_masters"); }},
        SkippedEntry{"no device file", [](test::FakeSysfs& s) { s.addPciInterface("eth3", "0x8086\n", std::nullopt); }},
        SkippedEntry{"no vendor file", [](test::FakeSysfs& s) { s.addPciInterface("eth3", std::nullopt, "0x1533\n"); }},
        SkippedEntry{"other device", [](test::FakeSysfs& s) { s.addPciInterface("eth2", "0x8086\n", "0x10d3\n"); }}));

// Many skipped entries beside one I210: whichever entry the directory lists last
// (a skipped one, most likely), the scan ends without a failure.
TEST(InterfaceScan, SkippedEntriesListedLastAreNoFailure) {
  // Forty virtual links make it likely that a skipped entry is the one listed last.
  TempDir dir;
  test::FakeSysfs sysfs(dir.path());
  sysfs.addPciInterface("eth0", "0x8086\n", "0x1533\n");
  for (int i = 0; i < 40; ++i) sysfs.addVirtualInterface("veth" + std::to_string(i));
  EXPECT_EQ(getI210InterfaceNames(sysfs.netDir()), std::vector<std::string>{"eth0"});
}

// An interface whose vendor attribute is a directory cannot be read and fails the whole scan, and
// so does a net directory that does not exist.
TEST(InterfaceScan, AnAttributeThatCannotBeReadOrAMissingDirectoryIsAFailure) {
  TempDir dir;
  test::FakeSysfs sysfs(dir.path());
  sysfs.addPciInterface("eth0", "0x8086\n", "0x1533\n");
  sysfs.addUnreadableInterface("eth9");
  EXPECT_THROW(getI210InterfaceNames(sysfs.netDir()), Failure);
  EXPECT_THROW(getI210InterfaceNames(dir / "none"), Failure);
}

// The accepted names here include up to three numeric version parts and one name with surrounding
// spaces. The rejected ones have four parts, a hyphen, an empty stem, a trailing dot, a
// non-numeric part, no lib prefix or text after .so. Both lists are sorted because directory order
// is not fixed.
TEST(PluginScan, TakesLibraryNamesOnlyInDirectoryOrder) {
  TempDir dir;
  const std::vector<std::string> good = {"libfoo.so", "libfoo.so.1", "libfoo.so.1.2.3", " libsp.so ", "lib_x9.so.10"};
  const std::vector<std::string> bad = {"libfoo.so.1.2.3.4", "lib-foo.so", "lib.so", "libfoo.so.", "libfoo.so.1a",
                                        "README", "foo.so", "libfoo.sox"};
  for (const auto& n : good) writeFile(dir / n, "");
  for (const auto& n : bad) writeFile(dir / n, "");
  std::vector<std::string> libs = getPluginLibs(dir.path());
  std::vector<std::string> expected;
  // Results are full paths, so the expectation joins each name to the directory.
  for (const auto& n : good) expected.push_back(dir / n);
  std::sort(libs.begin(), libs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(libs, expected);
  // A missing directory and a path that is a regular file fail with different exceptions.
  EXPECT_THROW(getPluginLibs(dir / "none"), DirectoryNotFound);
  EXPECT_THROW(getPluginLibs(dir / "libfoo.so"), Failure);  // exists, no directory
}

// Only names ending in lower-case .json count, so UPPER.JSON, .json.bak and the other files are
// left out.
TEST(PluginScan, TakesDescriptionFilesByTheirJsonEnding) {
  TempDir dir;
  for (const char* n : {"a.json", "b.json", "UPPER.JSON", "notes.txt", "8021as_wrapper", ".json.bak"})
    writeFile(dir / n, "");
  std::vector<std::string> found = scanForTrs(dir.path());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{dir / "a.json", dir / "b.json"}));
  EXPECT_THROW(scanForTrs(dir / "none"), DirectoryNotFound);
}

TEST(PluginScan, TheInstalledMapNamesEachTypeOnce) {
  TempDir dir;
  test::ChronelFixture chronel(dir / "Chronel");
  writeFile(dir / "libtr.so", "");
  const std::string a = chronel.addDescription("a.json", "TypeA", dir / "libtr.so");
  const std::string b = chronel.addDescription("b.json", "TypeB", dir / "libtr.so");
  // The map goes from each description's timeReferenceType to the path of its file.
  const Json installed = getInstalledTrPlugins(chronel.trDir());
  EXPECT_EQ(installed, (Json{{"TypeA", a}, {"TypeB", b}}));

  // A second file that also claims TypeA makes the scan fail with status 6.
  const std::string a2 = chronel.addDescription("a2.json", "TypeA", dir / "libtr.so");
  try {
    getInstalledTrPlugins(chronel.trDir());
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(e.status(), 6);
    const std::string m = e.what();
    // Which file counts as first depends on directory order, so both orders of the two paths are
    // accepted.
    EXPECT_TRUE(m == "Duplicate TR Type \"TypeA\" found when parsing " + a2 + ". First encountered in " + a ||
                m == "Duplicate TR Type \"TypeA\" found when parsing " + a + ". First encountered in " + a2)
        << m;
  }
  EXPECT_THROW(getInstalledTrPlugins(dir / "none"), DirectoryNotFound);
  std::filesystem::remove(a2);
  // Once the duplicate is gone, a link pointing at a missing file also fails the scan with
  // DirectoryNotFound.
  std::filesystem::create_symlink(dir / "nowhere.json", chronel.trDir() + "/dangling.json");
  EXPECT_THROW(getInstalledTrPlugins(chronel.trDir()), DirectoryNotFound);
}

// The expectations treat an object as containing another when each key of the other is present
// with a contained value, so the empty object is contained; 1 and 1.0 compare equal, and arrays
// must match in order.
TEST(Containment, ObjectsContainTheirPartsAndNumbersCompareByValue) {
  const Json inst = {{"defaults", "/d"}, {"protocolConfig", {{"interface", "eth0"}, {"n", 1}}}};
  EXPECT_TRUE(jsonContains(inst, Json{{"protocolConfig", {{"interface", "eth0"}}}}));
  EXPECT_TRUE(jsonContains(inst, Json::object()));
  EXPECT_TRUE(jsonContains(inst, Json{{"protocolConfig", {{"n", 1.0}}}}));
  EXPECT_FALSE(jsonContains(inst, Json{{"protocolConfig", {{"interface", "eth1"}}}}));
  EXPECT_FALSE(jsonContains(inst, Json{{"other", 1}}));
  EXPECT_TRUE(jsonContains(Json::array({"a", "b"}), Json::array({"a", "b"})));
  EXPECT_FALSE(jsonContains(Json::array({"a", "b"}), Json::array({"b", "a"})));
}

}  // namespace
}  // namespace scaffin
