// Status record, check reports and trace of the platform's debug library
// (libqvmdbgu), as the device connection library calls them.
//
// The tables of the abstract interfaces below are laid out slot by slot as the
// 64-bit Linux build of the platform lays them out; the reserved entries only keep
// the named operations on their slots.
#pragma once

#include <cstdint>

#define QV_MDBG_API __attribute__((visibility("default")))

namespace nQVMDBG100 {

// Where a status came from: the details behind a tStatus2 code. Owned by the
// status that points at it; made and destroyed only inside libqvmdbgu.
class QV_MDBG_API iStatus2Description {
 public:
  virtual ~iStatus2Description();                  // slots 0, 1
  virtual iStatus2Description* clone() const = 0;  // slot 2: a copy, or NULL without memory
  virtual int32_t getCode() const = 0;             // slot 3: the code it was made for
  virtual const char* getComponent() const = 0;    // slot 4: never NULL
  virtual const char* getFile() const = 0;         // slot 5: never NULL
  virtual uint32_t getLine() const = 0;            // slot 6
};

// A status: negative code an error, positive a warning, 0 success. Outside
// operations take the address of `_code` (an int*) and only make it more severe;
// the description is set together with the code by _allocateImplementationObject.
class QV_MDBG_API tStatus2 {
 public:
  tStatus2() : _impl(nullptr), _code(0) {}
  tStatus2(const tStatus2& other);             // copies the code and a clone of the details
  tStatus2& operator=(const tStatus2& other);
  ~tStatus2();                                  // frees the details

  int32_t getCode() const { return _code; }
  int* getCodeAddress() { return &_code; }
  bool isFatal() const { return _code < 0; }
  bool isNotFatal() const { return _code >= 0; }
  const iStatus2Description* getDescription() const { return _impl; }

  // Sets the code and replaces the details with (component, file, line); any of
  // the texts may be NULL (stored as empty). `reserved` must be NULL. Without
  // memory for the details the code is still set and the details are dropped.
  void _allocateImplementationObject(int32_t code, const char* component, const char* file,
                                     uint32_t line, void* reserved);

  iStatus2Description* _impl;
  int32_t _code;
};

static_assert(sizeof(tStatus2) == 16, "tStatus2 is {description pointer, int32 code}");

// Check reports. evalCheck rates a check that has been evaluated; the verdict tells
// the caller through notificationAction whether to report it (a trace line), and
// through continuationAction whether to go on.
enum tCheckLevel : int32_t {
  kCheckLevelInformation = 0,
  kCheckLevelWarning = 1,
  kCheckLevelError = 2,
};

QV_MDBG_API uint32_t evalCheck(bool passed, tCheckLevel level, const char* component,
                               const char* file, uint32_t line, const char* checkText);
QV_MDBG_API bool notificationAction(uint32_t verdict);
QV_MDBG_API bool continuationAction(uint32_t verdict);

// The process-wide trace: a line is built with putPrefix and putf and ends with endl.
// Each thread builds its own line.
class QV_MDBG_API tTrace {
 public:
  static tTrace& getInstance();
  tTrace& putPrefix(const char* component, const char* file, uint32_t line);
  tTrace& putf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  tTrace& endl();

 private:
  tTrace() = default;
};

}  // namespace nQVMDBG100
