/*
 * Test helpers: a temporary directory removed with its owner, whole-file reads and writes, and
 * line splitting. They also capture stdout, stderr and the syslog sink, build a fake sysfs net
 * tree and a Chronel directory layout, give the paths to libraries fixed at build time, and set an
 * environment variable for a scope. TempDir, Capture and ScopedEnv undo their changes in their
 * destructors, so nesting them relies on reverse destruction order. FakeSysfs numbers its PCI
 * device directories with a counter, so each added interface gets its own vendor and device files.
 */
#include "scaffin/tests/testSupport.h"

#include "scaffin/src/scaffinHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace scaffin::test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "scaffin-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, which is why a writable string buffer is passed.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing if removal fails.
  fs::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& text) {
  // Parent directories are created first so that callers can write into nested paths.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  // Checked after writing, so that both a failed open and a failed write are caught.
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A final line feed adds no empty line: "a\n\nb\n" gives a, an empty line and b, and empty text
// gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    out.push_back(text.substr(pos, end - pos));
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

Capture::Capture() : syslog_(std::make_shared<std::vector<std::string>>()) {
  oldOut_ = std::cout.rdbuf(out_.rdbuf());
  oldErr_ = std::cerr.rdbuf(err_.rdbuf());
  auto log = syslog_;
  // The sink lambda holds its own copy of the shared pointer, and it stores each entry as
  // "level|message".
  setSyslogSinkForTesting([log](int level, const std::string& message) {
    log->push_back(std::to_string(level) + "|" + message);
  });
}

Capture::~Capture() {
  std::cout.rdbuf(oldOut_);
  std::cerr.rdbuf(oldErr_);
  // Clearing the sink stops later syslog calls from reaching this object's vector.
  setSyslogSinkForTesting(nullptr);
}

FakeSysfs::FakeSysfs(const std::string& root) : root_(root) { fs::create_directories(netDir()); }

void FakeSysfs::addPciInterface(const std::string& name, const std::optional<std::string>& vendor,
                                const std::optional<std::string>& device) {
  // The counter gives each interface a distinct PCI directory for its vendor and device files.
  const std::string pci = root_ + "/devices/pci0000:00/0000:0" + std::to_string(++nextDevice_) + ":00.0";
  fs::create_directories(pci + "/net/" + name);
  if (vendor) writeFile(pci + "/vendor", *vendor);
  if (device) writeFile(pci + "/device", *device);
  // As in sysfs, the interface's device link points to the PCI directory, and the net entry is a
  // link to the interface directory.
  fs::create_directory_symlink(pci, pci + "/net/" + name + "/device");
  fs::create_directory_symlink(pci + "/net/" + name, netDir() + "/" + name);
}

void FakeSysfs::addVirtualInterface(const std::string& name) {
  const std::string dir = root_ + "/devices/virtual/net/" + name;
  fs::create_directories(dir);
  // A virtual interface has no device link, so it has no vendor or device to read.
  fs::create_directory_symlink(dir, netDir() + "/" + name);
}

void FakeSysfs::addRegularFile(const std::string& name) { writeFile(netDir() + "/" + name, "bond0\n"); }

void FakeSysfs::addUnreadableInterface(const std::string& name) {
  const std::string pci = root_ + "/devices/pci0000:00/0000:0" + std::to_string(++nextDevice_) + ":00.0";
  // vendor is made a directory, so the scan finds it but cannot read it as a file.
  fs::create_directories(pci + "/vendor");
  writeFile(pci + "/device", "0x1533\n");
  fs::create_directories(pci + "/net/" + name);
  fs::create_directory_symlink(pci, pci + "/net/" + name + "/device");
  fs::create_directory_symlink(pci + "/net/" + name, netDir() + "/" + name);
}

ChronelFixture::ChronelFixture(const std::string& dir, bool withTimeReferences) : dir_(dir) {
  fs::create_directories(dir_ + "/TimeKeepers");
  fs::create_directories(dir_ + "/Servos");
  if (withTimeReferences) fs::create_directories(trDir());
}

void ChronelFixture::addTimekeeper(const std::string& name) { writeFile(dir_ + "/TimeKeepers/" + name, ""); }
void ChronelFixture::addServo(const std::string& name) { writeFile(dir_ + "/Servos/" + name, ""); }

std::string ChronelFixture::addDescription(const std::string& file, const std::string& type,
                                           const std::string& library) {
  Json desc = {{"timeReferenceType", type}, {"library", library}};
  const std::string path = trDir() + "/" + file;
  // The description names only the type and the library path.
  writeFile(path, dumpJsonText(desc));
  return path;
}

std::string standinPlugin(const std::string& mode) {
  return std::string(TR_STANDIN_DIR) + "/libtr_standin_" + mode + ".so";
}
std::string enginePath() { return ENGINE_LIB; }
std::string gptpPluginPath() { return TR_GPTP_LIB; }
std::string tarvoPath() { return TARVO_LIB; }
std::string tarvoIncompletePath() { return TARVO_INCOMPLETE_LIB; }

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace scaffin::test
