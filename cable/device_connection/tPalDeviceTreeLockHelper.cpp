// The device-tree lock of a registration.
#include "cable/device_connection/tPalDeviceTreeLockHelper.h"

namespace nQVPKOVA100 {
namespace nQVPLONDER_1_0 {

namespace {

const nQVPAL100::iSync::tParam kSemaphore{1, 1, 0, 0, 0, 0, 1};

}  // namespace

tPalDeviceTreeLockHelper::tPalDeviceTreeLockHelper()
    : _sync(nullptr), _count(0), _depth(0), _owner(0),
      _record{1, 1, 0, -1, this}, _registered(false) {
  int status = 0;
  _sync = nQVPAL100::syncOpen(kSemaphore, &status);
  if (_sync == nullptr || status < 0) {
    // Nothing to wait on: no notification may reach this helper.
    if (_sync != nullptr) nQVPAL100::syncClose(_sync, nullptr);
    _sync = nullptr;
    return;
  }
  status = 0;
  nQVPAL100::iDeviceTree::getDeviceTree()->addObserver(&_record, &status);
  _registered = status >= 0;
}

tPalDeviceTreeLockHelper::~tPalDeviceTreeLockHelper() {
  while (heldByCaller()) unlock();
  if (_registered) {
    int status = 0;
    nQVPAL100::iDeviceTree::getDeviceTree()->removeObserver(&_record, &status);
  }
  if (_sync != nullptr) nQVPAL100::syncClose(_sync, nullptr);
}

bool tPalDeviceTreeLockHelper::heldByCaller() const {
  return _owner.load(std::memory_order_acquire) ==
             nQVPAL100::tThreadUtility::getCurrentThreadId() &&
         _depth.get() > 0;
}

bool tPalDeviceTreeLockHelper::lock() {
  if (_sync == nullptr) return false;
  const uint64_t self = nQVPAL100::tThreadUtility::getCurrentThreadId();
  if (_owner.load(std::memory_order_acquire) == self) {
    ++_depth;
    return true;
  }
  if (_count++ != 0 && _sync->wait(-1, 0) != 1) {
    // Our place in the count stays taken: the helper belongs to one registration,
    // which fails now and only destroys it.
    return false;
  }
  _owner.store(self, std::memory_order_release);
  _depth = 1;
  return true;
}

void tPalDeviceTreeLockHelper::unlock() {
  if (_depth-- != 1) return;
  _owner.store(0, std::memory_order_release);
  if (_count-- != 1) _sync->post(0);
}

void tPalDeviceTreeLockHelper::deviceRemoved(nQVPAL100::iDevice*, int*) {
  if (lock()) unlock();
}

}  // namespace nQVPLONDER_1_0
}  // namespace nQVPKOVA100
