// Failures inside the cable store and their one mapping onto the caller's tStatus.
//
// Inside the store, failures are thrown: tStatusException carries a code the caller
// sees as itself; tInternalStatusException carries an internal failure that the
// caller sees as -52003 with the component, file and line of the failing check.
// Every exported constructor and every reader and writer operation ends in
// runAtBoundary, the only place where exceptions become status codes.
#pragma once

#include <exception>
#include <new>

#include "support/core/status.h"

namespace nQVCKOVA100 {

using nQVOSTRAS100::tStatus;

// Codes from the platform layer that the store reports.
enum : intptr_t {
  kErrorOutOfMemory = -52000,
  kErrorUnexpected = -52003,
  kErrorInvalidArgument = -52005,
  kErrorNotInitialised = -52010,
};

inline constexpr char kStoreComponent[] = "qvckovau";

class tStatusException : public std::exception {
 public:
  tStatusException(intptr_t code, const char* file, uintptr_t line) { status.setCode(code, kStoreComponent, file, line); }
  explicit tStatusException(const tStatus& carried) : status(carried) {}
  const char* what() const noexcept override { return "cable store status"; }
  tStatus status;
};

class tInternalStatusException : public std::exception {
 public:
  tInternalStatusException(intptr_t code, const char* file, uintptr_t line) {
    status.setCode(code, kStoreComponent, file, line);
  }
  explicit tInternalStatusException(const tStatus& carried) : status(carried) {}
  const char* what() const noexcept override { return "cable store internal status"; }
  tStatus status;
};

// Raise a visible or an internal failure at the current source line.
#define KOVA_RAISE(code) throw ::nQVCKOVA100::tStatusException((code), __FILE__, __LINE__)
#define KOVA_RAISE_INTERNAL(code) throw ::nQVCKOVA100::tInternalStatusException((code), __FILE__, __LINE__)

// Maps the exception in flight onto `status` (bad_alloc: -52000 at `file` and
// `line`; tStatusException: merged; tInternalStatusException: -52003 with its
// component, file and line, or with empty ones when the carried record is smaller
// than a tStatus; anything else: -52003 at `file` and `line`). `file` and `line`
// name the boundary itself: the exported constructor or the operation. Call only
// from a catch block.
void mapCurrentException(tStatus& status, const char* file, uintptr_t line) noexcept;

// Runs `body` and maps whatever it throws onto `status`; `file` and `line` name
// the boundary (pass __FILE__ and __LINE__).
template <class Body>
void runAtBoundary(tStatus& status, const char* file, uintptr_t line, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    mapCurrentException(status, file, line);
  }
}

// Turns an error in `status` (set by a nested operation) into a thrown failure
// that keeps it as it is.
inline void throwIfStatusError(const tStatus& status) {
  if (status.code < 0) throw tStatusException(status);
}

}  // namespace nQVCKOVA100
