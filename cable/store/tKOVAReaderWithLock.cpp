#include "cable/store/kova_store.h"
#include "cable/store/store_errors.h"
#include "cable/store/tKOVAWriterWithLockImpl.h"

namespace nQVCKOVA100 {

// Unlike the session constructors, this one takes its lock even when the status
// already holds an error.
tKOVAReaderWithLock::tKOVAReaderWithLock(tKOVASession& session, tStatus& status) : reader(nullptr) {
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (!session.isOpen()) KOVA_RAISE_INTERNAL(kKOVAErrorNotOpen);
    int mode = session.isExternal() ? kLockModeNone : kLockModeReader;
    reader = new tKOVAWriterWithLockImpl(session.getStorage(), mode);
  });
}

tKOVAReaderWithLock::~tKOVAReaderWithLock() { destroyLockObject(reader); }

}  // namespace nQVCKOVA100
