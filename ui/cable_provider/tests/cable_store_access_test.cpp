// The cable store through the provider's access layer: every call's status checked,
// a failure raised as tStatusException with the store's code, the name read with a
// buffer of the length the reader asks for.
#include <gtest/gtest.h>

#include <vector>

#include "ui/cable_provider/cable_store_access.h"
#include "ui/cable_provider/tests/provider_test_env.h"

namespace {

using namespace nQVKOVAUIU100;

class CableStoreAccess : public kovauitest::StandInTest {};

TEST_F(CableStoreAccess, CreatesReadsAndDeletesCablesOnLocalAndRemoteTargets) {
  for (const wchar_t* target : {L"", L"rt1"}) {
    tCableSession session(target);
    GUID first{}, second{};
    {
      tCableWriter writer(session);
      first = writer.createCable();
      second = writer.createCable();
      writer.commit();
    }
    {
      tCableReader reader(session);
      EXPECT_EQ(readCableName(reader.get(), first), L"KOVACable0") << target;
      EXPECT_EQ(readCableName(reader.get(), second), L"KOVACable1") << target;
      EXPECT_EQ(reader.lineReservation(first), 0u);
    }
    {
      tCableWriter writer(session);
      writer.deleteCable(first);
      writer.commit();
    }
    tCableReader reader(session);
    try {
      readCableName(reader.get(), first);
      ADD_FAILURE() << "a deleted cable still has a name";
    } catch (const tStatusException& e) {
      EXPECT_EQ(e.status().code, -229958);
    }
  }
}

TEST_F(CableStoreAccess, AFailedCallRaisesItsStatusAndAWarningDoesNot) {
  try {
    tCableSession session(L"no-such-target");
    ADD_FAILURE() << "a session opened on an unknown target";
  } catch (const tStatusException& e) {
    EXPECT_EQ(e.status().code, -52010);
  }
  tStatus warning;
  warning.setCode(5, "x", "y", 1);
  EXPECT_NO_THROW(checkStatus(warning));
  tStatus error;
  error.setCode(-52003, "qvckovau", "f", 7);
  try {
    checkStatus(error);
    ADD_FAILURE();
  } catch (const tStatusException& e) {
    EXPECT_EQ(e.status().code, -52003);
    EXPECT_STREQ(e.status().component, "qvckovau");
    EXPECT_EQ(e.status().line, 7u);
  }
}

// A reader that records the buffer length of each name request.
class RecordingReader : public nQVCKOVA100::iKOVAReaderWithLock {
 public:
  explicit RecordingReader(std::wstring name) : name_(std::move(name)) {}
  uint32_t getLineReservation(const GUID&, tStatus&) override { return 0; }
  bool getCableName(const GUID&, wchar_t* buffer, size_t* length, tStatus&) override {
    asked.push_back(*length);
    const size_t needed = name_.size() + 1;
    const bool fits = *length >= needed;
    if (fits) std::wmemcpy(buffer, name_.c_str(), needed);
    *length = needed;
    return fits;
  }
  bool listCables(GUID*, size_t*, tStatus&) override { return true; }
  bool findCableByName(const wchar_t*, GUID*, tStatus&) override { return false; }
  std::vector<size_t> asked;

 private:
  std::wstring name_;
};

TEST(CableName, AFortyCharacterNameIsAskedForTwice) {
  RecordingReader reader(std::wstring(40, L'n'));
  EXPECT_EQ(readCableName(reader, GUID_NULL), std::wstring(40, L'n'));
  EXPECT_EQ(reader.asked, (std::vector<size_t>{0, 41}));
}

TEST(CableName, AReaderThatNeverHasRoomEndsWithEFail) {
  class Stubborn : public RecordingReader {
   public:
    Stubborn() : RecordingReader(L"") {}
    bool getCableName(const GUID&, wchar_t*, size_t* length, tStatus&) override {
      *length = 0;
      return false;
    }
  } reader;
  try {
    readCableName(reader, GUID_NULL);
    ADD_FAILURE();
  } catch (HRESULT hr) {
    EXPECT_EQ(hr, E_FAIL);
  }
}

}  // namespace
