// Protocol options of TR instances: the plug-in's parameter-validation document
// (fetched by loading the plug-in into this process), defaults, and the checks and
// conversions of option values given on the command line.
#pragma once

#include "scaffin/src/jsonText.h"
#include "scaffin/src/systemPaths.h"

#include <string>
#include <utility>
#include <vector>

namespace scaffin {

// The document of the plug-in library at `libPath` (TR type `trType`), or an empty
// object when the plug-in offers none (a syslog warning then says so). The manager
// engine `engineLib` is loaded first with global binding (the program's own
// symbols stand in when it is missing). A library that cannot be loaded, a failing
// plug-in status, and a document that is no UTF-8 JSON object are Failures.
Json getParamValidationData(const std::string& trType, const std::string& libPath,
                            const std::string& engineLib = SystemPaths{}.engineLib);

// Option -> "default" of every option whose "hidden" is false.
Json getDefaultProtocolConfig(const Json& document);

// The value to store for `valueText` of option `name` with the document's data
// type and range; status 3 when the text does not fit.
Json validateDataType(const std::string& name, const std::string& valueText,
                      const Json& dataType, const Json& range);

// Sets each option (in the order given) after checking it against the document;
// status 14 for an option the document lacks.
Json updateProtocolConfig(const Json& document, Json protocolConfig,
                          const std::vector<std::pair<std::string, std::string>>& options);

// Resets the named visible options to their defaults and deletes the others;
// status 3 for a name the configuration lacks.
Json deleteProtocolConfigOptions(const Json& document, Json protocolConfig,
                                 const std::vector<std::string>& names);

// Reads a decimal integer as a command-line word may give it: optional white space,
// an optional sign, digits, optional white space. Returns false otherwise. The
// result is the normalised text ("-12", "0", "300").
bool parseDecimalInteger(const std::string& text, std::string* normalized);

// Compares two normalised integer texts: <0, 0, >0.
int compareIntegers(const std::string& a, const std::string& b);

}  // namespace scaffin
