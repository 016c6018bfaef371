// Helpers of the scaffin tests: temporary trees (a fake sysfs, a Chronel product
// directory), output and syslog capture, and the paths of the built stand-ins.
#pragma once

#include "scaffin/src/jsonText.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace scaffin::test {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// The lines of a text, without their line breaks (a last line without one counts).
std::vector<std::string> splitLines(const std::string& text);

// Captures std::cout, std::cerr and the syslog messages while alive.
class Capture {
 public:
  Capture();
  ~Capture();
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }
  // "<level>|<message>" per message.
  const std::vector<std::string>& syslog() const { return *syslog_; }

 private:
  std::ostringstream out_, err_;
  std::streambuf* oldOut_;
  std::streambuf* oldErr_;
  std::shared_ptr<std::vector<std::string>> syslog_;
};

// A sysfs class/net tree: interfaces whose device directory holds vendor and
// device files, linked the way sysfs links them (absolute links into a devices
// tree beside the class directory).
class FakeSysfs {
 public:
  explicit FakeSysfs(const std::string& root);
  // An interface on a PCI device with these attribute texts (none: file absent).
  void addPciInterface(const std::string& name, const std::optional<std::string>& vendor,
                       const std::optional<std::string>& device);
  // An interface without a device link (loopback, virtual ones).
  void addVirtualInterface(const std::string& name);
  // A regular file in the class directory (as bonding_masters is).
  void addRegularFile(const std::string& name);
  // An interface whose vendor attribute cannot be read (it is a directory).
  void addUnreadableInterface(const std::string& name);
  std::string netDir() const { return root_ + "/sys/class/net"; }

 private:
  std::string root_;
  int nextDevice_ = 0;
};

// A Chronel product directory with TimeKeepers, Servos and TimeReferences.
class ChronelFixture {
 public:
  explicit ChronelFixture(const std::string& dir, bool withTimeReferences = true);
  const std::string& dir() const { return dir_; }
  std::string trDir() const { return dir_ + "/TimeReferences"; }
  void addTimekeeper(const std::string& name);
  void addServo(const std::string& name);
  // Writes TimeReferences/<file> naming `type` and `library`; returns its path.
  std::string addDescription(const std::string& file, const std::string& type, const std::string& library);

 private:
  std::string dir_;
};

// Paths of the built libraries the tests load.
std::string standinPlugin(const std::string& mode);  // libtr_standin_<mode>.so
std::string enginePath();                             // the manager-engine stand-in
std::string gptpPluginPath();                         // the real libtr_gptp.so
std::string tarvoPath();                              // libqvtarvo.so stand-in
std::string tarvoIncompletePath();                    // the build without one entry

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace scaffin::test
