// The EtherCAT interface query through the qvtarvo binding, against the stand-in
// library: call order, handles closed, property reads and the failure texts.
#include "scaffin/src/defaultPolicy.h"
#include "scaffin/src/qvtarvo.h"
#include "scaffin/src/scaffinExceptions.h"
#include "scaffin/tests/testSupport.h"
#include "sim/tarvo/tarvoStandinControl.h"

#include <gtest/gtest.h>

namespace scaffin {
namespace {

using test::ScopedEnv;

class EthercatQuery : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string log = dir / "calls.log";
  ScopedEnv logEnv{QVTARVO_STANDIN_LOG, log};
};

TEST_F(EthercatQuery, ListsTheInterfacesInEtherCatModeAndClosesEveryHandle) {
  ScopedEnv resources(QVTARVO_STANDIN_RESOURCES, "eth1:5:8;eth2:5:1;pxi0:2:8;eth3:5:8");
  test::Capture capture;
  EXPECT_EQ(getListOfEthercatInterfaces(test::tarvoPath()), (std::vector<std::string>{"eth1", "eth3"}));
  // Progress goes to stdout and, with the same text, to the syslog sink.
  EXPECT_EQ(capture.out(),
            "Using Tarvolis to get a list of EtherCAT interfaces.\nEtherCAT Interfaces: ['eth1', 'eth3']\n");
  EXPECT_EQ(capture.syslog(), (std::vector<std::string>{"6|Using Tarvolis to get a list of EtherCAT interfaces.",
                                                        "6|EtherCAT Interfaces: ['eth1', 'eth3']"}));
  // The expected log fixes the call order: each resource is closed only after the next one is
  // fetched, fewer properties are read for the resources left out, and the session is closed
  // before the last resource and the enumeration.
  EXPECT_EQ(test::splitLines(test::readFile(log)),
            (std::vector<std::string>{
                "initialize localhost", "open session#1", "find session#1 -> enum#2", "next enum#2 -> resource#3",
                "get resource#3 0x103a000", "get resource#3 0xd102000", "get resource#3 0x101d000",
                "next enum#2 -> resource#4", "close resource#3", "get resource#4 0x103a000",
                "get resource#4 0xd102000", "next enum#2 -> resource#5", "close resource#4",
                "get resource#5 0x103a000", "next enum#2 -> resource#6", "close resource#5",
                "get resource#6 0x103a000", "get resource#6 0xd102000", "get resource#6 0x101d000",
                "next enum#2 -> end", "close session#1", "close resource#6", "close enum#2"}));
}

TEST_F(EthercatQuery, NoAdapterInEtherCatModeGivesTheEmptyList) {
  // An empty resource list still prints the heading, followed by an empty list.
  ScopedEnv resources(QVTARVO_STANDIN_RESOURCES, "");
  test::Capture capture;
  EXPECT_TRUE(getListOfEthercatInterfaces(test::tarvoPath()).empty());
  EXPECT_EQ(capture.out(), "Using Tarvolis to get a list of EtherCAT interfaces.\nEtherCAT Interfaces: []\n");
}

struct FailureCase {
  const char* fail;
  // The text expected after the common prefix of the error.
  const char* message;
};

class EthercatQueryFailures : public EthercatQuery, public ::testing::WithParamInterface<FailureCase> {};

// Any injected failure becomes a ScaffinError with status 1 that carries the library's detailed
// text, and the list line is never printed.
TEST_P(EthercatQueryFailures, BecomeOneGeneratorErrorWithTheLibrarysText) {
  ScopedEnv resources(QVTARVO_STANDIN_RESOURCES, "eth1:5:8");
  ScopedEnv fail(QVTARVO_STANDIN_FAIL, GetParam().fail);
  test::Capture capture;
  try {
    getListOfEthercatInterfaces(test::tarvoPath());
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_EQ(e.status(), 1);
    EXPECT_EQ(std::string(e.what()),
              std::string("Unknown error occurred while retrieving Ethercat interfaces. ") + GetParam().message);
  }
  EXPECT_EQ(capture.out(), "Using Tarvolis to get a list of EtherCAT interfaces.\n");
  // Every handle that was opened was closed, and every description freed.
  const auto calls = test::splitLines(test::readFile(log));
  int opened = 0, closed = 0, described = 0, freed = 0;
  for (const auto& c : calls) {
    // Opened handles are the session plus each handle an arrow yields, except the end of the
    // enumeration.
    if (c.rfind("open ", 0) == 0 || c.find(" -> ") != std::string::npos) opened += c.find("-> end") == std::string::npos;
    if (c.rfind("close ", 0) == 0) ++closed;
    if (c.rfind("describe ", 0) == 0) ++described;
    if (c == "free description") ++freed;
  }
  EXPECT_EQ(opened, closed) << test::readFile(log);
  EXPECT_EQ(described, freed);
}

// Failures of Initialize, FindHardware and CloseSession carry the target prefix; failures of Next
// and GetProperty do not.
INSTANTIATE_TEST_SUITE_P(
    Tarvo, EthercatQueryFailures,
    ::testing::Values(
        FailureCase{"Initialize:-5000", "Target: localhost, Failing status -5000: stand-in status -5000"},
        FailureCase{"FindHardware:-5001", "Target: localhost, Failing status -5001: stand-in status -5001"},
        FailureCase{"Next:-5002", "Failing status -5002: stand-in status -5002"},
        FailureCase{"GetProperty:-5003", "Failing status -5003: stand-in status -5003"},
        FailureCase{"CloseSession:-5004", "Target: localhost, Failing status -5004: stand-in status -5004"}));

// A library missing an entry point fails with the common prefix and the name of the missing
// symbol; a library that cannot be found also fails.
TEST(EthercatQueryLibrary, AMissingOrIncompleteLibraryFailsTheQuery) {
  test::Capture capture;
  try {
    getListOfEthercatInterfaces(test::tarvoIncompletePath());
    FAIL();
  } catch (const ScaffinError& e) {
    EXPECT_NE(std::string(e.what()).find("Unknown error occurred while retrieving Ethercat interfaces. "), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("QVTarvoFreeDetailedString"), std::string::npos) << e.what();
  }
  EXPECT_THROW(getListOfEthercatInterfaces("libqvtarvo-none.so"), ScaffinError);
}

}  // namespace
}  // namespace scaffin
