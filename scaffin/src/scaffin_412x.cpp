/*
 * Finds the network interfaces whose device vendor and device ids equal two fixed strings, by
 * reading sysfs attribute files under each entry of the net directory, and drives one run. The run
 * goes: interface scan, command line parse, then runTool. The scan comes first, so a scan failure
 * ends the run with the generic status even when help was asked for.
 */
#include "scaffin/src/scaffin_412x.h"

#include "scaffin/src/argParser.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinHelpers.h"
#include "scaffin/src/scaffinTool.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

namespace scaffin {

namespace {

// Compared as exact strings with the attribute text after its line feeds are removed.
constexpr const char* kI210Vendor = "0x8086";
constexpr const char* kI210Device = "0x1533";

// The text of a sysfs attribute with every line feed removed, or none when the file
// (or a directory on its way) does not exist.
std::optional<std::string> readAttribute(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath follows the sysfs links. ENOENT or ENOTDIR means the entry has no such device file,
  // so it is skipped; any other error is fatal.
  if (::realpath(path.c_str(), resolved) == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Failure("file error", "getI210InterfaceNames",
                  "Could not resolve " + path + ": " + std::strerror(errno));
  }
  std::string text;
  try {
    text = readTextFile(resolved, "getI210InterfaceNames");
  } catch (const FileMissing&) {
    return std::nullopt;
  } catch (const Failure& e) {
    throw Failure(e.kind(), e.where(), path + ": " + e.what());
  }
  // Every line feed is removed, not only a trailing one.
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

}  // namespace

std::vector<std::string> getI210InterfaceNames(const std::string& netDir) {
  // The closedir deleter closes the directory on every exit, including a throw.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(netDir.c_str()), ::closedir);
  if (!dir)
    throw Failure("file error", "getI210InterfaceNames",
                  "Could not list " + netDir + ": " + std::strerror(errno));
  std::vector<std::string> names;
  while (true) {
    // readdir reports a failure only through errno, which the attribute reads of
    // the entry before may have left set.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0)
        throw Failure("file error", "getI210InterfaceNames",
                      "Could not list " + netDir + ": " + std::strerror(errno));
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const auto vendor = readAttribute(netDir + "/" + name + "/device/vendor");
    // When the vendor file is missing, the device file is not read at all.
    if (!vendor) continue;
    const auto device = readAttribute(netDir + "/" + name + "/device/device");
    if (!device) continue;
    if (*vendor == kI210Vendor && *device == kI210Device) names.push_back(name);
  }
  // readdir order is unspecified; sorting by std::string comparison gives byte order and a stable
  // result.
  std::sort(names.begin(), names.end());
  return names;
}

int scaffinMain(int argc, char** argv, const SystemPaths& paths) {
  std::vector<std::string> interfaces;
  try {
    interfaces = getI210InterfaceNames(paths.sysClassNet);
  } catch (const std::exception& e) {
    // runTool has not opened syslog yet, so it is opened here just for this one message.
    openScaffinSyslog();
    printAndSyslog(diagnosticOf(e), LOG_ERR);
    closeScaffinSyslog();
    return qvscaffinerr_generic;
  }
  // Falls back to "scaffin" when argc is 0 or argv[0] is null; the parsed words always exclude
  // argv[0].
  const std::string argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "scaffin";
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParseOutcome parsed = parseCommandLine(argv0, words, paths.defaultChronelDir);
  switch (parsed.kind) {
    case ParseOutcome::Kind::Help:
      std::cout << parsed.text << std::flush;
      return qvscaffinerr_success;
    case ParseOutcome::Kind::UsageError:
      std::cerr << parsed.text << std::flush;
      return qvscaffinerr_usage;
    case ParseOutcome::Kind::Run:
      break;
  }
  // Hardware timestamping is always passed as true on this path.
  return runTool(interfaces, true, parsed.args, paths);
}

}  // namespace scaffin
