// The commands of the generator and the dispatcher that runs one of them: the
// generate command (reconciliation of the KZM json with the installed plug-ins)
// and the instance commands (list, enable, disable, set, get and remove protocol
// options, set the selection priority).
#pragma once

#include "scaffin/src/argParser.h"
#include "scaffin/src/jsonText.h"
#include "scaffin/src/systemPaths.h"

#include <string>
#include <vector>

namespace scaffin {

class ChronelConfig;

// Runs the command of `args` (steps after the command line): builds the policy,
// runs the command, validates and writes the KZM json. Returns the exit status;
// reports failures where the program's rules send them.
int runTool(const std::vector<std::string>& interfaces, bool hwTimestamping, const ParsedArgs& args,
            const SystemPaths& paths);

// The --chronelDir value with every trailing "/" removed, made absolute against
// the working directory and normalised ("." and ".." resolved, "//" collapsed).
std::string absoluteChronelDir(const std::string& value);

// The generate command: reconciles `config` with the plug-ins installed under
// `chronelDir` (reading `kzmJsonFile` first when it exists). May add entries to
// `policy` for the installed types' option defaults.
void generateConfig(ChronelConfig& config, const std::string& chronelDir,
                    const std::string& kzmJsonFile, Json& policy,
                    const std::string& engineLib = SystemPaths{}.engineLib);
void validateAndUpdateTkConfig(ChronelConfig& config, const std::string& chronelDir);
void validateAndUpdateServoConfig(ChronelConfig& config, const std::string& chronelDir);

void cmdListTrInstances(const ChronelConfig& config);
void cmdEnableTrInstance(ChronelConfig& config, const std::vector<std::string>& ids);
void cmdDisableTrInstance(ChronelConfig& config, const std::vector<std::string>& ids);
void cmdSetTrProtocolConfig(ChronelConfig& config, const std::string& id,
                            const std::vector<std::string>& words,
                            const std::string& engineLib = SystemPaths{}.engineLib);
// The JSON text of the option (or of the whole protocol configuration when
// `option` is empty).
std::string cmdGetTrProtocolConfig(const ChronelConfig& config, const std::string& id,
                                   const std::string& option);
void cmdRemoveTrProtocolConfig(ChronelConfig& config, const std::string& id,
                               const std::vector<std::string>& names,
                               const std::string& engineLib = SystemPaths{}.engineLib);
void cmdSetTrSelectionPriority(ChronelConfig& config, const std::string& id, const std::string& text);

}  // namespace scaffin
