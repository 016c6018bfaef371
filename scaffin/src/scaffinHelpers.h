// Messages of the generator (standard output and syslog) and the scans of the
// Chronel product directory.
#pragma once

#include "scaffin/src/jsonText.h"

#include <syslog.h>

#include <functional>
#include <string>
#include <vector>

namespace scaffin {

class ChronelConfig;

// Opens syslog with the ident "scaffin", no options and the user facility.
void openScaffinSyslog();
void closeScaffinSyslog();

// Sends `message` to syslog at `level` exactly as given (never as a format).
void syslogMessage(int level, const std::string& message);

// Writes `message` and a line break to standard output, then sends it to syslog
// at `level` with every run of white space made one space and both ends trimmed.
void printAndSyslog(const std::string& message, int level = LOG_INFO);

// Test seam: while set, syslog messages go to `sink` instead of syslog.
using SyslogSink = std::function<void(int level, const std::string& message)>;
void setSyslogSinkForTesting(SyslogSink sink);

// Whole text of a file; a file that cannot be opened or read is a Failure (the
// `where` names the operation).
std::string readTextFile(const std::string& path, const std::string& where);

// Library paths in `directory` (the directory path, "/" and the entry name as
// listed), in directory order: entries whose name, trimmed, matches
// lib\w+\.so((\.\d+){1,3})?. A missing directory throws DirectoryNotFound; one that
// exists but cannot be listed is a Failure.
std::vector<std::string> getPluginLibs(const std::string& directory);

// Paths of the entries of `directory` whose name ends with ".json", in directory
// order. A missing directory throws DirectoryNotFound.
std::vector<std::string> scanForTrs(const std::string& directory);

// A directory or description file named by the installed scan was not found.
class DirectoryNotFound : public std::runtime_error {
 public:
  explicit DirectoryNotFound(const std::string& path)
      : std::runtime_error("not found: " + path), path_(path) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// TR type -> description path of every description file in `directory` (the
// installed map), in directory order. Statuses 5, 6 and 7 of parseTrJsonFile pass
// through; a second file of one type fails with status 6 naming both files. A
// missing directory or description file throws DirectoryNotFound.
Json getInstalledTrPlugins(const std::string& directory);

// Id of the existing instance of the plug-in described by `path` that holds
// `resource`, or "" when there is none. A one-per-system type answers its single
// instance, and fails with status 1 when it has several.
std::string getTrInstWithResourceJson(ChronelConfig& config, const std::string& path,
                                      const Json& resource, const Json& policy,
                                      const std::string& trType);

// Whether `a` contains `b`: equal values, or for two objects every member of b in
// a with a containing value.
bool jsonContains(const Json& a, const Json& b);

}  // namespace scaffin
