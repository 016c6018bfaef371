/*
 * Manages the JSON text buffer of a qverr::Status and turns a finished status into an outcome.
 * generatorReallocJson grows the buffer, keeping the current text (or "{}"). autoRaise lends a
 * LentStatus to one call, then raiseOnError throws for a negative code and prints a warning to
 * stderr for a positive one. The LentStatus destructor clears the code and frees the buffer.
 */
#include "scaffin/src/qverr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace scaffin {

namespace {

constexpr uint32_t kMaxCapacity = 0x80000000u;

std::string currentText(const qverr::Status& status) {
  // A missing or zero-capacity buffer reads as "{}"; strnlen keeps the read within the capacity.
  if (status._json == nullptr || status._capacity == 0) return "{}";
  return std::string(status._json, ::strnlen(status._json, status._capacity));
}

}  // namespace

bool generatorReallocJson(qverr::Status* status, uint32_t capacity) noexcept {
  if (capacity == 0) {
    std::free(status->_json);
    status->_json = nullptr;
    status->_capacity = 0;
    return true;
  }
  // Asking for less than the current capacity keeps the buffer and still reports success.
  if (capacity < status->_capacity) return true;
  if (capacity >= kMaxCapacity) return false;
  const char* text = "{}";
  std::size_t len = 2;
  if (status->_json != nullptr && status->_capacity != 0) {
    text = status->_json;
    len = ::strnlen(status->_json, status->_capacity);
  }
  // At least len + 2 bytes, so byte len stays zero even after the last byte becomes 'J'. For
  // example, "{}" with capacity 3 gets 4 bytes.
  const std::size_t size = std::max<std::size_t>(capacity, len + 2);
  if (size >= kMaxCapacity) return false;
  char* buf = static_cast<char*>(std::malloc(size));
  if (buf == nullptr) return false;
  std::memcpy(buf, text, len);
  std::memset(buf + len, 0, size - len);
  buf[size - 1] = 'J';
  std::free(status->_json);
  status->_json = buf;
  status->_capacity = static_cast<uint32_t>(size);
  return true;
}

std::string statusText(const qverr::Status& status) {
  // Code -2 with an empty buffer gives "FAIL(-2, {})".
  const char* word = status._code < 0 ? "FAIL" : status._code > 0 ? "WARN" : "PASS";
  return std::string(word) + "(" + std::to_string(status._code) + ", " + currentText(status) + ")";
}

void raiseOnError(const qverr::Status& status) {
  if (status._code < 0) throw FatalStatusError(statusText(status));
  if (status._code > 0) std::cerr << statusText(status) << '\n' << std::flush;
}

void FatalStatusError::autoRaise(const std::function<void(qverr::Status*)>& call) {
  LentStatus status;
  call(status.get());
  raiseOnError(status.record());
}

LentStatus::~LentStatus() {
  status_._code = 0;
  generatorReallocJson(&status_, 0);
}

}  // namespace scaffin
