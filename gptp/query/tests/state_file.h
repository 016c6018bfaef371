// Test helper: publishes a manager state for the client-library stand-ins in a
// temporary file and points them at it (QV_SIM_KZM_STATE) for the helper's life.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/kzm_client/kzm_client_control.h"

namespace qvtrgptp::testing {

// The time reference the tests ask about, named as the manager names instances.
inline constexpr const char* kTrId = "IEEE 802.1AS-2011_1";

class StateFile {
 public:
  explicit StateFile(const nlohmann::json& state) {
    char pattern[] = "/tmp/kzm_state_XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    path_ = pattern;
    write(state);
    ::setenv(kzmclient::kStateEnv, path_.c_str(), 1);
  }
  // Writes raw text (need not be JSON).
  void writeText(const std::string& text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  void write(const nlohmann::json& state) { writeText(state.dump()); }
  const std::string& path() const { return path_; }
  ~StateFile() {
    ::unsetenv(kzmclient::kStateEnv);
    ::unlink(path_.c_str());
  }
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

 private:
  std::string path_;
};

// Records the calls the client-library stand-ins receive (QV_SIM_KZM_CALL_LOG) for
// the helper's life; one line per call, as kzm_client_control.h describes.
class CallLog {
 public:
  CallLog() {
    char pattern[] = "/tmp/kzm_calls_XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    path_ = pattern;
    ::setenv(kzmclient::kCallLogEnv, path_.c_str(), 1);
  }
  // The calls logged so far.
  std::vector<std::string> calls() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Forgets the calls logged so far.
  void reset() { std::ofstream(path_, std::ios::binary | std::ios::trunc); }
  ~CallLog() {
    ::unsetenv(kzmclient::kCallLogEnv);
    ::unlink(path_.c_str());
  }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

 private:
  std::string path_;
};

// A state with one time reference whose daemon reported `metadata`; `selected`
// names the selected time reference ("" for none).
inline nlohmann::json stateWith(const nlohmann::json& metadata, const std::string& selected = "",
                                int64_t offsetNanos = 0) {
  return {{"selectedTrId", selected},
          {"selectedTrOffsetNanos", offsetNanos},
          {"trs",
           {{kTrId,
             {{"slot", "7ffd1000"},
              {"quality", {1e-7, 1e-7, 0.01}},
              {"reason", "locked"},
              {"metadata", metadata},
              {"lastAdjust", {0, 0}}}}}}};
}

// The metadata a locked 802.1AS daemon reports.
inline nlohmann::json lockedMetadata(const std::string& portState = "PTP_SLAVE") {
  return {{"gmClockId", "00:1b:21:ff:fe:12:34:56"},
          {"gmMacAddress", "00:1b:21:12:34:56"},
          {"portState", portState}};
}

// Adds a verbatim answer for one attribute.
inline nlohmann::json withRawAttr(nlohmann::json state, const std::string& attribute,
                                  const std::string& text) {
  state["test"]["rawAttr"][kTrId][attribute] = text;
  return state;
}

// Makes `function` fail with `code` (details `json` when not empty; `text` handed
// out despite the failure when not empty).
inline nlohmann::json withFailure(nlohmann::json state, const std::string& function, int32_t code,
                                  const std::string& json = "", const std::string& text = "") {
  nlohmann::json f = {{"code", code}};
  if (!json.empty()) f["json"] = json;
  if (!text.empty()) f["text"] = text;
  state["test"]["fail"][function] = f;
  return state;
}

}  // namespace qvtrgptp::testing
