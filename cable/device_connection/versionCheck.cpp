// The library's version range and the check of a caller's range against it.
#include <cstdint>

#include "cable/device_connection/qvpkovau.h"
#include "cable/device_connection/statusCrossing.h"
#include "cable/device_connection/versionCheck.h"

namespace nQVPKOVA100 {

// The order decides the code: an inverted range is reported before either bound is compared, then
// a caller below the library's oldest version, then a caller needing a newer library. Every
// comparison is unsigned, and bounds that meet exactly pass.
int32_t compareVersionRanges(uint32_t callerCurrent, uint32_t callerOldest) {
  if (callerCurrent < callerOldest) return kStatusVersionRangeInvalid;
  if (callerCurrent < kOldestCompatibleVersion) return kStatusCallerTooOld;
  if (callerOldest > kCurrentVersion) return kStatusCallerNeedsNewer;
  return 0;
}

// These getters cannot fail, so the status parameter is ignored.
tSSVersion getCurrentVersion(int&) { return tSSVersion(kCurrentVersion); }

tSSVersion getOldestCompatibleVersion(int&) { return tSSVersion(kOldestCompatibleVersion); }

void compareVersion(const tSSVersion& callerCurrent, const tSSVersion& callerOldest, int& status,
                    const char* component) {
  // An existing error is kept, while a warning or success may be replaced below.
  if (status < 0) return;
  const int32_t result = compareVersionRanges(callerCurrent.get(), callerOldest.get());
  if (result == 0) return;
  status = result;

  // Every mismatch is recorded as a failed warning-level check. notificationAction then decides
  // from that verdict whether a trace line is written at all.
  const uint32_t verdict =
      nQVMDBG100::evalCheck(false, nQVMDBG100::kCheckLevelWarning, kComponent, __FILE_NAME__,
                            __LINE__, "CHECK(palStatusIsNonfatal(status))");
  if (!nQVMDBG100::notificationAction(verdict)) return;

  // Each buffer holds one version printed as text, and the caller's range is printed oldest first,
  // like the library's range.
  char oldest[32], current[32], ourOldest[32], ourCurrent[32];
  callerOldest.toString(oldest, sizeof oldest);
  callerCurrent.toString(current, sizeof current);
  tSSVersion(kOldestCompatibleVersion).toString(ourOldest, sizeof ourOldest);
  tSSVersion(kCurrentVersion).toString(ourCurrent, sizeof ourCurrent);
  nQVMDBG100::tTrace& trace = nQVMDBG100::tTrace::getInstance();
  trace.putPrefix(kComponent, __FILE_NAME__, __LINE__);
  if (component != nullptr) {
    trace.putf("version check failed with status = %d. Component '%s' desires the range %s - %s "
               "however the installed range is %s - %s",
               status, component, oldest, current, ourOldest, ourCurrent);
  } else {
    trace.putf("version check failed with status = %d. The calling component desires the range "
               "%s - %s however the installed range is %s - %s",
               status, oldest, current, ourOldest, ourCurrent);
  }
  trace.endl();
}

}  // namespace nQVPKOVA100
