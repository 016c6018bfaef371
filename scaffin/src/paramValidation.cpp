#include "scaffin/src/paramValidation.h"

#include "scaffin/src/chronelConfig.h"

#include "gptp/plugin/trGptp.h"
#include "scaffin/src/qverr.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/src/scaffinHelpers.h"

#include <dlfcn.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace scaffin {

namespace {

using GetParameterValidationData = decltype(&qvkzmtr_getParameterValidationData);

constexpr const char* kValidationExport = "qvkzmtr_getParameterValidationData";

// Blocks handed out by the allocator lent to a plug-in, with their sizes: the text
// the plug-in hands back is read within its block, and only a block of ours is
// ever freed. The program is single-threaded and lends it for one call at a time.
std::map<void*, std::size_t>& lentBlocks() {
  static std::map<void*, std::size_t> blocks;
  return blocks;
}

void* reallocForPlugin(void* old, size_t size) {
  void* block = std::realloc(old, size);
  // realloc(p, 0) may free p and answer null; any other null answer keeps p.
  if (old != nullptr && (block != nullptr || size == 0)) lentBlocks().erase(old);
  if (block != nullptr) lentBlocks()[block] = size;
  return block;
}

std::string dlErrorText(const std::string& fallback) {
  const char* err = dlerror();
  return err != nullptr ? err : fallback;
}

// The truth of a JSON value as the document's flags are read: false, null, 0, ""
// and empty containers are false.
bool isTruthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::binary: return isBigInteger(v);  // never zero
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return false;
  }
}

const Json& member(const Json& entry, const char* key, const std::string& option) {
  if (!entry.is_object() || !entry.contains(key))
    throw Failure("validation document error", "paramValidation",
                  "option " + option + " has no \"" + key + "\"");
  return entry[key];
}

bool isHidden(const Json& entry, const std::string& option) {
  return isTruthy(member(entry, "hidden", option));
}

// Text of a range end as messages show it: a number in its JSON form, a text as is.
std::string rangeEndText(const Json& v) {
  return v.is_string() ? v.get<std::string>() : dumpJsonText(v, -1);
}

// A range end as a normalised integer text, or a Failure.
std::string rangeEndInteger(const Json& v, const std::string& name, bool fromText) {
  std::string normalized;
  if (isAnyInteger(v)) return dumpJsonText(v, -1);
  if (fromText && v.is_string() && parseDecimalInteger(v.get<std::string>(), &normalized))
    return normalized;
  throw Failure("validation document error", "validateDataType",
                "range of " + name + " is no pair of integers");
}

// Exact decimal text of an integer-valued double.
std::string integralDoubleText(double d) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", d);
  std::string text;
  parseDecimalInteger(buf, &text);
  return text;
}

// Whether the integer `value` (normalised text) lies below / above a range end. An
// "int" range end may be any number: a fraction compares by value, NaN bounds
// nothing, and the infinities bound everything or nothing.
bool isBelow(const std::string& value, const Json& end, const std::string& name, bool is64) {
  if (!is64 && end.is_number_float()) {
    const double d = end.get<double>();
    if (std::isnan(d) || d == -HUGE_VAL) return false;
    if (d == HUGE_VAL) return true;
    return compareIntegers(value, integralDoubleText(std::ceil(d))) < 0;
  }
  return compareIntegers(value, rangeEndInteger(end, name, is64)) < 0;
}

bool isAbove(const std::string& value, const Json& end, const std::string& name, bool is64) {
  if (!is64 && end.is_number_float()) {
    const double d = end.get<double>();
    if (std::isnan(d) || d == HUGE_VAL) return false;
    if (d == -HUGE_VAL) return true;
    return compareIntegers(value, integralDoubleText(std::floor(d))) > 0;
  }
  return compareIntegers(value, rangeEndInteger(end, name, is64)) > 0;
}

const Json& requireObjectDoc(const Json& document) {
  if (!document.is_object())
    throw Failure("validation document error", "paramValidation", "the document is no JSON object");
  return document;
}

Json integerValue(const std::string& normalized) {
  return parseJsonText(normalized);
}

ScaffinError invalid(const std::string& name, const std::string& text, const char* type) {
  return ScaffinError(fmt("Configuration {0} : {1} is not valid {2}", name, text, type),
                      qvscaffinerr_invalidParameter);
}

}  // namespace

bool parseDecimalInteger(const std::string& text, std::string* normalized) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  bool negative = false;
  if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
  if (b == e) return false;
  for (std::size_t i = b; i < e; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  while (b + 1 < e && text[b] == '0') ++b;
  std::string digits = text.substr(b, e - b);
  if (digits == "0") negative = false;
  *normalized = (negative ? "-" : "") + digits;
  return true;
}

int compareIntegers(const std::string& a, const std::string& b) {
  const bool na = !a.empty() && a[0] == '-';
  const bool nb = !b.empty() && b[0] == '-';
  if (na != nb) return na ? -1 : 1;
  const std::string da = na ? a.substr(1) : a;
  const std::string db = nb ? b.substr(1) : b;
  int mag = 0;
  if (da.size() != db.size()) {
    mag = da.size() < db.size() ? -1 : 1;
  } else {
    const int c = da.compare(db);
    mag = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return na ? -mag : mag;
}

Json getParamValidationData(const std::string& trType, const std::string& libPath,
                            const std::string& engineLib) {
  // The plug-in's references to the manager's functions resolve against the engine,
  // so it goes first and global. Libraries stay loaded: plug-ins may leave threads
  // or exit handlers behind.
  if (::dlopen(engineLib.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr)
    ::dlopen(nullptr, RTLD_NOW | RTLD_GLOBAL);
  // A name without "/" would send dlopen through the library search; load exactly
  // the file the description names.
  const std::string path = libPath.find('/') == std::string::npos ? "./" + libPath : libPath;
  void* lib = ::dlopen(path.c_str(), RTLD_NOW);
  if (lib == nullptr)
    throw Failure("library load error", "getParamValidationData",
                  dlErrorText("cannot load " + path));
  const std::string noFunction = fmt("{} does not have a parameter validation function", trType);
  dlerror();
  auto fn = reinterpret_cast<GetParameterValidationData>(::dlsym(lib, kValidationExport));
  if (fn == nullptr) {
    syslogMessage(LOG_WARNING, noFunction);
    return Json::object();
  }
  lentBlocks().clear();
  char* text = nullptr;
  // Frees the document on every way out, but only when it is a block of ours.
  const auto release = [&] {
    if (text != nullptr && lentBlocks().erase(text) != 0) std::free(text);
    text = nullptr;
  };
  try {
    FatalStatusError::autoRaise([&](qverr::Status* status) { fn(&reallocForPlugin, &text, status); });
  } catch (...) {
    release();
    throw;
  }
  if (text == nullptr) {
    syslogMessage(LOG_WARNING, noFunction);
    return Json::object();
  }
  const auto block = lentBlocks().find(text);
  if (block == lentBlocks().end()) {
    // Not allocated through the allocator it was given: neither read nor freed.
    text = nullptr;
    throw Failure("validation document error", "getParamValidationData",
                  "the document of " + libPath + " was not allocated through the allocator it was given");
  }
  // The text ends within the block the plug-in asked for.
  const std::size_t len = ::strnlen(text, block->second);
  if (len == block->second) {
    release();
    throw Failure("validation document error", "getParamValidationData",
                  "the document of " + libPath + " is not terminated within its buffer");
  }
  const std::string documentText(text, len);
  release();
  Json doc;
  try {
    doc = parseJsonText(documentText);
  } catch (const std::exception& e) {
    throw Failure("validation document error", "getParamValidationData",
                  "the document of " + libPath + " is no valid JSON: " + e.what());
  }
  if (!doc.is_object())
    throw Failure("validation document error", "getParamValidationData",
                  "the document of " + libPath + " is no JSON object");
  return doc;
}

Json getDefaultProtocolConfig(const Json& document) {
  Json defaults = Json::object();
  for (auto it = requireObjectDoc(document).begin(); it != document.end(); ++it)
    if (!isHidden(*it, it.key())) defaults[it.key()] = member(*it, "default", it.key());
  return defaults;
}

Json validateDataType(const std::string& name, const std::string& valueText, const Json& dataType,
                      const Json& range) {
  const std::string type = dataType.is_string() ? dataType.get<std::string>() : std::string();
  if (type == "int" || type == "int64") {
    const bool is64 = type == "int64";
    std::string value;
    if (!parseDecimalInteger(valueText, &value)) throw invalid(name, valueText, type.c_str());
    if (!range.is_array() || range.size() < 2)
      throw Failure("validation document error", "validateDataType",
                    "option " + name + " has no range");
    if (isBelow(value, range[0], name, is64) || isAbove(value, range[1], name, is64))
      throw ScaffinError("Configuration " + name + " : " + value + " is not in range[" +
                             rangeEndText(range[0]) + ", " + rangeEndText(range[1]) + "]",
                         qvscaffinerr_invalidParameter);
    if (is64) return Json(valueText);
    return integerValue(value);
  }
  if (type == "string") {
    if (!range.is_null() && !range.is_array())
      throw Failure("validation document error", "validateDataType",
                    "range of " + name + " is no list");
    if (range.is_array() && !range.empty()) {
      bool found = false;
      std::vector<std::string> allowed;
      for (const Json& r : range) {
        if (r.is_string() && r.get<std::string>() == valueText) found = true;
        allowed.push_back(rangeEndText(r));
      }
      if (!found)
        throw ScaffinError("Configuration " + name + " : " + valueText +
                               " is not in range. Supported values: " + listForm(allowed),
                           qvscaffinerr_invalidParameter);
    }
    return Json(valueText);
  }
  if (type == "bool") {
    std::string lower = valueText;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true") return Json(true);
    if (lower == "false") return Json(false);
    throw invalid(name, valueText, "bool");
  }
  throw ScaffinError(fmt("Configuration {0} : {1} does not have valid data type", name, valueText),
                     qvscaffinerr_invalidParameter);
}

Json updateProtocolConfig(const Json& document, Json protocolConfig,
                          const std::vector<std::pair<std::string, std::string>>& options) {
  requireObjectDoc(document);
  requireObject(protocolConfig, "updateProtocolConfig");
  for (const auto& [option, text] : options) {
    if (!document.contains(option))
      throw ScaffinError(fmt("Configuration value {0} is not settable", option),
                         qvscaffinerr_missingParamValidationData);
    const Json& entry = document[option];
    const Json& dataType = member(entry, "dataType", option);
    const Json range = entry.contains("range") ? entry["range"] : Json(nullptr);
    protocolConfig[option] = validateDataType(option, text, dataType, range);
  }
  return protocolConfig;
}

Json deleteProtocolConfigOptions(const Json& document, Json protocolConfig,
                                 const std::vector<std::string>& names) {
  requireObjectDoc(document);
  requireObject(protocolConfig, "deleteProtocolConfigOptions");
  for (const std::string& name : names) {
    if (!protocolConfig.contains(name))
      throw ScaffinError(fmt("{} not present in protocol config.", name),
                         qvscaffinerr_invalidParameter);
    if (document.contains(name) && !isHidden(document[name], name)) {
      protocolConfig[name] = member(document[name], "default", name);
    } else {
      protocolConfig.erase(name);
    }
  }
  return protocolConfig;
}

}  // namespace scaffin
