// qvtrgptp_probe: asks the status query library and its wrapper about one time
// reference, as an application would, and prints what they answer. Used by the
// end-to-end test and the demo on a simulated controller.
//
// Usage: qvtrgptp_probe <trId> [<wait ms> [<port state>]]
// Waits up to <wait ms> (default 0) for a complete answer (status8021AS returns 0,
// the grandmaster identity is known and, when given, the port state is <port
// state>, 1 to 9), then prints key=value lines:
//   gmId=, gmMacAddress=, portState= (qvtrgptp_ functions, with code= and json= of
//   their status), then status8021AS=, isSelected=, offsetNanos=, wrapperPortState=,
//   wrapperGmId=, wrapperGmMac=.
// Exit status 0 when the answer was complete, 1 otherwise, 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gptp/query/qvtrgptp_api.h"
#include "gptp/query/qvtrgptp_apiVtWrapper.h"
#include "support/core/status.h"

namespace {

const char* portStateName(int32_t state) {
  static const char* const names[] = {"?",          "PTP_INITIALIZING", "PTP_FAULTY",
                                      "PTP_DISABLED", "PTP_LISTENING",  "PTP_PRE_MASTER",
                                      "PTP_MASTER", "PTP_PASSIVE",      "PTP_UNCALIBRATED",
                                      "PTP_SLAVE"};
  return state >= 1 && state <= 9 ? names[state] : names[0];
}

struct WrapperAnswer {
  int32_t result = 0;
  uint8_t isSelected = 0;
  int64_t offsetNanos = 0;
  uint8_t portState = 0;
  char gmId[64] = {};
  char gmMac[64] = {};
};

WrapperAnswer askWrapper(const char* trId) {
  WrapperAnswer a;
  a.result = status8021AS(trId, &a.isSelected, &a.offsetNanos, &a.portState, a.gmId,
                          sizeof a.gmId, a.gmMac, sizeof a.gmMac);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <trId> [<wait ms> [<port state>]]\n", argv[0]);
    return 2;
  }
  const char* trId = argv[1];
  const long waitMs = argc >= 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  const long wantedState = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
  const auto complete = [wantedState](const WrapperAnswer& a) {
    return a.result == 0 && a.gmId[0] != '\0' && (wantedState == 0 || a.portState == wantedState);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  WrapperAnswer answer = askWrapper(trId);
  while (!complete(answer) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    answer = askWrapper(trId);
  }

  qverr::Status status = qverr::Status::empty();
  char gmId[64] = {};
  char gmMac[64] = {};
  qvtrgptp_getGmId(trId, gmId, sizeof gmId, &status);
  qvtrgptp_getGmMacAddress(trId, gmMac, sizeof gmMac, &status);
  const int32_t portState = qvtrgptp_getPortState(trId, &status);
  std::printf("gmId=%s\ngmMacAddress=%s\nportState=%d %s\ncode=%d\njson=%s\n", gmId, gmMac,
              portState, portStateName(portState), status._code,
              status._json != nullptr ? status._json : "");
  qverr::Status::clear(&status);

  std::printf("status8021AS=%d\nisSelected=%u\noffsetNanos=%lld\nwrapperPortState=%u %s\n"
              "wrapperGmId=%s\nwrapperGmMac=%s\n",
              answer.result, answer.isSelected, static_cast<long long>(answer.offsetNanos),
              answer.portState, portStateName(answer.portState), answer.gmId, answer.gmMac);
  return complete(answer) ? 0 : 1;
}
