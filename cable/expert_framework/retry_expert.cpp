// The retry thread's wait for its stop signal.
#include "cable/expert_framework/retry_expert.h"

#include <cerrno>

namespace halvex::detail {

namespace {
// Where the retry thread records its time-outs.
constexpr const char* kRetrySource = "expert/RetryThread";
constexpr uintptr_t kRetryTimedOutLine = 118;
}  // namespace

tEventWaitResult defaultRetryWait(tEvent& event, const timespec& deadline) noexcept {
  return event.waitUntil(deadline);
}

std::atomic<RetryWait> retryWait{&defaultRetryWait};

bool waitOneSecondForStop(tEvent& event, nQVOSTRAS100::tStatus& status) {
  const timespec deadline = tEvent::deadlineAfter(1000);
  const tEventWaitResult result = retryWait.load()(event, deadline);
  if (result == tEventWaitResult::signalled) {
    return true;
  }
  if (result == tEventWaitResult::failed) {
    // Sit out the rest of the second, then give a stop signal sent meanwhile its
    // chance to win.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    if (retryWait.load()(event, tEvent::deadlineAfter(0)) == tEventWaitResult::signalled) {
      return true;
    }
  }
  status.setCode(QV_LIB_NAMESPACE::nQVOSTRA000::kErrorTimedOut, QV_COMPONENT_NAME, kRetrySource,
                 kRetryTimedOutLine);
  return false;
}

}  // namespace halvex::detail
