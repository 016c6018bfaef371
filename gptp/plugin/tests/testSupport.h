// Helpers of the plug-in's tests: statuses that release themselves, the engine
// stand-in's call log, and waiting with a deadline.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/kzm/kzmsim_control.h"
#include "support/core/status.h"

namespace trgptptest {

// A qverr::Status with the default callback, released at the end of its scope.
class tStatus {
 public:
  tStatus() : _status(qverr::Status::empty()) {}
  explicit tStatus(int32_t code) : _status(qverr::Status::empty()) { _status._code = code; }
  ~tStatus() { qverr::Status::clear(&_status); }
  tStatus(const tStatus&) = delete;
  tStatus& operator=(const tStatus&) = delete;

  qverr::Status* get() { return &_status; }
  int32_t code() const { return _status._code; }
  std::string json() const { return _status._json != nullptr ? _status._json : ""; }
  nlohmann::json parsed() const { return nlohmann::json::parse(json().empty() ? "{}" : json()); }

 private:
  qverr::Status _status;
};

// The engine stand-in's calls, optionally of one function and slot.
inline nlohmann::json engineCalls(const char* function = nullptr, const void* slot = nullptr) {
  char* text = kzmsim_callLogJson();
  nlohmann::json all = nlohmann::json::parse(text);
  kzmsim_freeText(text);
  nlohmann::json out = nlohmann::json::array();
  char slotText[32];
  std::snprintf(slotText, sizeof slotText, "%lx", reinterpret_cast<unsigned long>(slot));
  for (auto& call : all) {
    if (function != nullptr && call["function"] != function) continue;
    if (slot != nullptr && call["slot"] != slotText) continue;
    out.push_back(call);
  }
  return out;
}

// Polls `done` until it is true or `timeout` has passed; returns its last value.
template <class tPredicate>
bool waitUntil(tPredicate done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace trgptptest
