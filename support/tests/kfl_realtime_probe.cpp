// Prints "1" when a new recursive mutex of this process uses priority
// inheritance, else "0". Run by the real-time flag test inside a fixture whose
// "/sys/kernel/realtime" it controls, so that the shipped path is what is read.
// The answer is read from the platform mutex itself; "mismatch" when that disagrees
// with what the lock records.
#include <cstdio>

#include "support/kfl/cqv_cs.h"
#include "support/kfl/realtime_testing.h"

int main() {
  Brisklet::CqvCS lock;
  lock.lock(-1);
  lock.unlock();
  auto& mutex = const_cast<qv::kfl::osdep::RecursiveMutex&>(lock.mutex());
  bool real = qv::kfl::osdep::testing::lockWordNamesOwner(mutex);
  if (real != mutex.usesPriorityInheritance()) {
    std::printf("mismatch\n");
    return 1;
  }
  std::printf("%d\n", real ? 1 : 0);
  return 0;
}
