// Line masks and bus names of cable buses.
#include "cable/device_connection/lineMasks.h"

#include <gtest/gtest.h>

#include <string>

namespace nQVPKOVA100 {
namespace {

// One table row: a reservation value and the two masks computeBusLineMasks must return for it,
// each mask holding one bit per bus line.
struct MaskCase {
  uint32_t reservation;
  uint64_t attribute4;
  uint64_t attribute3;
};

class PalLineMaskTable : public ::testing::TestWithParam<MaskCase> {};

// Both masks are compared for every row, and each failure message shows the reservation in hex.
TEST_P(PalLineMaskTable, GivesBothMasks) {
  const MaskCase c = GetParam();
  const tBusLineMasks m = computeBusLineMasks(c.reservation);
  EXPECT_EQ(m.attribute4, c.attribute4) << std::hex << "reservation 0x" << c.reservation;
  EXPECT_EQ(m.attribute3, c.attribute3) << std::hex << "reservation 0x" << c.reservation;
}

INSTANTIATE_TEST_SUITE_P(
    Reservations, PalLineMaskTable,
    ::testing::Values(
        MaskCase{0x00, 0x2AAAAFFFFull, 0x555550000ull},
        MaskCase{0xFF, 0x7FFFAFFFFull, 0x000050000ull},
        MaskCase{0x01, 0x2AABAFFFFull, 0x555450000ull},  // line 20
        MaskCase{0x02, 0x2AAEAFFFFull, 0x555150000ull},  // line 22
        MaskCase{0x04, 0x2ABAAFFFFull, 0x554550000ull},  // line 24
        MaskCase{0x08, 0x2AEAAFFFFull, 0x551550000ull},  // line 26
        MaskCase{0x10, 0x2BAAAFFFFull, 0x545550000ull},  // line 28
        MaskCase{0x20, 0x2EAAAFFFFull, 0x515550000ull},  // line 30
        MaskCase{0x40, 0x3AAAAFFFFull, 0x455550000ull},  // line 32
        MaskCase{0x80, 0x6AAAAFFFFull, 0x155550000ull},  // line 34
        MaskCase{0x05, 0x2ABBAFFFFull, 0x554450000ull},  // lines 20 and 24
        MaskCase{0xAA, 0x6EEEAFFFFull, 0x111150000ull},  // lines 22, 26, 30 and 34
        // Only bits 0 to 7 count: all 32 bits given.
        MaskCase{0xFFFFFFFF, 0x7FFFAFFFFull, 0x000050000ull},
        MaskCase{0xFFFFFF00, 0x2AAAAFFFFull, 0x555550000ull},
        MaskCase{0x80000001, 0x2AABAFFFFull, 0x555450000ull}));

// Checks every value of the low byte: the two masks never overlap and their union is always
// kCableBusLines.
TEST(PalLineMasks, NeverShareALineAndTogetherHoldLines0To34) {
  for (uint32_t r = 0; r < 256; ++r) {
    const tBusLineMasks m = computeBusLineMasks(r);
    EXPECT_EQ(m.attribute4 & m.attribute3, 0u) << r;
    EXPECT_EQ(m.attribute4 | m.attribute3, kCableBusLines) << r;
  }
}

struct NameCase {
  _GUID guid;
  const char* text;
};

// The fourth case shows that leading zeros are kept in each group.
TEST(PalBusName, IsLowerCaseWithoutBracesAndSplitsData4TwoAndSix) {
  const NameCase cases[] = {
      {{0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}},
       "534f42d1-d94c-394b-2203-be3a94d12cc9"},
      {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, "00000000-0000-0000-0000-000000000000"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "ffffffff-ffff-ffff-ffff-ffffffffffff"},
      {{0x0000000A, 0x000B, 0x00C0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
       "0000000a-000b-00c0-0123-456789abcdef"},
  };
  for (const NameCase& c : cases) {
    // The buffer has one spare byte holding a sentinel. If formatBusName wrote a terminator or
    // more than kBusNameLength characters, the check on that byte would fail.
    char out[kBusNameLength + 1] = {};
    out[kBusNameLength] = '#';
    formatBusName(c.guid, out);
    EXPECT_EQ(std::string(out, kBusNameLength), c.text);
    EXPECT_EQ(out[kBusNameLength], '#') << "writes exactly 36 characters";
  }
}

}  // namespace
}  // namespace nQVPKOVA100
