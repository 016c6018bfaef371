// The daemon links libtr_gptp for its client API only. The library's plug-in half
// refers to the manager engine's functions, which the loader must resolve in
// every process that loads the library; in the daemon's process there is no
// engine, so the daemon defines them itself (the linker exports a program's
// definitions that a linked library refers to). The daemon never calls them: a
// call is a fault, which ends the process loudly.

#include <cstdio>
#include <cstdlib>

#include "gptp/plugin/kzmEngine.h"

#define DAEMON_STAND_IN extern "C" __attribute__((visibility("default")))

namespace {

[[noreturn]] void calledInTheDaemon(const char* function) {
  std::fprintf(stderr, "8021as_wrapper: the manager's %s was called in the daemon\n", function);
  std::abort();
}

}  // namespace

DAEMON_STAND_IN int32_t qvkzm_adjustTime(qvkzmtr_handle, int64_t, int64_t, qverr::Status*) {
  calledInTheDaemon("qvkzm_adjustTime");
}

DAEMON_STAND_IN int32_t qvkzm_setTRQuality(qvkzmtr_handle, const double[3], const char*, qverr::Status*) {
  calledInTheDaemon("qvkzm_setTRQuality");
}

DAEMON_STAND_IN int32_t qvkzm_updateMetaData(qvkzmtr_handle, const char*, qverr::Status*) {
  calledInTheDaemon("qvkzm_updateMetaData");
}

DAEMON_STAND_IN int32_t qvkzm_getSelectedTRMetaData(qvkzmtr_handle, qvkzm_allocFn, char**, qverr::Status*) {
  calledInTheDaemon("qvkzm_getSelectedTRMetaData");
}

DAEMON_STAND_IN bool qvkzm_isProtocolGatewayEnabled(qvkzmtr_handle, qverr::Status*) {
  calledInTheDaemon("qvkzm_isProtocolGatewayEnabled");
}
