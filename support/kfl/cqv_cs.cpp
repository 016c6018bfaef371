/*
 * Forwards CqvCS locking to its mutex member and ignores the timeout.
 */
#include "support/kfl/cqv_cs.h"

namespace Brisklet {

bool CqvCS::lock(std::int32_t /*timeoutMs*/) {
  _mutex.lock();
  return true;
}

void CqvCS::unlock() { _mutex.unlock(); }

}  // namespace Brisklet
