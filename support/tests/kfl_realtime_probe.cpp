// Prints "1" when a new recursive mutex of this process uses priority
// inheritance, else "0". Run by the real-time flag test inside a fixture whose
// "/sys/kernel/realtime" it controls, so that the shipped path is what is read.
#include <cstdio>

#include "support/kfl/cqv_cs.h"

int main() {
  Brisklet::CqvCS lock;
  lock.lock(-1);
  lock.unlock();
  std::printf("%d\n", lock.mutex().usesPriorityInheritance() ? 1 : 0);
  return 0;
}
