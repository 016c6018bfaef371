#include "cable/store/store_errors.h"

namespace nQVCKOVA100 {

void mapCurrentException(tStatus& status) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    status.setCode(kErrorOutOfMemory, kStoreComponent, __FILE__, __LINE__);
  } catch (const tStatusException& e) {
    status.merge(e.status);
  } catch (const tInternalStatusException& e) {
    if (e.status.isFullSize()) {
      status.setCode(kErrorUnexpected, e.status.component, e.status.file, e.status.line);
    } else {
      status.setCode(kErrorUnexpected, "", "", 0);
    }
  } catch (...) {
    status.setCode(kErrorUnexpected, kStoreComponent, __FILE__, __LINE__);
  }
}

}  // namespace nQVCKOVA100
