// Windows: CqvCS over a CRITICAL_SECTION.
#include <new>

#include "support/kfl/cqv_cs.h"

namespace Brisklet {

void* CqvCS::destroy(unsigned flags) {
  this->~CqvCS();
  if ((flags & 1u) != 0) {
    ::operator delete(this);
  }
  return this;
}

bool CqvCS::lock(std::int32_t /*timeoutMs*/) {
  EnterCriticalSection(&_section);
  return true;
}

void CqvCS::unlock() { LeaveCriticalSection(&_section); }

}  // namespace Brisklet
