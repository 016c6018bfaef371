// The status query library called from several threads at once, including the
// first use of its port-state table (each test runs in a process of its own).
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gptp/query/qvtrgptp_api.h"
#include "gptp/query/tests/state_file.h"
#include "support/core/status.h"

namespace qvtrgptp::testing {
namespace {

TEST(QueryThreads, ConcurrentCallsFromFirstUse) {
  StateFile file(stateWith(lockedMetadata("PTP_PRE_MASTER")));
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::latch go(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        qverr::Status st = qverr::Status::empty();
        char id[24];
        qvtrgptp_getGmId(kTrId, id, sizeof id, &st);
        if (qvtrgptp_getPortState(kTrId, &st) != 5 || st._code != 0 ||
            std::string(id) != "00:1b:21:ff:fe:12:34:56") {
          ++wrong[t];
        }
        qverr::Status::clear(&st);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace qvtrgptp::testing
