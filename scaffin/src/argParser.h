// The command line of scaffin: long options with unique prefixes, values as the
// next words or after "=", one group of mutually exclusive command options, and
// the usage, error and help texts of the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace scaffin {

struct ParsedArgs {
  std::string chronelDir;
  std::optional<std::string> kzmJsonFile;
  bool force = false;
  bool listTRInstances = false;
  std::optional<std::vector<std::string>> enableTRInstances;
  std::optional<std::vector<std::string>> disableTRInstances;
  std::optional<std::vector<std::string>> setTRProtocolConfig;
  std::optional<std::vector<std::string>> getTRProtocolConfig;
  std::optional<std::vector<std::string>> removeTRProtocolConfig;
  std::optional<std::vector<std::string>> setTRSelectionPriority;
};

struct ParseOutcome {
  enum class Kind { Run, Help, UsageError } kind = Kind::Run;
  ParsedArgs args;
  // Help: the help text for standard output. UsageError: the usage synopsis and
  // the "<prog>: error: <message>" line for standard error.
  std::string text;
  int exitStatus = 0;  // 0 for Run and Help, 2 for a usage error
};

// Parses the words after the program name. `argv0` gives the program name shown
// (its last path component); `defaultChronelDir` is the --chronelDir default.
ParseOutcome parseCommandLine(const std::string& argv0, const std::vector<std::string>& words,
                              const std::string& defaultChronelDir);

// The program's help text.
std::string helpText(const std::string& prog, const std::string& defaultChronelDir);
// The usage synopsis (ends with a line break).
std::string usageText(const std::string& prog);

}  // namespace scaffin
