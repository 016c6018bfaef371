/*
 * Implements the generator's commands and the dispatcher that runs one of them per run. runTool
 * builds the policy from the chronel directory, and dispatch then reads the KZM json into a
 * ChronelConfig and runs the single command chosen by the parsed flags. Unless the command only
 * reads, dispatch then validates the config against the policy's resource types and writes it
 * back. The generate path checks the timekeeper and servo libraries first, then reconciles TR
 * instances with the installed TimeReferences plug-ins: it deletes instances of vanished plug-ins,
 * fills in missing option defaults, copies defaults into the policy, and enables, disables or adds
 * instances as the policy lists them. The instance commands each copy one instance's JSON, change
 * the copy and store it back with setTrInstanceJson.
 */
#include "scaffin/src/scaffinTool.h"

#include "scaffin/src/chronelConfig.h"
#include "scaffin/src/chronelConstants.h"
#include "scaffin/src/defaultPolicy.h"
#include "scaffin/src/paramValidation.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinHelpers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace scaffin {

namespace {

// A linear scan by equality; duplicates in the list do not change the answer.
bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The type named by an installed description path.
std::string typeOfInstalledPath(const Json& installed, const std::string& path) {
  // Reverse lookup in the installed map, which holds type name to description path: the first key
  // whose path string equals `path` in iteration order. Returns an empty string when none matches,
  // and callers test for that.
  for (auto it = installed.begin(); it != installed.end(); ++it)
    if (it->get<std::string>() == path) return it.key();
  return "";
}

// Type and library of the description at `path`, and the plug-in's document.
Json documentOf(const std::string& path, const std::string& engineLib) {
  // The description's type and plug-in library select the validation document. The result may be
  // empty; generateConfig skips that case and cmdSetTrProtocolConfig rejects it.
  const Json desc = ChronelConfig::parseTrJsonFile(path);
  return getParamValidationData(desc[TR_TYPE_KEY].get<std::string>(),
                                desc[PLUGIN_LIB_KEY].get<std::string>(), engineLib);
}

// Returns a reference into `inst`, valid only while `inst` is unchanged. Callers hand it straight
// to documentOf as a description path before they modify `inst`.
const std::string& defaultsOf(const Json& inst, const std::string& id) {
  if (!inst.contains(TR_DEFAULTS_KEY))
    throw MissingJsonKeyError(TR_DEFAULTS_KEY, fmt("json for TR instance {0}", id));
  const Json& d = inst[TR_DEFAULTS_KEY];
  if (!d.is_string())
    throw Failure("JSON value error", "TR instance " + id, "\"defaults\" is no string");
  return d.get_ref<const std::string&>();
}

// Shared body of the timekeeper and servo checks. Example: libs {"a.so", "b.so"} with "b.so"
// configured returns with nothing changed, while "c.so" configured throws for multiple libs. Libs
// {"a.so"} with nothing configured sets "a.so" and logs it.
void validateAndUpdatePluginLib(ChronelConfig& config, const std::string& chronelDir, bool timekeeper) {
  const std::string dir = chronelDir + (timekeeper ? "/TimeKeepers" : "/Servos");
  std::vector<std::string> libs;
  try {
    // Only DirectoryNotFound is turned into a missing-directory ScaffinError; any other exception
    // from the listing passes through unchanged.
    libs = getPluginLibs(dir);
  } catch (const DirectoryNotFound&) {
    throw ScaffinError(fmt("Could not find plugin directory: {}", dir), qvscaffinerr_missingDirectory);
  }
  if (libs.empty())
    throw ScaffinError(fmt(timekeeper ? "Could not find a Timekeeper plugin lib in {}"
                                      : "Could not find a Servo plugin lib in {}",
                           dir),
                       qvscaffinerr_missingPlugin);
  // An absent value, a non-string value or a lib no longer on disk all count as not set.
  const auto current = timekeeper ? config.getTkConfig() : config.getServoConfig();
  // A configured lib that is still installed is kept even when other libs sit beside it.
  if (current && current->is_string() && contains(libs, current->get<std::string>())) return;
  // The tool picks a lib only when exactly one candidate exists; with several it refuses rather
  // than guess.
  if (libs.size() > 1)
    throw ScaffinError(fmt(timekeeper ? "Multiple Timekeeper plugin libs found in {}"
                                      : "Multiple Servo plugin libs found in {}",
                           dir),
                       timekeeper ? qvscaffinerr_multipleTkPlugins : qvscaffinerr_multipleServoPlugins);
  printAndSyslog(fmt(timekeeper ? "Updating the timekeeper library to {}" : "Updating the servo library to {}",
                     libs.front()));
  if (timekeeper) {
    config.setTkConfig(libs.front());
  } else {
    config.setServoConfig(libs.front());
  }
}

}  // namespace

// Stripping trailing slashes first makes "/a/b/" and "/a/b" normalise alike; an empty value
// resolves to the working directory itself.
std::string absoluteChronelDir(const std::string& value) {
  std::string p = value;
  while (!p.empty() && p.back() == '/') p.pop_back();
  if (p.empty() || p[0] != '/') {
    // Starts with 4096 bytes; getcwd fails with ERANGE when the path does not fit, so the loop
    // doubles the buffer until it does. Any other errno is a Failure.
    std::string cwd(4096, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE)
        throw Failure("file error", "absoluteChronelDir",
                      std::string("Could not get the working directory: ") + std::strerror(errno));
      cwd.resize(cwd.size() * 2);
    }
    // The buffer is still padded with NULs after getcwd; trimming to strlen leaves only the path.
    cwd.resize(std::strlen(cwd.c_str()));
    p = p.empty() ? cwd : cwd + "/" + p;
  }
  // Lexical normalisation; a path starting with exactly two slashes keeps them.
  const std::size_t leading = (p.compare(0, 2, "//") == 0 && p.compare(0, 3, "///") != 0) ? 2 : 1;
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // The `<=` test visits the text after the last slash too, and clamping npos to size ends the
  // scan. Example: "/a/./b/../c" gives components "", "a", ".", "b", "..", "c", so parts becomes
  // [a, c] and the result is "/a/c".
  while (pos <= p.size()) {
    const std::size_t end = std::min(p.find('/', pos), p.size());
    const std::string comp = p.substr(pos, end - pos);
    // A ".." at the root is dropped, so "/x/../.." becomes "/".
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    pos = end + 1;
  }
  // With no parts left, the result is only the leading slash or slashes.
  std::string out(leading, '/');
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// Public wrappers that fix the flag. Each throws ScaffinError when the plug-in directory is
// missing, holds no lib, or holds several libs with none configured.
void validateAndUpdateTkConfig(ChronelConfig& config, const std::string& chronelDir) {
  validateAndUpdatePluginLib(config, chronelDir, true);
}

void validateAndUpdateServoConfig(ChronelConfig& config, const std::string& chronelDir) {
  validateAndUpdatePluginLib(config, chronelDir, false);
}

void generateConfig(ChronelConfig& config, const std::string& chronelDir, const std::string& kzmJsonFile,
                    Json& policy, const std::string& engineLib) {
  // When the file is absent, generation starts from `config` as passed in rather than failing.
  if (isRegularFile(kzmJsonFile)) config.parseKzmJsonFile(kzmJsonFile);
  // The lib checks run first and throw, so TR reconciliation never runs while either lib is
  // unresolved.
  validateAndUpdateTkConfig(config, chronelDir);
  validateAndUpdateServoConfig(config, chronelDir);

  Json installed;
  try {
    // Maps each installed type name to its description path; the code below reads keys as types
    // and values as path strings.
    installed = getInstalledTrPlugins(chronelDir + "/TimeReferences");
  } catch (const DirectoryNotFound& e) {
    printAndSyslog(fmt("Could not find TimeReferences directory: {0}. No TimeReferences will be added to "
                       "the configuration.",
                       e.path()));
    // Without the directory the lib updates made above are kept, and no TR instance is touched.
    return;
  }
  std::vector<std::string> installedPaths;
  for (auto it = installed.begin(); it != installed.end(); ++it) installedPaths.push_back(it->get<std::string>());

  // Instances of plug-ins that are gone (or named by another path) are deleted.
  for (const std::string& path : config.getProcessedTrPlugins()) {
    if (contains(installedPaths, path)) continue;
    // An absent result means the plug-in has no recorded instances.
    const auto instances = config.getTrInstancesOfPluginType(path);
    if (!instances) continue;
    for (const auto& [id, inst] : *instances) {
      config.deleteTrInstance(id);
      printAndSyslog(fmt("Deleted TR instance \"{}\"", id));
    }
  }

  // processed holds plug-ins handled in earlier runs and newPaths the installed ones not seen yet.
  // Example: processed [A, B] and installed [B, C] give newPaths [C].
  std::vector<std::string> processed = config.getProcessedTrPlugins();
  std::vector<std::string> newPaths;
  for (const std::string& p : installedPaths)
    if (!contains(processed, p)) newPaths.push_back(p);
  // Types the policy always updates move from processed to new, so they are treated as new on
  // every run. Continuing the example, an always-update type whose path is B gives newPaths [C, B]
  // and processed [A]. Only installed types count, and a path already in newPaths is not added
  // twice.
  for (const std::string& type : getTrsToAlwaysUpdate(policy)) {
    if (!installed.contains(type)) continue;
    const std::string path = installed[type].get<std::string>();
    if (!contains(newPaths, path)) newPaths.push_back(path);
    processed.erase(std::remove(processed.begin(), processed.end(), path), processed.end());
  }

  // Existing instances get the option defaults they lack.
  for (const std::string& path : processed) {
    const auto instances = config.getTrInstancesOfPluginType(path);
    if (!instances) continue;
    std::vector<std::string> ids;
    for (const auto& [id, stored] : *instances) ids.push_back(id);
    // Each instance as getTrInstanceJson / setTrInstanceJson take it, found once.
    const std::vector<Json*> stored = config.storedTrInstances(ids);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const std::string& id = ids[k];
      // An empty validation document leaves this instance as it is.
      const Json doc = documentOf(path, engineLib);
      if (doc.empty()) continue;
      // The work is done on a copy that is written back only at the end, so a throw from
      // requireObject leaves the stored instance unchanged.
      Json inst = *stored[k];
      if (!inst.contains(TR_PROTOCOL_KEY)) inst[TR_PROTOCOL_KEY] = Json::object();
      Json& pc = requireObject(inst[TR_PROTOCOL_KEY], "TR instance " + id);
      const Json defaults = getDefaultProtocolConfig(doc);
      // Only absent keys are filled, so a value already set is never overwritten. Example:
      // defaults {a:1, b:2} with pc {a:5} give {a:5, b:2}.
      for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!pc.contains(it.key())) pc[it.key()] = *it;
      *stored[k] = std::move(inst);
    }
  }

  // Without new or always-updated plug-ins, the policy is not extended and no instance is added,
  // enabled or disabled.
  if (newPaths.empty()) return;
  std::vector<std::string> newTypes, processedTypes;
  // Every path in newPaths comes from `installed`, so its type is always found.
  for (const std::string& p : newPaths) newTypes.push_back(typeOfInstalledPath(installed, p));
  for (const std::string& p : processed) {
    const std::string type = typeOfInstalledPath(installed, p);
    // A processed path of a plug-in that is no longer installed, such as A in the example above,
    // has no type and is left out.
    if (!type.empty()) processedTypes.push_back(type);
  }

  // The policy takes every installed plug-in's option defaults.
  for (auto it = installed.begin(); it != installed.end(); ++it) {
    const Json doc = documentOf(it->get<std::string>(), engineLib);
    if (doc.empty()) continue;
    Json& entry = policy[it.key()];
    // policy[key] creates a null entry for a missing type; it becomes an object before keys go in.
    if (entry.is_null()) entry = Json::object();
    if (!entry.contains(TR_PROTOCOL_KEY)) entry[TR_PROTOCOL_KEY] = Json::object();
    const Json defaults = getDefaultProtocolConfig(doc);
    // Unlike the instances above, the policy's existing values are replaced. Example: entry {a:5}
    // with defaults {a:1} becomes {a:1}.
    for (auto d = defaults.begin(); d != defaults.end(); ++d) entry[TR_PROTOCOL_KEY][d.key()] = *d;
  }

  // installed.at below throws if a listed type is not installed.
  const InstancesToUpdate lists = getListOfTrInstancesToUpdate(policy, newTypes, processedTypes, config, installed);
  for (const InstanceDescription& d : lists.enable) {
    const std::string path = installed.at(d.trType).get<std::string>();
    // Looks for an existing instance of the same plug-in and resource. An empty id means none
    // exists, so one is added; otherwise the existing instance is enabled rather than duplicated.
    const std::string id = getTrInstWithResourceJson(config, path, d.trResource, policy, d.trType);
    if (id.empty()) {
      config.addTrInstance(path, d.trInstName, d.trInstConfig);
      printAndSyslog(fmt("Added new TR instance \"{}\"", d.trInstName));
    } else {
      config.enableTrInstance(id);
      printAndSyslog(fmt("Enabled TR instance \"{}\"", id));
    }
  }
  for (const InstanceDescription& d : lists.disable) {
    const std::string path = installed.at(d.trType).get<std::string>();
    const std::string id = getTrInstWithResourceJson(config, path, d.trResource, policy, d.trType);
    if (id.empty()) {
      // The trailing `true` adds the instance disabled, matching the log line.
      config.addTrInstance(path, d.trInstName, d.trInstConfig, true);
      printAndSyslog(fmt("Added new disabled TR instance \"{}\"", d.trInstName));
    } else {
      config.disableTrInstance(id);
      printAndSyslog(fmt("Disabled TR instance \"{}\"", id));
    }
  }
}

// Prints the enabled line, then the disabled line. Example: ids a and b give `Enabled TR
// instances: [ "a", "b" ]`, and no ids give `... : None`. Ids are quoted as they are, with nothing
// escaped.
void cmdListTrInstances(const ChronelConfig& config) {
  const auto line = [](const char* head, const std::vector<std::string>& ids) {
    std::string out = std::string(head) + ": ";
    if (ids.empty()) return out + "None";
    out += "[ ";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", \"" : "\"") + ids[i] + "\"";
    return out + " ]";
  };
  std::cout << line("Enabled TR instances", config.getEnabledTrInstances()) << '\n'
            << line("Disabled TR instances", config.getDisabledTrInstances()) << '\n'
            << std::flush;
}

// All ids are printed before any is enabled. If one call throws, the earlier changes stay in
// memory only, because dispatch writes the file after the command returns and a throw skips that
// write.
void cmdEnableTrInstance(ChronelConfig& config, const std::vector<std::string>& ids) {
  std::cout << "Enabling TR instance(s): " << listForm(ids) << '\n' << std::flush;
  for (const std::string& id : ids) config.enableTrInstance(id);
}

// Same sequence as enabling, with the same effect of a throw partway through.
void cmdDisableTrInstance(ChronelConfig& config, const std::vector<std::string>& ids) {
  std::cout << "Disabling TR instance(s): " << listForm(ids) << '\n' << std::flush;
  for (const std::string& id : ids) config.disableTrInstance(id);
}

// `words` alternate between name and value; dispatch has already rejected an odd count. Example:
// [a, 1, b, 2, a, 3] gives options [(a, 3), (b, 2)].
void cmdSetTrProtocolConfig(ChronelConfig& config, const std::string& id, const std::vector<std::string>& words,
                            const std::string& engineLib) {
  // A copy; nothing is stored until setTrInstanceJson at the end.
  Json inst = requireObject(config.getTrInstanceJson(id), "TR instance " + id);
  if (!inst.contains(TR_PROTOCOL_KEY)) inst[TR_PROTOCOL_KEY] = Json::object();
  // The instance's defaults value names the description whose plug-in document is passed to
  // updateProtocolConfig with the options.
  const Json doc = documentOf(defaultsOf(inst, id), engineLib);
  // An empty document is an error here, whereas generateConfig silently skips it.
  if (doc.empty())
    throw ScaffinError(fmt("TR instance \"{}\" does not provide any parameter validation data", id),
                       qvscaffinerr_missingParamValidationData);
  // A name given twice keeps its place and takes its later value.
  std::vector<std::pair<std::string, std::string>> options;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
    auto found = std::find_if(options.begin(), options.end(),
                              [&](const auto& o) { return o.first == words[i]; });
    if (found != options.end()) {
      found->second = words[i + 1];
    } else {
      options.emplace_back(words[i], words[i + 1]);
    }
  }
  inst[TR_PROTOCOL_KEY] = updateProtocolConfig(doc, inst[TR_PROTOCOL_KEY], options);
  config.setTrInstanceJson(id, inst);
}

std::string cmdGetTrProtocolConfig(const ChronelConfig& config, const std::string& id, const std::string& option) {
  const Json inst = requireObject(config.getTrInstanceJson(id), "TR instance " + id);
  if (!inst.contains(TR_PROTOCOL_KEY))
    throw ScaffinError(fmt("TR instance \"{}\" does not have any protocol config", id),
                       qvscaffinerr_protocolConfigNotDefined);
  const Json& pc = inst[TR_PROTOCOL_KEY];
  // With no option named, the whole protocol config is returned, and it need not be an object.
  if (option.empty()) return dumpJsonText(pc, 3);
  // requireObject rejects a non-object protocol config before the key is looked up.
  if (!requireObject(pc, "TR instance " + id).contains(option))
    throw ScaffinError(fmt("TR instance \"{0}\" does not have a \"{1}\" key in its protocol config", id, option),
                       qvscaffinerr_attrNotDefined);
  return dumpJsonText(pc[option], 3);
}

void cmdRemoveTrProtocolConfig(ChronelConfig& config, const std::string& id, const std::vector<std::string>& names,
                               const std::string& engineLib) {
  Json inst = requireObject(config.getTrInstanceJson(id), "TR instance " + id);
  if (!inst.contains(TR_PROTOCOL_KEY))
    throw ScaffinError(fmt("Instance \"{0}\" does not have a protocol config.", id),
                       qvscaffinerr_protocolConfigNotDefined);
  // Unlike set, an empty document is not rejected here; it goes to deleteProtocolConfigOptions as
  // is.
  const Json doc = documentOf(defaultsOf(inst, id), engineLib);
  std::string joined;
  // Names are joined by single spaces for the message, so [x, y] prints "x y".
  for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
  std::cout << fmt("Removing TR protocol config options of instance \"{0}\": {1}", id, joined) << '\n'
            << std::flush;
  inst[TR_PROTOCOL_KEY] = deleteProtocolConfigOptions(doc, inst[TR_PROTOCOL_KEY], names);
  config.setTrInstanceJson(id, inst);
}

void cmdSetTrSelectionPriority(ChronelConfig& config, const std::string& id, const std::string& text) {
  Json inst = requireObject(config.getTrInstanceJson(id), "TR instance " + id);
  std::string value;
  // The text is read as a decimal integer and compared by compareIntegers before std::stoi. stoi
  // therefore only sees values in [-2, 255], and a huge number is reported as out of range.
  if (!parseDecimalInteger(text, &value))
    throw ScaffinError(fmt("TR Selection Priority {0} is not valid number", text), qvscaffinerr_invalidParameter);
  if (compareIntegers(value, "-2") < 0 || compareIntegers(value, "255") > 0)
    throw ScaffinError(fmt("TR Selection Priority {0} is not in range[{1}, {2}]", value, -2, 255),
                       qvscaffinerr_invalidParameter);
  const int priority = std::stoi(value);
  // Example: "-2" stores qvkzm_unusable, "-1" stores qvkzm_unknown, and "7" stores 7.
  if (priority == -2) {
    inst[TR_PRIORITY_KEY] = qvkzm_unusable;
  } else if (priority == -1) {
    inst[TR_PRIORITY_KEY] = qvkzm_unknown;
  } else {
    inst[TR_PRIORITY_KEY] = priority;
  }
  config.setTrInstanceJson(id, inst);
}

namespace {

ScaffinError invalidParameter(const std::string& message) {
  return ScaffinError(message, qvscaffinerr_invalidParameter);
}

// Steps 7 and 8: the command, then validation and writing. Throws on failure.
void dispatch(ChronelConfig& config, const ParsedArgs& args, const std::string& chronelDir, Json& policy,
              const SystemPaths& paths) {
  // The first command flag set, in the order tested, picks the branch; with none set the generate
  // command runs. The parser makes --kzmJsonFile required, so the optional holds a value here.
  const std::string& kzm = *args.kzmJsonFile;
  // The read-only commands clear this flag, which skips both validation and the write.
  bool writes = true;
  if (args.listTRInstances) {
    // Each instance command parses the file itself, so a missing file fails here. Generate reads
    // the file only when it is a regular file.
    config.parseKzmJsonFile(kzm);
    cmdListTrInstances(config);
    writes = false;
  } else if (args.enableTRInstances) {
    config.parseKzmJsonFile(kzm);
    cmdEnableTrInstance(config, *args.enableTRInstances);
  } else if (args.disableTRInstances) {
    config.parseKzmJsonFile(kzm);
    cmdDisableTrInstance(config, *args.disableTRInstances);
  } else if (args.setTRProtocolConfig) {
    const auto& v = *args.setTRProtocolConfig;
    // The first word is the instance id and the parser guarantees at least one word. Example: [A,
    // k, -2, v] gives rest [k, -2, v], whose odd count rejects "v" before the file is read.
    const std::vector<std::string> rest(v.begin() + 1, v.end());
    if (rest.empty()) throw invalidParameter("No key value pairs provided.");
    if (rest.size() % 2 != 0)
      throw invalidParameter(fmt("Key \"{}\" does not have a corresponding value", rest.back()));
    config.parseKzmJsonFile(kzm);
    cmdSetTrProtocolConfig(config, v.front(), rest, paths.engineLib);
  } else if (args.getTRProtocolConfig) {
    const auto& v = *args.getTRProtocolConfig;
    config.parseKzmJsonFile(kzm);
    // An optional second word names the option; any further words are ignored.
    std::cout << cmdGetTrProtocolConfig(config, v.front(), v.size() > 1 ? v[1] : std::string()) << '\n'
              << std::flush;
    writes = false;
  } else if (args.removeTRProtocolConfig) {
    const auto& v = *args.removeTRProtocolConfig;
    const std::vector<std::string> rest(v.begin() + 1, v.end());
    if (rest.empty()) throw invalidParameter("No keys provided.");
    config.parseKzmJsonFile(kzm);
    cmdRemoveTrProtocolConfig(config, v.front(), rest, paths.engineLib);
  } else if (args.setTRSelectionPriority) {
    const auto& v = *args.setTRSelectionPriority;
    // A single word is only the id, so the value is missing; words beyond the second are ignored.
    if (v.size() < 2) throw invalidParameter("No TRSelectionPriority value provided.");
    config.parseKzmJsonFile(kzm);
    cmdSetTrSelectionPriority(config, v.front(), v[1]);
  } else {
    generateConfig(config, chronelDir, kzm, policy, paths.engineLib);
  }
  if (!writes) return;
  try {
    // Validation runs in memory before the write, so a failing check leaves the file as it was.
    // --force lets only a ConflictingTrInstanceError through; every other failure still stops the
    // write.
    config.validateConfig(getListOfResourceTypes(policy));
  } catch (const ConflictingTrInstanceError&) {
    if (!args.force) throw;
  }
  config.writeConfigToFile(kzm);
}

}  // namespace

int runTool(const std::vector<std::string>& interfaces, bool hwTimestamping, const ParsedArgs& args,
            const SystemPaths& paths) {
  // Syslog is opened first so that both phases can log, and it is closed before each return below.
  openScaffinSyslog();
  ChronelConfig config;
  std::string chronelDir;
  Json policy;
  // Building the policy lies outside the command's error handling: any failure
  // ends the run with status 1 and a diagnostic on standard error only.
  try {
    chronelDir = absoluteChronelDir(args.chronelDir);
    bool ethercatInstalled = false;
    // A missing TimeReferences directory here only means EtherCAT is not installed; the generate
    // command reports the directory itself later.
    try {
      ethercatInstalled = getInstalledTrPlugins(chronelDir + "/TimeReferences").contains("EtherCAT");
    } catch (const DirectoryNotFound&) {
    }
    policy = getDefaultPolicy(interfaces, hwTimestamping, ethercatInstalled, paths.tarvoLib);
  } catch (const std::exception& e) {
    // Standard output is flushed before standard error is written, so the two keep their order
    // when they share a destination.
    std::cout << std::flush;
    std::cerr << diagnosticOf(e) << '\n' << std::flush;
    closeScaffinSyslog();
    return qvscaffinerr_generic;
  }
  // A ScaffinError supplies its own exit status, and any other std::exception maps to the generic
  // one. Both are logged at LOG_ERR.
  int status = qvscaffinerr_success;
  try {
    dispatch(config, args, chronelDir, policy, paths);
  } catch (const ScaffinError& e) {
    printAndSyslog(e.what(), LOG_ERR);
    status = e.status();
  } catch (const std::exception& e) {
    printAndSyslog(diagnosticOf(e), LOG_ERR);
    status = qvscaffinerr_generic;
  }
  closeScaffinSyslog();
  return status;
}

}  // namespace scaffin
