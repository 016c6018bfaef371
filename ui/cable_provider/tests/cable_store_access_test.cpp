// The cable store through the provider's access layer: every call's status checked,
// a failure raised as tStatusException with the store's code, the name read with a
// buffer of the length the reader asks for.
#include <gtest/gtest.h>

#include <stdexcept>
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

// A writer reverts what it wrote and did not commit before it gives the storage lock
// back: nothing of a failed operation stays pending for the next commit through the
// storage. A writer whose writes were committed reverts nothing.
TEST_F(CableStoreAccess, AWriterRevertsWhatItDidNotCommitBeforeTheLockIsGivenBack) {
  GUID kept{};
  {
    tCableSession session(L"");
    tCableWriter writer(session);
    kept = writer.createCable();
    writer.commit();
  }
  EXPECT_EQ(yxsSim_callCount("Revert"), 0) << "a committed writer reverted";
  struct Case {
    const char* what;
    bool deletes;      // deletes the kept cable instead of creating one
    bool failCommit;   // the commit fails; otherwise the operation ends before it
  };
  const Case cases[] = {
      {"create, failing commit", false, true},
      {"create, no commit", false, false},
      {"delete, failing commit", true, true},
      {"delete, no commit", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t uncommitted = yxsSim_uncommittedAtUnlock();
    tCableSession session(L"");
    try {
      tCableWriter writer(session);
      if (c.deletes) {
        writer.deleteCable(kept);
      } else {
        writer.createCable();
      }
      if (c.failCommit) yxsSim_failNext("Commit", 0, 1);
      if (c.failCommit) writer.commit();
      throw std::runtime_error("the operation ends before its commit");
    } catch (const tStatusException& e) {
      EXPECT_TRUE(c.failCommit);
      EXPECT_EQ(e.status().code, -52003);
    } catch (const std::runtime_error&) {
      EXPECT_FALSE(c.failCommit);
    }
    EXPECT_EQ(yxsSim_uncommittedAtUnlock(), uncommitted) << "writes left pending at the unlock";
    // A later commit through the storage stores nothing of it.
    {
      tCableWriter writer(session);
      writer.commit();
    }
    tCableReader reader(session);
    EXPECT_EQ(readCableName(reader.get(), kept), L"KOVACable0");
    std::vector<GUID> ids(4);
    size_t count = ids.size();
    tStatus status;
    reader.get().listCables(ids.data(), &count, status);
    EXPECT_EQ(count, 1u);
  }
}

TEST_F(CableStoreAccess, ACableExistsUntilItIsDeleted) {
  tCableSession session(L"rt1");
  GUID cable{};
  {
    tCableWriter writer(session);
    cable = writer.createCable();
    writer.commit();
  }
  {
    tCableReader reader(session);
    EXPECT_TRUE(cableExists(reader.get(), cable));
    EXPECT_FALSE(cableExists(reader.get(), GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}));
    // Any other failure of the store is raised.
    yxsSim_failNext("GetString", 0, 1);
    EXPECT_THROW(cableExists(reader.get(), cable), tStatusException);
  }
  {
    tCableWriter writer(session);
    writer.deleteCable(cable);
    writer.commit();
  }
  tCableReader reader(session);
  EXPECT_FALSE(cableExists(reader.get(), cable));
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
