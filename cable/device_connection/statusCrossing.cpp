// Status precedence over tStatus2 and the crossing to and from the cable store.
#include "cable/device_connection/statusCrossing.h"

namespace nQVPKOVA100 {

namespace {

// Precedence rule: a zero code is never taken, an empty status takes any code, and otherwise only
// an error replaces a warning. Held 50002 with code -50302 is taken; held -1 with -50302, or held
// 50002 with 50001, is not.
bool takes(int32_t held, intptr_t code) {
  if (code == 0) return false;
  if (held == 0) return true;
  return code < 0 && held > 0;
}

}  // namespace

bool setStatus(nQVMDBG100::tStatus2& status, int32_t code, const char* file, uint32_t line) {
  if (!takes(status.getCode(), code)) return false;
  status._allocateImplementationObject(code, kComponent, file, line, nullptr);
  return true;
}

void crossToStore(const nQVMDBG100::tStatus2& from, nQVOSTRAS100::tStatus& to) {
  const nQVMDBG100::iStatus2Description* d = from.getDescription();
  if (d != nullptr) {
    to.setCode(from.getCode(), d->getComponent(), d->getFile(), d->getLine());
  } else {
    to.setCode(from.getCode(), "", "", 0);
  }
}

void crossBack(const nQVOSTRAS100::tStatus& from, nQVMDBG100::tStatus2& to) {
  if (!takes(to.getCode(), from.code)) return;
  // The store's intptr_t code is narrowed to the 32 bits that tStatus2 holds.
  const int32_t code = static_cast<int32_t>(from.code);
  if (from.isFullSize()) {
    to._allocateImplementationObject(code, from.component, from.file,
                                     static_cast<uint32_t>(from.line), nullptr);
  } else {
    to._allocateImplementationObject(code, "", "", 0, nullptr);
  }
}

}  // namespace nQVPKOVA100
