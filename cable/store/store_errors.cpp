/*
 * Rethrows the exception in flight and sorts it by type onto the caller's status.
 */
#include "cable/store/store_errors.h"

namespace nQVCKOVA100 {

void mapCurrentException(tStatus& status, const char* file, uintptr_t line) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    status.setCode(kErrorOutOfMemory, kStoreComponent, file, line);
  } catch (const tStatusException& e) {
    status.merge(e.status);
  } catch (const tInternalStatusException& e) {
    // A carried record smaller than a tStatus is not read for component, file or line; they are
    // left empty.
    if (e.status.isFullSize()) {
      status.setCode(kErrorUnexpected, e.status.component, e.status.file, e.status.line);
    } else {
      status.setCode(kErrorUnexpected, "", "", 0);
    }
  } catch (...) {
    status.setCode(kErrorUnexpected, kStoreComponent, file, line);
  }
}

}  // namespace nQVCKOVA100
