// Announces the library's loading and unloading to the platform's package-event log.
// Loading runs from a static initialiser (when the library is loaded), unloading from
// the static destructor registered once loading has got far enough.
#include "cable/device_connection/platform/qvpal.h"
#include "cable/device_connection/versionCheck.h"

namespace nQVPKOVA100 {

namespace {

enum : int32_t {
  kEventLoading = 0,
  kEventUnloaded = 1,
  kEventLoaded = 2,
  kEventUnloading = 3,
};

// The library's own handler of its package events: nothing to do at any event.
int32_t packageEventHandler(int32_t event) {
  if (event == kEventLoading) {
    char current[32], oldest[32];
    nQVPAL100::tSSVersion(kCurrentVersion).toString(current, sizeof current);
    nQVPAL100::tSSVersion(kOldestCompatibleVersion).toString(oldest, sizeof oldest);
  }
  return 0;
}

int32_t logEvent(int32_t event) {
  return nQVPAL100::pkgModulePackageEventLog(event, kPackageModuleName, kPackageBuildText,
                                             kPackageEntryName, &packageEventHandler);
}

// Logs the event and, when that succeeded, runs the handler: the first negative result.
int32_t logAndHandle(int32_t event) {
  int32_t result = logEvent(event);
  if (result >= 0) result = packageEventHandler(event);
  return result;
}

bool g_loaded = false;

struct tUnloadHook {
  ~tUnloadHook() {
    if (!g_loaded) return;
    packageEventHandler(kEventUnloading);
    logEvent(kEventUnloading);
    packageEventHandler(kEventUnloaded);
    logEvent(kEventUnloaded);
    g_loaded = false;
  }
};

struct tLoadHook {
  tLoadHook() {
    int32_t result = logAndHandle(kEventLoading);
    if (result < 0) {
      g_loaded = false;
      nQVPAL100::libSetSSPackageClientLoadStatus(result);
      return;
    }
    result = logAndHandle(kEventLoaded);
    if (result < 0) {
      packageEventHandler(kEventUnloaded);
      g_loaded = false;
      nQVPAL100::libSetSSPackageClientLoadStatus(result);
    } else {
      g_loaded = true;
    }
    static tUnloadHook unloadHook;  // its destructor runs when the library is unloaded
    (void)unloadHook;
  }
};

tLoadHook g_loadHook;

}  // namespace

}  // namespace nQVPKOVA100
