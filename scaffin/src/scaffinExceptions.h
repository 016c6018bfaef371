// Failures of the configuration generator.
//
// ScaffinError is an expected failure: its message is shown as is and its status
// ends the run. Failure is anything else (a file that cannot be read, a value of
// the wrong JSON kind, a plug-in that cannot be loaded): it ends the run with
// status 1 and a diagnostic naming its kind, where it arose and its message.
// Also here: the text helpers every generator message uses.
#pragma once

#include "scaffin/src/scaffinErrors.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace scaffin {

class ScaffinError : public std::runtime_error {
 public:
  explicit ScaffinError(const std::string& message, int status = qvscaffinerr_generic)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Missing key "{0}" encountered in {1}; status 6.
class MissingJsonKeyError : public ScaffinError {
 public:
  MissingJsonKeyError(const std::string& key, const std::string& source);
};

// Duplicate TR Type "{0}" found when parsing {1}. First encountered in {2}; status 6.
class DuplicateTrTypeError : public ScaffinError {
 public:
  DuplicateTrTypeError(const std::string& trType, const std::string& file,
                       const std::string& firstFile);
};

// Two enabled instances hold one resource value; status 13.
class ConflictingTrInstanceError : public ScaffinError {
 public:
  ConflictingTrInstanceError(const std::string& key, const std::string& value,
                             const std::vector<std::string>& instanceIds);
};

// An unexpected failure: `kind` names what went wrong ("file error", "JSON value
// error", "library load error" ...), `where` the operation it arose in.
class Failure : public std::runtime_error {
 public:
  Failure(std::string kind, std::string where, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)), where_(std::move(where)) {}
  const std::string& kind() const { return kind_; }
  const std::string& where() const { return where_; }

 private:
  std::string kind_;
  std::string where_;
};

// A file to be read does not exist (the Failure of an open that found nothing).
class FileMissing : public Failure {
 public:
  using Failure::Failure;
};

// The diagnostic of a failure that is no ScaffinError:
// "<kind> in <where>: <message>".
std::string diagnosticOf(const std::exception& e);

// Fills "{}" (next argument), "{n}" (argument n) and turns "{{" / "}}" into single
// braces.
std::string formatText(std::string_view pattern, const std::vector<std::string>& args);

inline std::string toText(const std::string& s) { return s; }
inline std::string toText(const char* s) { return s; }
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
std::string toText(T v) {
  return std::to_string(v);
}

template <typename... Args>
std::string fmt(std::string_view pattern, const Args&... args) {
  return formatText(pattern, std::vector<std::string>{toText(args)...});
}

// The quoted text of one string as message lists show it: '...' (or "..." when it
// holds a single quote and no double quote), with backslashes escaped and every
// code point that is not printable (isPrintableCodePoint) escaped as \n, \r, \t,
// \xNN (up to U+00FF), \uNNNN (up to U+FFFF) or \UNNNNNNNN; a byte that is no
// UTF-8 shows as \udcNN. Printable characters stand as they are.
std::string quotedText(const std::string& s);

// "['a', 'b']"; "[]" for an empty list.
std::string listForm(const std::vector<std::string>& items);

}  // namespace scaffin
