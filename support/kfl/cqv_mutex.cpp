#include "support/kfl/cqv_mutex.h"

#include <cstdlib>

CQVMutex::CQVMutex() : _record(new Record) {
  _record->held = false;
  _record->owner = 0;
  pthread_mutex_init(&_record->mutex, nullptr);
}

CQVMutex::~CQVMutex() {
  pthread_mutex_destroy(&_record->mutex);
  delete _record;
}

void CQVMutex::lock() noexcept {
  pthread_mutex_lock(&_record->mutex);
  if (_record->held) {
    std::abort();
  }
  _record->owner = pthread_self();
  _record->held = true;
}

void CQVMutex::unlock() noexcept {
  _record->held = false;
  _record->owner = 0;
  pthread_mutex_unlock(&_record->mutex);
}

CQVMutex& CQVMutex::instance() noexcept {
  // Built on first use, so that objects created while other statics are built can
  // already use it; the initialiser below makes that happen at library load.
  static CQVMutex mutex;
  return mutex;
}

namespace {
// Creates the instance when the library is loaded.
[[maybe_unused]] const CQVMutex& gLoadTimeInstance = CQVMutex::instance();
}  // namespace
