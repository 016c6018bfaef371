// The trsubproc socket name and the peer rule.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "gptp/plugin/trSubprocSocket.h"

namespace {

TEST(SocketName, IsAbstractWithTheIdAndCounter) {
  std::string name = trgptp::trsubprocSocketName("7ffdeadbeef0", "0");
  // Literal concatenation keeps the embedded NULs; subtracting 1 from sizeof drops only the
  // terminator the literal adds.
  const char expected[] = "\0trgptpSubproc\0" "7ffdeadbeef0_0";
  EXPECT_EQ(name, std::string(expected, sizeof expected - 1));
  // Leading NUL, 13-character prefix, NUL separator, 12-character id, then "_0": 29 bytes.
  EXPECT_EQ(name.size(), 1 + 13 + 1 + 12 + 2);
}

TEST(SocketName, PluginFormsTheSameNameAsTheDaemon) {
  int anchor = 0;
  const void* slot = &anchor;
  char id[32];
  // The id is the slot address in lowercase hex without a 0x prefix, as %lx prints it.
  std::snprintf(id, sizeof id, "%lx", reinterpret_cast<unsigned long>(slot));
  EXPECT_EQ(trgptp::instIdText(slot), id);
  EXPECT_EQ(trgptp::trsubprocSocketName(slot, 12), trgptp::trsubprocSocketName(id, "12"));
  // Negative counters keep their sign, matching the text "-3".
  EXPECT_EQ(trgptp::trsubprocSocketName(slot, -3), trgptp::trsubprocSocketName(id, "-3"));
}

TEST(SocketName, TwoInstancesGetDifferentNames) {
  int a = 0, b = 0;
  EXPECT_NE(trgptp::trsubprocSocketName(&a, 0), trgptp::trsubprocSocketName(&b, 0));
  EXPECT_NE(trgptp::trsubprocSocketName(&a, 0), trgptp::trsubprocSocketName(&a, 1));
}

TEST(PeerRule, OwnUserAndRootOnly) {
  struct tCase {
    uid_t peer, server;
    bool allowed;
  };
  // The same user or a root peer is allowed; a root server does not admit other users.
  const tCase cases[] = {{1000, 1000, true}, {0, 1000, true}, {0, 0, true}, {65534, 0, false}, {1001, 1000, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(trgptp::isPeerAllowed(c.peer, c.server), c.allowed) << c.peer << " vs " << c.server;
  }
}

}  // namespace
