// Rename and save with only some device libraries on the library path: the ones
// present are called, the missing ones skipped without a trace. Built twice:
// with only the outside library present (OUTSIDE_PRESENT 1, its calls recorded)
// and with neither (nothing loaded that the expert could find).
#include "cable/expert/tests/expert_fixture.h"

namespace kovatest {
namespace {

class DeviceLibraries : public ExpertTest {};

TEST_F(DeviceLibraries, ThoseMissingAreSkippedAndTheChangesStand) {
  const GUID a = makeCable(L"Old");
  startExpert();
  const std::wstring name = resourceOf(a);
  int32_t moved = 0;
  BSTR other = nullptr;
  ASSERT_EQ(expert()->RenameResource(name.c_str(), L"New", 0, &moved, &other), S_OK);
  simhost::takeBStr(other);
  EXPECT_EQ(StoreTest::nameOf(a), L"New");
  IyxSysPropertyBag4* bag = bagOf(name);
  ASSERT_NE(bag, nullptr);
  bag->SetUnsigned(0x1047001, 1);
  int32_t flag = 0;
  ASSERT_EQ(expert()->SaveResource(name.c_str(), bag, &flag), S_OK);
  bag->Release();
  EXPECT_EQ(storedMask(a), 0x2u);
  if (OUTSIDE_PRESENT) {
    const auto calls = outside_->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].newName, L"New");
    EXPECT_EQ(calls[1].lineReservation, 2);
  }
}

}  // namespace
}  // namespace kovatest
