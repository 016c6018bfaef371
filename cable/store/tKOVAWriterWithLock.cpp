#include "cable/store/kova_store.h"
#include "cable/store/store_errors.h"
#include "cable/store/tKOVAWriterWithLockImpl.h"

namespace nQVCKOVA100 {

// Unlike the session constructors, this one takes its lock even when the status
// already holds an error.
tKOVAWriterWithLock::tKOVAWriterWithLock(tKOVASession& session, tStatus& status) : writer(nullptr) {
  runAtBoundary(status, __FILE__, __LINE__, [&] {
    if (!session.isOpen()) KOVA_RAISE_INTERNAL(kKOVAErrorNotOpen);
    int mode = session.isExternal() ? kLockModeNone : kLockModeWriter;
    writer = new tKOVAWriterWithLockImpl(session.getStorage(), mode);
  });
}

tKOVAWriterWithLock::~tKOVAWriterWithLock() { destroyLockObject(writer); }

}  // namespace nQVCKOVA100
