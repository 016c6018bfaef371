// Platform layer: library loader, thread start and unsigned-to-text.
#include "support/core/platform.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/prctl.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace QV_LIB_NAMESPACE::nQVOSTRA000 {

namespace {

// Fixed source locations of this layer's status details.
constexpr const char* kLibrarySource = "quarks/library";
constexpr uintptr_t kLineLoadFailed = 159;
constexpr uintptr_t kLineNotLoaded = 265;
constexpr uintptr_t kLineNoSymbol = 311;

constexpr const char* kThreadSource = "quarks/thread";
constexpr uintptr_t kLineAttributes = 700;
constexpr uintptr_t kLineSettings = 738;

constexpr const char* kControllerSource = "quarks/threadController";
constexpr uintptr_t kLineRunning = 56;
constexpr uintptr_t kLineNoBody = 57;

// Every failure in this layer goes through here, tagged with the component name and a source and
// line pair that tells which check failed.
void report(tStatus& status, intptr_t code, const char* file, uintptr_t line) {
  status.setCode(code, QV_COMPONENT_NAME, file, line);
}

}  // namespace

// ---------------------------------------------------------------------------
// tLibrary

tLibrary::tLibrary() noexcept : _loaded(false), _handle(nullptr) {}

tLibrary::~tLibrary() = default;

void tLibrary::load(const char* path, tStatus& status) {
  // load, getSymbol and unload do nothing once the status holds an error, so calls can be chained
  // on one status.
  if (status.isError()) return;
  // NULL would open the program itself, which is not a library load. A library
  // loaded earlier through this object stays open, as it does when the object is
  // destroyed: with global binding, later loads may need its symbols.
  void* handle = path != nullptr ? dlopen(path, RTLD_GLOBAL | RTLD_NOW) : nullptr;
  // Set even when loading fails: after a failed load the object reports not loaded until a later
  // load succeeds.
  _handle = handle;
  _loaded = handle != nullptr;
  if (handle == nullptr) report(status, kErrorInvalidArgument, kLibrarySource, kLineLoadFailed);
}

void* tLibrary::getSymbol(const char* name, tStatus& status) {
  if (status.isError()) return nullptr;
  if (!_loaded) {
    report(status, kErrorInvalidArgument, kLibrarySource, kLineNotLoaded);
    return nullptr;
  }
  // A NULL name gets the same error as a symbol that is not found.
  void* address = name != nullptr ? dlsym(_handle, name) : nullptr;
  if (address == nullptr) report(status, kErrorInvalidArgument, kLibrarySource, kLineNoSymbol);
  return address;
}

void tLibrary::unload(tStatus& status) {
  if (status.isError() || !_loaded) return;
  // Only the most recent handle is closed.
  dlclose(_handle);
  _handle = nullptr;
  _loaded = false;
}

// ---------------------------------------------------------------------------
// tThreadRecord

tThreadRecord::tThreadRecord() noexcept
    : _handle(), _argument(nullptr), _body(nullptr), _name(nullptr), _running(false), _started(false) {}

tThreadRecord::~tThreadRecord() {
  // Forget a thread that was never joined; detaching lets the system reclaim it
  // when it ends.
  if (_started && _running) pthread_detach(_handle);
}

void* tThreadRecord::entry(void* argument) {
  auto* record = static_cast<tThreadRecord*>(argument);
  // Body and argument are copied before the body runs, so the record is not read again after that.
  tBody body = record->_body;
  void* bodyArgument = record->_argument;
  if (char* name = record->_name) {
    // The new thread owns the strdup copy handed over in start and frees it here; Linux keeps at
    // most 15 characters of the name.
    prctl(PR_SET_NAME, name, 0, 0, 0);
    record->_name = nullptr;
    free(name);
  }
  body(bodyArgument);
  return nullptr;
}

void tThreadRecord::start(tBody body, void* argument, int32_t priority, const char* name,
                          tStatus& status) {
  // A thread that was started and not joined blocks a restart; after a join, the old handle is
  // cleared.
  if (_running) {
    report(status, kErrorThreadRunning, kControllerSource, kLineRunning);
    return;
  }
  if (_started) _handle = pthread_t();
  _running = false;
  _started = false;
  // The reset comes before the status check, so an earlier error leaves the record not running.
  if (status.isError()) return;
  if (body == nullptr) {
    report(status, kErrorInvalidArgument, kControllerSource, kLineNoBody);
    return;
  }
  _body = body;
  _argument = argument;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    report(status, kErrorThreadCreation, kThreadSource, kLineAttributes);
    return;
  }
  sched_param parameter{};
  parameter.sched_priority = priority;
  // Priority 10 gives SCHED_RR at 10; priority 0 gives SCHED_OTHER at 0. Explicit scheduling makes
  // these settings apply instead of the creating thread's.
  if (pthread_attr_setschedpolicy(&attributes, priority > 0 ? SCHED_RR : SCHED_OTHER) != 0 ||
      pthread_attr_setschedparam(&attributes, &parameter) != 0 ||
      pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) != 0) {
    pthread_attr_destroy(&attributes);
    report(status, kErrorThreadCreation, kThreadSource, kLineSettings);
    return;
  }
  char* nameCopy = nullptr;
  if (name != nullptr && (nameCopy = strdup(name)) == nullptr) {
    pthread_attr_destroy(&attributes);
    report(status, kErrorThreadCreation, kThreadSource, kLineSettings);
    return;
  }
  _name = nameCopy;
  // entry receives `this` and reads _body, _argument and _name from it, so the record must stay
  // alive until the thread has started the body.
  const int created = pthread_create(&_handle, &attributes, &tThreadRecord::entry, this);
  pthread_attr_destroy(&attributes);
  // entry never runs in this case, so the name copy is freed here instead.
  if (created != 0) {
    free(_name);
    _name = nullptr;
    _handle = pthread_t();
    report(status, kErrorThreadCreation, kThreadSource, kLineSettings);
    return;
  }
  _running = true;
  _started = true;
}

void tThreadRecord::join() noexcept {
  if (!_started || !_running) return;
  // Joins only once; _started stays true, so the next start clears the handle.
  pthread_join(_handle, nullptr);
  _running = false;
}

// ---------------------------------------------------------------------------
// tThreadController

tThreadController::~tThreadController() {
  // Checked only in builds without NDEBUG.
  assert(!_thread.isRunning() && "tThreadController destroyed before its thread was joined");
}

// body is the iThread that start passed through as the thread argument.
void tThreadController::runBody(void* body) { static_cast<iThread*>(body)->run(); }

void tThreadController::start(iThread* body, int32_t priority, const char* name, tStatus& status) {
  // A NULL body is passed on as a NULL function, so the record reports an invalid argument.
  _thread.start(body != nullptr ? &tThreadController::runBody : nullptr, body, priority, name,
                status);
}

void tThreadController::start(iThread* body, tStatus& status) {
  // Uses priority 0 (SCHED_OTHER) and names the thread after the component.
  start(body, 0, QV_COMPONENT_NAME, status);
}

void tThreadController::join() noexcept { _thread.join(); }

}  // namespace QV_LIB_NAMESPACE::nQVOSTRA000
