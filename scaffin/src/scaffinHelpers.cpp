/*
 * Writes the generator's messages to standard output and syslog, reads whole text files, and scans
 * the product directory for plug-in libraries and description files. The scans share
 * listDirectory, which turns a missing directory into DirectoryNotFound and any other listing
 * error into Failure. getInstalledTrPlugins builds on scanForTrs and the description parser to map
 * each type to its file, and getTrInstWithResourceJson searches the configuration's instances for
 * the one holding a resource. Syslog output goes to a replaceable sink while a test has set one.
 */
#include "scaffin/src/scaffinHelpers.h"

#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/unicodeTables.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

namespace scaffin {

namespace {

SyslogSink& sinkSlot() {
  // Function-local, so the sink exists before any use; it stays empty until a test sets it, and an
  // empty sink means real syslog.
  static SyslogSink sink;
  return sink;
}

// openlog keeps the pointer: the ident must outlive the program's use of syslog.
constexpr const char kIdent[] = "scaffin";

// ASCII white space only; trim uses it, while collapseWhiteSpace uses the Unicode test.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Length of the white space at text[i] (one code point), or 0.
std::size_t whiteSpaceAt(const std::string& text, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return isWhiteSpaceCodePoint(c) ? 1 : 0;
  char32_t cp = 0;
  const std::size_t len = decodeUtf8At(text, i, &cp);
  // A byte that does not start valid UTF-8 counts as no white space and is later copied as it is.
  return len != 0 && isWhiteSpaceCodePoint(cp) ? len : 0;
}

// Every run of white space (Unicode's, line and paragraph separators included)
// made one space, none at either end.
std::string collapseWhiteSpace(const std::string& text) {
  std::string out;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t len = whiteSpaceAt(text, i)) {
      // Set only once text has been written, so leading white space adds nothing; trailing white
      // space is dropped because a space is written only before the next kept byte. Example: two
      // spaces, "a", a tab, a line separator, " b" and a newline give "a b".
      pendingSpace = !out.empty();
      i += len;
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += text[i++];
  }
  return out;
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Bytes of 0x80 and above count as word bytes, so the bytes of non-ASCII UTF-8 letters pass.
bool isWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// lib\w+\.so((\.\d+){1,3})? over the whole name.
bool isPluginLibName(const std::string& name) {
  if (name.compare(0, 3, "lib") != 0) return false;
  std::size_t i = 3;
  while (i < name.size() && isWordByte(static_cast<unsigned char>(name[i]))) ++i;
  // "lib.so" fails here because the word part is empty.
  if (i == 3 || name.compare(i, 3, ".so") != 0) return false;
  i += 3;
  int groups = 0;
  while (i < name.size()) {
    // Each group needs a dot and at least one digit, with at most three groups: "libfoo.so.1.2.3"
    // passes, while "libfoo.so.1.2.3.4" and "libfoo.so." fail.
    if (name[i] != '.' || ++groups > 3) return false;
    const std::size_t start = ++i;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i == start) return false;
  }
  return true;
}

// Entry names of `directory` in the order it lists them.
std::vector<std::string> listDirectory(const std::string& directory, const char* where) {
  // The owner closes the directory on every path, the throws below included.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) {
    if (errno == ENOENT) throw DirectoryNotFound(directory);
    throw Failure("file error", where, "Could not list " + directory + ": " + std::strerror(errno));
  }
  std::vector<std::string> names;
  // readdir answers null both at the end and on failure, so errno is cleared before each call and
  // checked after the loop to tell the two apart.
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  if (errno != 0)
    throw Failure("file error", where, "Could not list " + directory + ": " + std::strerror(errno));
  return names;
}

std::string joinPath(const std::string& dir, const std::string& name) { return dir + "/" + name; }

}  // namespace

void openScaffinSyslog() { ::openlog(kIdent, 0, LOG_USER); }
void closeScaffinSyslog() { ::closelog(); }

void setSyslogSinkForTesting(SyslogSink sink) { sinkSlot() = std::move(sink); }

void syslogMessage(int level, const std::string& message) {
  if (sinkSlot()) {
    sinkSlot()(level, message);
    return;
  }
  ::syslog(level, "%s", message.c_str());
}

void printAndSyslog(const std::string& message, int level) {
  std::cout << message << '\n' << std::flush;
  syslogMessage(level, collapseWhiteSpace(message));
}

std::string readTextFile(const std::string& path, const std::string& where) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    const std::string msg = "Could not open " + path + ": " + std::strerror(err);
    if (err == ENOENT) throw FileMissing("file error", where, msg);
    throw Failure("file error", where, msg);
  }
  std::string text;
  // Room for the whole file at once: a text growing by doubling copies itself at
  // every step and holds up to twice its size while it moves.
  struct stat st {};
  // Only a regular file with a positive size gets the reservation; other files grow as they are
  // read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read cut short by a signal is retried.
      if (errno == EINTR) continue;
      // The error number is saved before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw Failure("file error", where, "Could not read " + path + ": " + std::strerror(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::vector<std::string> getPluginLibs(const std::string& directory) {
  std::vector<std::string> libs;
  for (const std::string& name : listDirectory(directory, "getPluginLibs"))
    if (isPluginLibName(trim(name))) libs.push_back(joinPath(directory, name));
  return libs;
}

std::vector<std::string> scanForTrs(const std::string& directory) {
  std::vector<std::string> paths;
  for (const std::string& name : listDirectory(directory, "scanForTrs"))
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0)
      paths.push_back(joinPath(directory, name));
  return paths;
}

Json getInstalledTrPlugins(const std::string& directory) {
  Json installed = Json::object();
  for (const std::string& path : scanForTrs(directory)) {
    Json desc;
    try {
      desc = ChronelConfig::parseTrJsonFile(path);
    } catch (const FileMissing&) {
      // A description file the open did not find is reported as DirectoryNotFound naming that
      // file.
      throw DirectoryNotFound(path);
    }
    const std::string type = desc["timeReferenceType"].get<std::string>();
    // The stored value is the first file's path, which the duplicate error names beside the
    // current one.
    if (installed.contains(type))
      throw DuplicateTrTypeError(type, path, installed[type].get<std::string>());
    installed[type] = path;
  }
  return installed;
}

std::string getTrInstWithResourceJson(ChronelConfig& config, const std::string& path,
                                      const Json& resource, const Json& policy,
                                      const std::string& trType) {
  const auto instances = config.getTrInstancesOfPluginType(path);
  if (!instances || instances->empty()) return "";
  if (policy.is_object() && policy.contains(trType)) {
    const Json& entry = policy[trType];
    if (entry.is_object() && entry.contains("oneTrInstPerSystem") &&
        entry["oneTrInstPerSystem"] == Json(true)) {
      if (instances->size() > 1)
        throw ScaffinError(fmt("{} instances of the {} time reference were found. Only 1 instance "
                               "is allowed",
                               instances->size(), trType));
      return instances->front().first;
    }
  }
  // The first instance in order whose configuration contains the resource wins.
  for (const auto& [id, inst] : *instances)
    if (jsonContains(inst, resource)) return id;
  return "";
}

bool jsonContains(const Json& a, const Json& b) {
  // Non-objects, arrays included, must be equal: {"x":1,"y":{"p":2,"q":3}} contains {"y":{"p":2}}
  // but not {"y":{"p":3}}.
  if (!a.is_object() || !b.is_object()) return a == b;
  for (auto it = b.begin(); it != b.end(); ++it) {
    const auto found = a.find(it.key());
    if (found == a.end() || !jsonContains(*found, *it)) return false;
  }
  return true;
}

}  // namespace scaffin
