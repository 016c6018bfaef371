// Helpers of the plug-in's tests: statuses that release themselves, the engine
// stand-in's call log, and waiting with a deadline.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "gptp/plugin/trGptp.h"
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

// Storage for instance slots at an address that no other test process running at
// the same time has: socket names are made from slot addresses and live in a
// namespace shared by all processes, and the processes of one test program lay
// out their memory alike. The mapping's size depends on the pid, so its place
// does too. 512 slots, all NULL at first.
inline trInstance** uniqueSlots() {
  static trInstance** slots = [] {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = 1 + static_cast<size_t>(getpid()) % 4096;
    void* region = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) std::abort();
    return reinterpret_cast<trInstance**>(static_cast<char*>(region) + (pages - 1) * page);
  }();
  return slots;
}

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
