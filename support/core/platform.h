// Platform layer: a shared-library loader, a thread start with explicit scheduling
// and a thread name, and an unsigned-number-to-text routine, all reporting through
// a tStatus.
//
// Every operation takes the status last, does nothing when it already holds an
// error, and reports its own failures with the library's component name and a
// fixed source location:
//   -52005  library could not be opened, is not loaded, or lacks the symbol; a
//           thread start without a body
//   -52008  thread attributes or the thread could not be created
//   -52016  the thread record (or controller) already has a running thread
//
// The Windows build has unsignedToText only: the loader and the threads are
// those of Linux.
//
// The layer lives in nQVOSTRA000 nested in the library's own namespace
// (QV_LIB_NAMESPACE, set per deliverable), so that two libraries in one process
// never share its code.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "support/core/status.h"

#ifndef QV_LIB_NAMESPACE
#error "the platform layer is compiled into a library: QV_LIB_NAMESPACE must be defined"
#endif

namespace QV_LIB_NAMESPACE::nQVOSTRA000 {

using nQVOSTRAS100::tStatus;

// Status codes of this layer.
inline constexpr intptr_t kErrorInvalidArgument = -52005;
inline constexpr intptr_t kErrorThreadCreation = -52008;
inline constexpr intptr_t kErrorThreadRunning = -52016;

// A shared library opened with global and immediate binding. The destructor does
// not unload: a caller that wants the library closed calls unload().
class tLibrary {
 public:
  tLibrary() noexcept;
  ~tLibrary();
  tLibrary(const tLibrary&) = delete;
  tLibrary& operator=(const tLibrary&) = delete;

  // dlopen(path, RTLD_GLOBAL | RTLD_NOW). Failure: -52005. Afterwards the library
  // counts as loaded exactly when `status` holds no error. Loading again while
  // loaded replaces the handle; the library loaded earlier stays open.
  void load(const char* path, tStatus& status);

  // The address of `name`, or NULL: -52005 when the library is not loaded or lacks
  // the symbol.
  void* getSymbol(const char* name, tStatus& status);

  // Closes the library when `status` holds no error and the library is loaded; a
  // caller that wants it closed must pass a status without an error.
  void unload(tStatus& status);

  bool isLoaded() const noexcept { return _loaded; }

 private:
  bool _loaded;
  void* _handle;
};

// A started thread: the record of one platform thread made from a function and an
// argument. The thread first names itself (the system keeps the first 15 bytes of
// the name), then calls body(argument) and ends when it returns.
//
// `running` is set by a successful start and cleared only by join(), so a thread
// that has ended but was not joined still counts as running. A record is used by
// one owner thread; start and join must not run concurrently on it.
class tThreadRecord {
 public:
  using tBody = void (*)(void* argument);

  tThreadRecord() noexcept;
  // Forgets (detaches) a thread that was started and not joined; the owner joins
  // before destroying a record whose thread may still be running.
  ~tThreadRecord();
  tThreadRecord(const tThreadRecord&) = delete;
  tThreadRecord& operator=(const tThreadRecord&) = delete;

  // Starts body(argument) on a new thread: policy SCHED_RR when priority > 0, else
  // SCHED_OTHER; `priority` as the scheduling priority; explicit scheduling (not
  // inherited). `name` may be NULL (the thread keeps the inherited name).
  // Errors: -52016 when a thread is running (nothing changes); -52005 when `body`
  // is NULL; -52008 when the attributes cannot be created or set (e.g. SCHED_RR
  // without the privilege) or the thread cannot be created. After an error other
  // than -52016 the record is stopped and reusable.
  void start(tBody body, void* argument, int32_t priority, const char* name, tStatus& status);

  // When a thread was started, waits for it to end and clears the running flag.
  void join() noexcept;

  bool isRunning() const noexcept { return _running; }
  bool isStarted() const noexcept { return _started; }
  pthread_t handle() const noexcept { return _handle; }

 private:
  static void* entry(void* record);

  pthread_t _handle;
  void* _argument;
  tBody _body;
  char* _name;  // heap copy, owned until the new thread takes it over
  bool _running;
  bool _started;
};

// The body of a thread run by tThreadController.
class iThread {
 public:
  virtual ~iThread() = default;
  virtual void run() = 0;
};

// Owns one platform thread that runs an iThread body (not owned).
class tThreadController {
 public:
  tThreadController() noexcept = default;
  // Joining is the owner's duty: destroying a controller whose thread is still
  // running is a programming error (an assertion in debug builds); a release build
  // forgets the thread without joining it.
  virtual ~tThreadController();
  tThreadController(const tThreadController&) = delete;
  tThreadController& operator=(const tThreadController&) = delete;

  // Starts body->run() on a new thread, with the rules and errors of
  // tThreadRecord::start.
  void start(iThread* body, int32_t priority, const char* name, tStatus& status);
  // Priority 0 and the library's component name as the thread name.
  void start(iThread* body, tStatus& status);

  // When a thread was started, waits for it to end and clears the running flag.
  void join() noexcept;

  bool isRunning() const noexcept { return _thread.isRunning(); }

 private:
  static void runBody(void* body);

  tThreadRecord _thread;
};

// Writes `value` in `base` (2 to 36) at `out`: base 16 with the prefix "0x", base 10
// without prefix, any other base with the base in decimal and '#' as prefix
// ("8#17"); digits above 9 are capital letters. Returns the position of the
// terminating NUL. `out` must hold the text (at most 68 bytes for 64 bits).
char* unsignedToText(char* out, uint64_t value, uint32_t base) noexcept;

}  // namespace QV_LIB_NAMESPACE::nQVOSTRA000
