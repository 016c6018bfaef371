// Tests of libqvtrgptp_apiVtWrapper.so through its exports, over the manager's
// client library stand-ins fed by a state file the test writes.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gptp/query/qvtrgptp_apiVtWrapper.h"
#include "gptp/query/tests/state_file.h"

namespace qvtrgptp::testing {
namespace {

// The outputs of one status8021AS call, prefilled with garbage so that clearing
// shows.
struct Outputs {
  // 0xAA is neither 0, 1 nor a port state from 1 to 9, so a value the wrapper leaves untouched
  // cannot pass for one it wrote.
  uint8_t isSelected = 0xAA;
  int64_t offsetNanos = 0x5555;
  uint8_t portState = 0xAA;
  char gmId[64];
  char gmMac[64];
  // The lengths start at the full array sizes. Tests shrink them to check that the wrapper stays
  // within the length it is given rather than the array size.
  uint32_t gmIdLength = sizeof gmId;
  uint32_t gmMacLength = sizeof gmMac;
  Outputs() {
    std::memset(gmId, '#', sizeof gmId);
    std::memset(gmMac, '#', sizeof gmMac);
  }
  int32_t call(const char* trId = kTrId) {
    return status8021AS(trId, &isSelected, &offsetNanos, &portState, gmId, gmIdLength, gmMac,
                        gmMacLength);
  }
};

TEST(Wrapper, VersionIsOne) { EXPECT_EQ(getLibVersion(), 1); }

// PTP_SLAVE is reported as 9. The offset -1234 comes through because this time reference is the
// selected one.
TEST(Wrapper, SelectedSlaveGivesEverything) {
  StateFile file(stateWith(lockedMetadata("PTP_SLAVE"), kTrId, -1234));
  Outputs out;
  EXPECT_EQ(out.call(), 0);
  EXPECT_EQ(out.isSelected, 1);
  EXPECT_EQ(out.offsetNanos, -1234);
  EXPECT_EQ(out.portState, 9);
  EXPECT_STREQ(out.gmId, "00:1b:21:ff:fe:12:34:56");
  EXPECT_STREQ(out.gmMac, "00:1b:21:12:34:56");
}

// The offset is reported only for a selected slave: the selected master and uncalibrated rows give
// 0 although the state holds 777. The port state and grandmaster id are reported even when not
// selected. Selection needs an exact name match, so a longer name or a prefix does not count.
TEST(Wrapper, SelectionAndOffsetTable) {
  const struct {
    const char* name;
    std::string selected;
    const char* portState;
    uint8_t isSelected;
    int64_t offset;
    uint8_t state;
  } cases[] = {
      {"not selected", "IEEE 802.1AS-2011_2", "PTP_SLAVE", 0, 0, 9},
      {"nothing selected", "", "PTP_SLAVE", 0, 0, 9},
      {"selected master", kTrId, "PTP_MASTER", 1, 0, 6},
      {"selected uncalibrated", kTrId, "PTP_UNCALIBRATED", 1, 0, 8},
      {"selected slave", kTrId, "PTP_SLAVE", 1, 777, 9},
      {"selected id is a longer name", std::string(kTrId) + "0", "PTP_SLAVE", 0, 0, 9},
      {"selected id is a prefix", std::string(kTrId).substr(0, 10), "PTP_SLAVE", 0, 0, 9},
  };
  for (const auto& c : cases) {
    StateFile file(stateWith(lockedMetadata(c.portState), c.selected, 777));
    Outputs out;
    EXPECT_EQ(out.call(), 0) << c.name;
    EXPECT_EQ(out.isSelected, c.isSelected) << c.name;
    EXPECT_EQ(out.offsetNanos, c.offset) << c.name;
    EXPECT_EQ(out.portState, c.state) << c.name;
    EXPECT_STREQ(out.gmId, "00:1b:21:ff:fe:12:34:56") << c.name;
  }
}

// The grandmaster id "00:1b:21:ff:fe:12:34:56" has 23 characters and needs 24 bytes with its NUL.
// A 23-byte buffer fails with -52019, and every output is reset: port state 3, not selected,
// offset 0, empty strings.
TEST(Wrapper, GmIdBufferTooSmall) {
  StateFile file(stateWith(lockedMetadata("PTP_SLAVE"), kTrId, 777));
  Outputs out;
  out.gmIdLength = 23;
  EXPECT_EQ(out.call(), -52019);
  EXPECT_EQ(out.portState, 3);
  EXPECT_EQ(out.isSelected, 0);
  EXPECT_EQ(out.offsetNanos, 0);
  EXPECT_STREQ(out.gmId, "");
  EXPECT_STREQ(out.gmMac, "");
}

// 24 and 18 are the exact sizes (23 and 17 characters plus NUL). One byte less, or zero, on either
// buffer fails the whole call.
TEST(Wrapper, BufferSizesExactAndOneShort) {
  StateFile file(stateWith(lockedMetadata("PTP_SLAVE"), kTrId, 1));
  const struct {
    uint32_t idLength, macLength;
    int32_t result;
  } cases[] = {{24, 18, 0}, {23, 18, -52019}, {24, 17, -52019}, {0, 18, -52019}, {24, 0, -52019}};
  for (const auto& c : cases) {
    Outputs out;
    out.gmIdLength = c.idLength;
    out.gmMacLength = c.macLength;
    EXPECT_EQ(out.call(), c.result) << c.idLength << "/" << c.macLength;
    // A buffer of length 0 is never written, not even its first byte.
    if (c.idLength == 0) {
      EXPECT_EQ(out.gmId[0], '#');
    }
    if (c.macLength == 0) {
      EXPECT_EQ(out.gmMac[0], '#');
    }
    // Bytes from the given length onward must keep their '#'. For example, with length 24 the
    // bytes from index 24 to 63 are untouched.
    for (uint32_t i = c.idLength; i < sizeof out.gmId; ++i) ASSERT_EQ(out.gmId[i], '#');
    for (uint32_t i = c.macLength; i < sizeof out.gmMac; ++i) ASSERT_EQ(out.gmMac[i], '#');
  }
}

TEST(Wrapper, NullPointersAreInvalidArguments) {
  StateFile file(stateWith(lockedMetadata("PTP_SLAVE"), kTrId, 1));
  CallLog log;
  // missing picks which argument is null, in parameter order: 0 trId, 1 isSelected, 2 offsetNanos,
  // 3 portState, 4 gmId, 5 gmMac.
  for (int missing = 0; missing < 6; ++missing) {
    Outputs out;
    const int32_t result = status8021AS(
        missing == 0 ? nullptr : kTrId, missing == 1 ? nullptr : &out.isSelected,
        missing == 2 ? nullptr : &out.offsetNanos, missing == 3 ? nullptr : &out.portState,
        missing == 4 ? nullptr : out.gmId, out.gmIdLength, missing == 5 ? nullptr : out.gmMac,
        out.gmMacLength);
    EXPECT_EQ(result, -52005) << missing;
    // The outputs that exist are cleared, nothing is read.
    if (missing != 1) {
      EXPECT_EQ(out.isSelected, 0);
    }
    if (missing != 2) {
      EXPECT_EQ(out.offsetNanos, 0);
    }
    if (missing != 3) {
      EXPECT_EQ(out.portState, 0);
    }
    if (missing != 4) {
      EXPECT_EQ(out.gmId[0], '\0');
    }
    if (missing != 5) {
      EXPECT_EQ(out.gmMac[0], '\0');
    }
  }
  // An empty call log shows the null check happens before any client library is called.
  EXPECT_EQ(log.calls(), std::vector<std::string>{});
}

// The expected order is the three attribute reads, then the selection query with a 256-byte
// buffer. The offset is asked only when the reference is the selected one and its port state is
// slave.
TEST(Wrapper, AsksTheLibrariesInOrder) {
  const std::string attr = "qvkzmrpcc_getTrAttrJson ";
  const std::string selectedId = "qvkzmclientapi_getSelectedTrId 256";
  const std::string offset = "qvkzmclientapi_getSelectedTrOffsetNanos";
  const struct {
    const char* name;
    std::string selected;
    const char* portState;
    uint32_t gmIdLength;
    std::vector<std::string> calls;
  } cases[] = {
      {"selected slave", kTrId, "PTP_SLAVE", 64,
       {attr + "gmClockId", attr + "gmMacAddress", attr + "portState", selectedId, offset}},
      {"selected master", kTrId, "PTP_MASTER", 64,
       {attr + "gmClockId", attr + "gmMacAddress", attr + "portState", selectedId}},
      {"not selected slave", "IEEE 802.1AS-2011_2", "PTP_SLAVE", 64,
       {attr + "gmClockId", attr + "gmMacAddress", attr + "portState", selectedId}},
      // After the first error the status query library does not ask the manager;
      // the selection is asked with the failed status and answers nothing.
      {"gmId too small", kTrId, "PTP_SLAVE", 23, {attr + "gmClockId", selectedId}},
  };
  for (const auto& c : cases) {
    StateFile file(stateWith(lockedMetadata(c.portState), c.selected, 7));
    CallLog log;
    Outputs out;
    out.gmIdLength = c.gmIdLength;
    out.call();
    EXPECT_EQ(log.calls(), c.calls) << c.name;
  }
}

// A failed attribute read loses the grandmaster id and gives port state 3. A failed selection
// query leaves the reference unselected but keeps the id and state 9. A failed offset query still
// reports it as selected.
TEST(Wrapper, ManagerFailuresAreReturned) {
  const struct {
    const char* function;
    int32_t code;
    uint8_t isSelected;
    uint8_t state;
    bool haveId;
  } cases[] = {
      {"qvkzmrpcc_getTrAttrJson", -52024, 0, 3, false},
      {"qvkzmclientapi_getSelectedTrId", -52024, 0, 9, true},
      {"qvkzmclientapi_getSelectedTrOffsetNanos", -52003, 1, 9, true},
      {"qvkzmclientapi_getSelectedTrId", 5, 1, 9, true},  // a warning is not returned
  };
  for (const auto& c : cases) {
    StateFile file(
        withFailure(stateWith(lockedMetadata("PTP_SLAVE"), kTrId, 55), c.function, c.code));
    Outputs out;
    // Negative codes are passed back unchanged, while positive ones are treated as warnings and
    // give 0.
    EXPECT_EQ(out.call(), c.code < 0 ? c.code : 0) << c.function;
    EXPECT_EQ(out.isSelected, c.isSelected) << c.function;
    EXPECT_EQ(out.portState, c.state) << c.function;
    EXPECT_EQ(std::string(out.gmId), c.haveId ? "00:1b:21:ff:fe:12:34:56" : "") << c.function;
  }
}

TEST(Wrapper, UnterminatedSelectedIdOfFullLengthMatches) {
  // An id of 255 characters fills the client's 256-byte buffer with one more
  // character of the repeated id and no NUL: only the first 255 bytes count,
  // which are the id itself.
  const std::string id(255, 'x');
  nlohmann::json state = stateWith(lockedMetadata("PTP_SLAVE"), id, 31);
  // Copying the entry under the long name lets the attribute reads for id succeed just as they do
  // for kTrId.
  state["trs"][id] = state["trs"][kTrId];
  state["test"]["unterminatedSelectedTrId"] = true;
  StateFile file(state);
  Outputs out;
  EXPECT_EQ(out.call(id.c_str()), 0);
  EXPECT_EQ(out.isSelected, 1);
  EXPECT_EQ(out.offsetNanos, 31);
}

// A 300-character id truncated to 256 bytes must not match the full id: not selected, yet port
// state 9 is still reported.
TEST(Wrapper, UnterminatedSelectedIdIsComparedWithinItsBuffer) {
  // The client library fills all 256 bytes without a NUL; the compare must stay
  // inside the buffer (the address sanitizer build catches a read beyond it).
  const std::string longId(300, 'x');
  nlohmann::json state = stateWith(lockedMetadata("PTP_SLAVE"), longId, 9);
  state["trs"][longId] = state["trs"][kTrId];
  state["test"]["unterminatedSelectedTrId"] = true;
  StateFile file(state);
  Outputs out;
  EXPECT_EQ(out.call(longId.c_str()), 0);
  EXPECT_EQ(out.isSelected, 0);
  EXPECT_EQ(out.portState, 9);
}

}  // namespace
}  // namespace qvtrgptp::testing
