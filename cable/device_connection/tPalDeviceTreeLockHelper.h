// The device-tree lock: a recursive lock, private to one registration, that a
// device-removal notification of the device tree must also take. A removal
// announced while a registration holds the lock therefore waits until the
// registration has ended; on the registering thread itself it passes.
#pragma once

#include <atomic>
#include <cstdint>

#include "cable/device_connection/platform/qvpal.h"

namespace nQVPKOVA100 {
namespace nQVPLONDER_1_0 {

class tNonCopyable {
 protected:
  tNonCopyable() = default;
  ~tNonCopyable() = default;

 public:
  tNonCopyable(const tNonCopyable&) = delete;
  tNonCopyable& operator=(const tNonCopyable&) = delete;
};

// A counting lock over a platform sync object (a waiter sleeps on the sync object
// only when the lock is contended) that the owning thread may take again.
class tPalDeviceTreeLockHelper final : public nQVPAL100::iDevObserverDeviceRemoved,
                                 private tNonCopyable {
 public:
  // Opens the sync object and registers as a removal observer of the device tree.
  // Without a sync object the helper is not usable: lock() fails.
  tPalDeviceTreeLockHelper();
  // Gives the lock back when the calling thread still holds it, unregisters from
  // the device tree (which waits for a notification in flight to return) and only
  // then closes the sync object.
  ~tPalDeviceTreeLockHelper();

  // Takes the lock (again, when the calling thread holds it). False when there is no
  // sync object or waiting for it failed: the caller then does not hold the lock.
  bool lock();
  // Gives one level of the lock back; the caller must hold it.
  void unlock();

  // Called by the device tree on its own thread: takes and gives back the lock.
  void deviceRemoved(nQVPAL100::iDevice* device, int* status) override;

 private:
  bool heldByCaller() const;

  nQVPAL100::iSync* _sync;
  nQVPAL100::tSyncAtomicU32 _count;  // threads that hold or want the lock
  nQVPAL100::tSyncAtomicU32 _depth;  // recursion of the owner
  std::atomic<uint64_t> _owner;      // thread id of the owner, 0 when free
  nQVPAL100::tDevObserverRecord _record;
  bool _registered;
};

}  // namespace nQVPLONDER_1_0
}  // namespace nQVPKOVA100
