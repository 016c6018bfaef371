/*
 * Turns scaffin's command-line words into a ParseOutcome: a run with filled ParsedArgs, the help
 * text, or a usage error with status 2. One static option table drives all of it. classify maps
 * each word to an option (exact name, name=value, unique prefix, or a short "-hX" cluster) or to a
 * value word. parseCommandLine classifies every word, then consumes each option word together with
 * the value words after it, rejecting two different command-group options and a missing
 * --kzmJsonFile. usageText and helpText lay out the same table within 80 columns, and errors
 * travel as a local UsageError that is caught once at the end of parsing.
 */
#include "scaffin/src/argParser.h"

#include "scaffin/src/scaffinExceptions.h"

#include <algorithm>
#include <cstdio>

namespace scaffin {

namespace {

// How many value words an option takes; OneOrMore takes every following value word up to the next
// option word.
enum class Nargs { Zero, One, OneOrMore };

// Table order in options() must match this enum, because takeAction reports a group conflict
// through options()[id]; kOptionCount sizes the seen flags.
enum OptionId {
  kHelp,
  kChronelDir,
  kKzmJsonFile,
  kForce,
  kList,
  kEnable,
  kDisable,
  kSet,
  kGet,
  kRemove,
  kPriority,
  kOptionCount
};

// The first of names is the one shown in the usage line; help lists all of them.
struct OptionSpec {
  OptionId id;
  std::vector<std::string> names;
  Nargs nargs;
  const char* firstValue;   // value synopsis of the first value(s)
  const char* nextValues;   // of the repeated ones (one or more)
  const char* help;
  // Options with this flag form one group: giving two different ones is a usage error, and usage
  // shows them as "[a | b | ...]".
  bool inCommandGroup;
};

// Built once on first call; its order is both the display order and the enum order.
const std::vector<OptionSpec>& options() {
  static const std::vector<OptionSpec> table = {
      {kHelp, {"-h", "--help"}, Nargs::Zero, "", "", "show this help message and exit", false},
      {kChronelDir, {"--chronelDir"}, Nargs::One, "<dirPath>", "",
       "Path to the Chronel directory. (default: %(default)s)", false},
      {kKzmJsonFile, {"--kzmJsonFile"}, Nargs::One, "<jsonFile>", "",
       "Path to the KZM json file. Creates a new file if it does not exist", false},
      {kForce, {"--force"}, Nargs::Zero, "", "", "Ignore any errors raised and force the configuration", false},
      {kList, {"--listTRInstances"}, Nargs::Zero, "", "", "List all TR instances", true},
      {kEnable, {"--enableTRInstances"}, Nargs::OneOrMore, "<trInstId1>", "<trInstId2>",
       "Enable TR instance(s) trInstId1 ... trInstId<N>", true},
      {kDisable, {"--disableTRInstances"}, Nargs::OneOrMore, "<trInstId1>", "<trInstId2>",
       "Disable TR instance(s) trInstId1 ... trInstId<N>", true},
      {kSet, {"--setTRProtocolConfig"}, Nargs::OneOrMore, "<trInstId> <key1> <value1>", "<key2> <value2>",
       "Set the key(s) in the protocol config of TR instance <trInstId> to the corresponding value(s) "
       "provided",
       true},
      {kGet, {"--getTRProtocolConfig"}, Nargs::OneOrMore, "<trInstId>", "<key>",
       "Get the value associated with <key> in the protocol config of the TR instance <trInstId>. If no "
       "key is provided, print the entire config.",
       true},
      {kRemove, {"--removeTRProtocolConfig"}, Nargs::OneOrMore, "<trInstId> <key1>", "<key2>",
       "Remove the key(s) in the protocol config of the TR instance <trInstId>", true},
      {kPriority, {"--setTRSelectionPriority"}, Nargs::OneOrMore, "<trInstId>", "<priority>",
       "Set the Time Reference priority of the TR instance <trInstId>", true},
  };
  return table;
}

// Wrapped to kWidth - 2 columns under the usage line in the help text.
const char* kDescription =
    "This configuration tool generates a json file containing the Chronel configuration based on "
    "the target type, the existing config and the Chronel plugins installed on the system";

constexpr std::size_t kWidth = 80;

// All option strings in definition order, with the option each names.
const std::vector<std::pair<std::string, const OptionSpec*>>& optionStrings() {
  // Built once; the pointers stay valid because they point into the static table, which never
  // changes.
  static const std::vector<std::pair<std::string, const OptionSpec*>> strings = [] {
    std::vector<std::pair<std::string, const OptionSpec*>> out;
    for (const OptionSpec& o : options())
      for (const std::string& n : o.names) out.emplace_back(n, &o);
    return out;
  }();
  return strings;
}

// Linear scan by whole name; returns null when no option string equals s.
const OptionSpec* exactOption(const std::string& s) {
  for (const auto& [name, spec] : optionStrings())
    if (name == s) return spec;
  return nullptr;
}

// For example "-h/--help", the form used in "argument ...:" error messages.
std::string optionName(const OptionSpec& o) {
  std::string out;
  for (const std::string& n : o.names) out += (out.empty() ? "" : "/") + n;
  return out;
}

// For kEnable this gives " <trInstId1> [<trInstId2> ...]"; Zero gives an empty string.
std::string valueSynopsis(const OptionSpec& o) {
  switch (o.nargs) {
    case Nargs::Zero: return "";
    case Nargs::One: return std::string(" ") + o.firstValue;
    case Nargs::OneOrMore: return std::string(" ") + o.firstValue + " [" + o.nextValues + " ...]";
  }
  return "";
}

// Thrown anywhere inside parseCommandLine and turned into its error outcome by the single catch.
struct UsageError {
  std::string message;
};

struct Classified {
  char pattern;                    // 'O' option word, 'A' value word, '-' the "--" separator
  const OptionSpec* option = nullptr;  // null for an unknown option word
  // The full option string that matched, not the word typed: "--kzm" is stored as "--kzmJsonFile".
  std::string optionString;
  // Text after "=" or after "-h" in the same word; it takes the place of value words.
  std::optional<std::string> explicitArg;
};

// Whether `arg` reads as a negative number: "-" and digits, or "-", digits (maybe
// none), "." and digits. A scan in one pass: words of any length cost their
// length and no stack.
bool isNegativeNumber(const std::string& arg) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // A lone "-" is not a number.
  if (arg.size() < 2 || arg[0] != '-') return false;
  std::size_t i = 1;
  while (i < arg.size() && isDigit(arg[i])) ++i;
  // Only digits after the sign, as in "-12".
  if (i == arg.size()) return true;
  if (arg[i] != '.') return false;
  const std::size_t fraction = ++i;
  while (i < arg.size() && isDigit(arg[i])) ++i;
  // "-.5" and "-1.25" pass; "-5." fails because the fraction needs at least one digit, and
  // "-1.2.3" stops at the second dot.
  return i == arg.size() && i > fraction;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Checks run in this order: a value word, an exact name, name=value, then unique prefixes; a word
// matching none of these becomes an unknown option.
Classified classify(const std::string& arg) {
  Classified c{'A', nullptr, {}, std::nullopt};
  if (arg.empty() || arg[0] != '-') return c;
  if (const OptionSpec* o = exactOption(arg)) return {'O', o, arg, std::nullopt};
  // A lone "-" is a value word.
  if (arg.size() == 1) return c;
  const std::size_t eq = arg.find('=');
  if (eq != std::string::npos) {
    const std::string name = arg.substr(0, eq);
    // The "=" form only counts when the part before it is a whole option name here; otherwise
    // prefixes are tried below.
    if (const OptionSpec* o = exactOption(name)) return {'O', o, name, arg.substr(eq + 1)};
  }
  // Unique prefixes (and "-hVALUE" for the short option).
  std::vector<Classified> matches;
  // A long prefix may also carry "=value": "--kzm=a.json" matches only --kzmJsonFile, with
  // explicit argument "a.json".
  if (startsWith(arg, "--")) {
    const std::string prefix = eq == std::string::npos ? arg : arg.substr(0, eq);
    const std::optional<std::string> explicitArg =
        eq == std::string::npos ? std::nullopt : std::optional<std::string>(arg.substr(eq + 1));
    for (const auto& [name, spec] : optionStrings())
      if (startsWith(name, prefix)) matches.push_back({'O', spec, name, explicitArg});
  } else {
    // -h is the only short option, so "-hfoo" matches it with explicit argument "foo".
    const std::string shortPrefix = arg.substr(0, 2);
    for (const auto& [name, spec] : optionStrings()) {
      if (name == shortPrefix) {
        matches.push_back({'O', spec, name, arg.substr(2)});
      } else if (startsWith(name, arg)) {
        matches.push_back({'O', spec, name, std::nullopt});
      }
    }
  }
  // "--set" matches two options and throws "ambiguous option: --set could match
  // --setTRProtocolConfig, --setTRSelectionPriority".
  if (matches.size() > 1) {
    std::string names;
    for (const Classified& m : matches) names += (names.empty() ? "" : ", ") + m.optionString;
    throw UsageError{"ambiguous option: " + arg + " could match " + names};
  }
  if (matches.size() == 1) return matches.front();
  // Lets a word such as "-5" pass as a value, for example a priority, instead of being read as an
  // option.
  if (isNegativeNumber(arg)) return c;
  if (arg.find(' ') != std::string::npos) return c;
  // An unknown option: consumeOptional sends it to the unrecognized arguments.
  return {'O', nullptr, arg, std::nullopt};
}

// Greedy fill on single spaces: each line stays within width, except a single word longer than
// width, which gets a line of its own and is not split.
std::vector<std::string> wrapWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    const std::string word = text.substr(pos, end - pos);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // Skips the space; for the last word end is text.size(), so pos passes the end and the loop
    // stops.
    pos = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Only the first "%(default)s" is replaced.
std::string replaceDefault(std::string help, const std::string& value) {
  const std::string key = "%(default)s";
  const std::size_t at = help.find(key);
  if (at != std::string::npos) help.replace(at, key.size(), value);
  return help;
}

}  // namespace

std::string usageText(const std::string& prog) {
  std::vector<std::string> parts;
  std::vector<const OptionSpec*> group;
  for (const OptionSpec& o : options()) {
    if (o.inCommandGroup) {
      group.push_back(&o);
      continue;
    }
    const std::string item = o.names.front() + valueSynopsis(o);
    // --kzmJsonFile is required, so it is the only option shown without brackets.
    parts.push_back(o.id == kKzmJsonFile ? item : "[" + item + "]");
  }
  // Each group item is a separate part, so a line break can fall between "|" alternatives; the
  // first item opens "[" and the last closes "]".
  for (std::size_t i = 0; i < group.size(); ++i) {
    std::string item = (i == 0 ? "[" : "") + group[i]->names.front() + valueSynopsis(*group[i]);
    item += i + 1 < group.size() ? " |" : "]";
    parts.push_back(item);
  }
  const std::string head = "usage: " + prog + " ";
  const std::string indent(head.size(), ' ');
  std::string out = head;
  std::size_t lineLen = head.size();
  bool first = true;
  for (const std::string& p : parts) {
    // The first part on a line is never moved, so a part wider than the line cannot cause endless
    // breaks.
    if (!first && lineLen + 1 + p.size() > kWidth) {
      out += "\n" + indent;
      lineLen = indent.size();
      first = true;
    }
    if (!first) {
      out += " ";
      ++lineLen;
    }
    out += p;
    lineLen += p.size();
    first = false;
  }
  return out + "\n";
}

std::string helpText(const std::string& prog, const std::string& defaultChronelDir) {
  std::string out = usageText(prog) + "\n";
  for (const std::string& line : wrapWords(kDescription, kWidth - 2)) out += line + "\n";
  out += "\noptional arguments:\n";
  constexpr std::size_t kHelpColumn = 24;
  for (const OptionSpec& o : options()) {
    std::string invocation;
    for (const std::string& n : o.names)
      invocation += (invocation.empty() ? "" : ", ") + n + valueSynopsis(o);
    std::string line = "  " + invocation;
    const std::vector<std::string> help =
        wrapWords(replaceDefault(o.help, defaultChronelDir), kWidth - kHelpColumn);
    std::size_t h = 0;
    // Help text begins in column 24 when the invocation leaves at least two spaces: "  -h, --help"
    // (12 characters) shares its line, while "  --chronelDir <dirPath>" (24 characters) puts its
    // help on the next line.
    if (line.size() + 2 <= kHelpColumn && !help.empty()) {
      line += std::string(kHelpColumn - line.size(), ' ') + help[h++];
    }
    out += line + "\n";
    for (; h < help.size(); ++h) out += std::string(kHelpColumn, ' ') + help[h] + "\n";
  }
  return out;
}

ParseOutcome parseCommandLine(const std::string& argv0, const std::vector<std::string>& words,
                              const std::string& defaultChronelDir) {
  // Messages use only the basename: "/usr/local/bin/scaffin" becomes "scaffin".
  const std::size_t slash = argv0.rfind('/');
  const std::string prog = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
  ParseOutcome outcome;
  outcome.args.chronelDir = defaultChronelDir;
  try {
    // Classify every word first: an ambiguous prefix is found before anything else.
    std::vector<Classified> kinds;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // "--" ends option recognition: every later word is classified as a value word.
      if (words[i] == "--") {
        kinds.push_back({'-', nullptr, {}, std::nullopt});
        for (++i; i < words.size(); ++i) kinds.push_back({'A', nullptr, {}, std::nullopt});
        break;
      }
      kinds.push_back(classify(words[i]));
    }
    std::vector<std::string> extras;
    std::vector<bool> seen(kOptionCount, false);
    // The first command-group option seen; a different one later triggers the conflict error.
    std::optional<OptionId> groupSeen;

    // Returns true only for help. Repeating an option overwrites its earlier values.
    const auto takeAction = [&](const OptionSpec& o, const std::vector<std::string>& values) -> bool {
      seen[o.id] = true;
      if (o.inCommandGroup) {
        if (groupSeen && *groupSeen != o.id)
          throw UsageError{"argument " + optionName(o) + ": not allowed with argument " +
                           optionName(options()[*groupSeen])};
        if (!groupSeen) groupSeen = o.id;
      }
      ParsedArgs& a = outcome.args;
      switch (o.id) {
        case kHelp: return true;
        case kChronelDir: a.chronelDir = values.front(); break;
        case kKzmJsonFile: a.kzmJsonFile = values.front(); break;
        case kForce: a.force = true; break;
        case kList: a.listTRInstances = true; break;
        case kEnable: a.enableTRInstances = values; break;
        case kDisable: a.disableTRInstances = values; break;
        case kSet: a.setTRProtocolConfig = values; break;
        case kGet: a.getTRProtocolConfig = values; break;
        case kRemove: a.removeTRProtocolConfig = values; break;
        case kPriority: a.setTRSelectionPriority = values; break;
        default: break;
      }
      return false;
    };

    const auto argumentError = [](const OptionSpec& o, const std::string& message) {
      return UsageError{"argument " + optionName(o) + ": " + message};
    };

    // Returns the index after what the option word at `start` consumed, or
    // words.size() + 1 when help was asked for.
    const auto consumeOptional = [&](std::size_t start) -> std::size_t {
      // Unknown option words are collected, not rejected at once, so a missing --kzmJsonFile is
      // reported ahead of them.
      const Classified& c = kinds[start];
      if (c.option == nullptr) {
        extras.push_back(words[start]);
        return start + 1;
      }
      std::vector<std::pair<const OptionSpec*, std::vector<std::string>>> actions;
      const OptionSpec* option = c.option;
      std::string optionString = c.optionString;
      std::optional<std::string> explicitArg = c.explicitArg;
      std::size_t stop = start + 1;
      while (true) {
        if (explicitArg) {
          // A short zero-value option with text attached is read as a cluster: "-hh" applies -h
          // twice, while "-hx" fails because "-x" is no option.
          if (option->nargs == Nargs::Zero && optionString[1] != '-') {
            // "-hX": the short option, then "-X" as the next one.
            actions.push_back({option, {}});
            if (explicitArg->empty()) throw argumentError(*option, "ignored explicit argument " + quotedText(*explicitArg));
            const std::string next = std::string("-") + (*explicitArg)[0];
            const OptionSpec* nextOption = exactOption(next);
            if (nextOption == nullptr)
              throw argumentError(*option, "ignored explicit argument " + quotedText(*explicitArg));
            option = nextOption;
            optionString = next;
            // Advances through the cluster one character at a time until no text remains.
            explicitArg = explicitArg->size() > 1 ? std::optional<std::string>(explicitArg->substr(1))
                                                  : std::nullopt;
            continue;
          }
          if (option->nargs == Nargs::Zero)
            throw argumentError(*option, "ignored explicit argument " + quotedText(*explicitArg));
          // An explicit argument is the only value: in "--enableTRInstances=a b", "b" is left over
          // and becomes unrecognized.
          actions.push_back({option, {*explicitArg}});
          stop = start + 1;
          break;
        }
        std::size_t count = 0;
        if (option->nargs != Nargs::Zero) {
          // Values run until the next option word or the "--" marker; One stops after the first.
          while (start + 1 + count < kinds.size() && kinds[start + 1 + count].pattern == 'A') {
            ++count;
            if (option->nargs == Nargs::One) break;
          }
          if (count == 0)
            throw argumentError(*option, option->nargs == Nargs::One ? "expected one argument"
                                                                     : "expected at least one argument");
        }
        actions.push_back(
            {option, std::vector<std::string>(words.begin() + static_cast<long>(start + 1),
                                              words.begin() + static_cast<long>(start + 1 + count))});
        stop = start + 1 + count;
        break;
      }
      // Actions are applied only after the whole word is parsed, so an invalid cluster applies
      // none of them.
      for (const auto& [o, values] : actions)
        if (takeAction(*o, values)) return words.size() + 1;
      return stop;
    };

    std::vector<std::size_t> optionIndices;
    for (std::size_t i = 0; i < kinds.size(); ++i)
      if (kinds[i].pattern == 'O') optionIndices.push_back(i);
    std::size_t start = 0;
    for (std::size_t idx : optionIndices) {
      // Skips an option word that an earlier option has already consumed.
      if (idx < start) continue;
      // Value words between options that no option took are left over.
      for (std::size_t i = start; i < idx; ++i) extras.push_back(words[i]);
      start = consumeOptional(idx);
      // Help ends parsing before the required-option check, so "--help" alone succeeds; an
      // ambiguous word anywhere, or a group conflict before the help word, still gives an error.
      if (start > words.size()) {
        outcome.kind = ParseOutcome::Kind::Help;
        outcome.text = helpText(prog, defaultChronelDir);
        return outcome;
      }
    }
    for (std::size_t i = start; i < words.size(); ++i) extras.push_back(words[i]);

    // The required-option check runs before the leftover check, so it is the error reported when
    // both apply.
    if (!seen[kKzmJsonFile]) throw UsageError{"the following arguments are required: --kzmJsonFile"};
    if (!extras.empty()) {
      std::string joined;
      for (const std::string& e : extras) joined += (joined.empty() ? "" : " ") + e;
      throw UsageError{"unrecognized arguments: " + joined};
    }
  } catch (const UsageError& e) {
    // Every error has this form: the usage text, then "scaffin: error: <message>", with exit
    // status 2.
    outcome.kind = ParseOutcome::Kind::UsageError;
    outcome.text = usageText(prog) + prog + ": error: " + e.message + "\n";
    outcome.exitStatus = 2;
  }
  return outcome;
}

}  // namespace scaffin
