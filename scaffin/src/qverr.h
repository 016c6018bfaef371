// The generator's side of the flat status record qverr::Status: the record it
// lends to a plug-in for one call, the growth function of its detail buffer, and
// how the outcome is reported.
#pragma once

#include "scaffin/src/scaffinExceptions.h"
#include "support/core/status.h"

#include <functional>
#include <string>

namespace scaffin {

// Growth function of the generator's records. 0 frees the buffer; a request at or
// above the capacity makes a new buffer of max(request, text length + 2) bytes
// holding the text (or "{}"), NUL bytes and 'J' in the last byte; a smaller
// request changes nothing. Answers false (nothing changed) when no buffer can be
// made or the request is 2^31 or more.
bool generatorReallocJson(qverr::Status* status, uint32_t capacity) noexcept;

// "FAIL(code, json)", "WARN(code, json)" or "PASS(0, json)"; "{}" without a buffer.
std::string statusText(const qverr::Status& status);

// A failing status handed back by a plug-in; ends the run with status 1 and its
// text form as the diagnostic.
class FatalStatusError : public Failure {
 public:
  explicit FatalStatusError(const std::string& text)
      : Failure("Failing status", "plug-in call", text) {}

  // Lends a fresh record to `call` and then applies raiseOnError; the record and
  // its buffer are released afterwards in every case.
  static void autoRaise(const std::function<void(qverr::Status*)>& call);
};

// A failing code throws FatalStatusError; a warning writes the text form and a
// line break to standard error; success does nothing.
void raiseOnError(const qverr::Status& status);

// A fresh record {0, 0, generatorReallocJson, NULL}, freed on destruction.
class LentStatus {
 public:
  LentStatus() = default;
  LentStatus(const LentStatus&) = delete;
  LentStatus& operator=(const LentStatus&) = delete;
  ~LentStatus();
  qverr::Status* get() { return &status_; }
  const qverr::Status& record() const { return status_; }

 private:
  qverr::Status status_{0, 0, &generatorReallocJson, nullptr};
};

}  // namespace scaffin
