// Shared insides of the client-library stand-ins: reading the state file the
// engine stand-in publishes (format in kzm_client_control.h) and writing errors
// into the caller's status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qverr {
struct Status;
}

namespace kzmclient {

// The state file's path: $QV_SIM_KZM_STATE, else the fixed path.
std::string statePath();

// Reads and parses the state file. On failure returns nothing and sets -52024
// (the manager cannot be reached) in `status` with `component`, `file` and `line`.
std::optional<nlohmann::json> readState(qverr::Status* status, const char* component,
                                        const char* file, int line);

// An injected failure for `function` from the state's "test"/"fail" member.
struct Failure {
  int32_t code = 0;
  std::optional<std::string> json;  // details to set verbatim
  std::optional<std::string> text;  // text to hand out despite the failure
};
std::optional<Failure> injectedFailure(const nlohmann::json& state, const char* function);

// Sets `code` in the status; when the status took it, writes the usual record
// {"file", "line", "component", "message"}.
void setError(qverr::Status* status, int32_t code, const char* component, const char* file,
              int line, const std::string& message);

// Applies an injected failure: its JSON verbatim, or the usual record.
void applyFailure(qverr::Status* status, const Failure& failure, const char* component,
                  const char* file, int line, const char* function);

// Appends `line` to the call log named by $QV_SIM_KZM_CALL_LOG, when it is set.
void noteCall(const std::string& line);

// True when the status already holds an error (or is missing).
bool holdsError(const qverr::Status* status);

}  // namespace kzmclient
