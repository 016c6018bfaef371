// qvckovau.dll under Wine: sessions over the Windows storage stand-in (yxs.dll,
// found by name beside the program), the locked writer and reader, the open
// request with its fixed offsets and the boundary mapping onto the status record
// (164 bytes in the shipped i386 build; the x86_64 test build has its own size).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cable/store/kova_store.h"
#include "cable/store/yxs_storage.h"
#include "sim/yxs/win/yxs_memory_control.h"

// Declared here so the last test can open its own handle on the local configuration (target "")
// and probe the storage lock directly, outside any session.
extern "C" HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);

namespace {

using nQVCKOVA100::tKOVAReaderWithLock;
using nQVCKOVA100::tKOVASession;
using nQVCKOVA100::tKOVAWriterWithLock;
using nQVOSTRAS100::tStatus;

// Each test starts from emptied storage memory with one open session on the local configuration,
// and teardown checks that no storage objects or returned texts outlive that session.
class StoreWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptying the memory first keeps cables committed by an earlier test from changing the
    // default names (KOVACable0, KOVACable1) and counts that the tests expect.
    yxsMem_clear();
    // This is the baseline for TearDown, taken before the session opens, so only objects a test
    // leaves alive show up as a difference.
    liveObjects_ = yxsSim_liveObjects();
    session_ = std::make_unique<tKOVASession>(L"", status_);
    ASSERT_EQ(status_.code, 0);
    ASSERT_TRUE(session_->isOpen());
  }
  void TearDown() override {
    // Closing the session first releases its storage handle, so the count check below sees only
    // what was leaked.
    session_.reset();
    EXPECT_EQ(yxsSim_liveObjects(), liveObjects_) << "stand-in objects left alive";
    EXPECT_EQ(yxsSim_liveTexts(), 0) << "storage texts not given back";
  }

  // Writers are passed here too (writer.writer), so a writer's lock object can be used where a
  // reader is expected. The zero-filled 64-character buffer holds every name these tests use.
  std::wstring nameOf(nQVCKOVA100::iKOVAReaderWithLock* reader, const GUID& cable) {
    wchar_t buffer[64] = {};
    size_t length = 64;
    tStatus status;
    EXPECT_TRUE(reader->getCableName(cable, buffer, &length, status));
    EXPECT_EQ(status.code, 0);
    return buffer;
  }

  tStatus status_;
  std::unique_ptr<tKOVASession> session_;
  int64_t liveObjects_ = 0;
};

// The session opened in SetUp recorded its open request, which is read back as 22 32-bit words.
// Word 0 is +0 (size), word 1 is +4 (version) and word 4 is +16 (flags).
TEST_F(StoreWindowsTest, OpenRequestKeepsItsOffsets) {
  unsigned char bytes[88] = {};
  ASSERT_EQ(yxsSim_lastOpenRequest(bytes), 1);
  uint32_t words[22];
  std::memcpy(words, bytes, sizeof words);
  EXPECT_EQ(words[0], 88u);
  EXPECT_EQ(words[1], 35u);
  EXPECT_EQ(words[4], 0x1840u);
  const wchar_t* client = nullptr;
  // The client pointer is copied out whole rather than read as a word, so the check works with
  // both 4- and 8-byte pointers.
  std::memcpy(&client, bytes + 40, sizeof client);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(std::wstring(client), L"KOVA");
#if defined(__i386__)
  // Each 4-byte pointer is followed by 4 bytes 0, the high half of its 8 bytes.
  EXPECT_EQ(words[3], 0u);
  // Words 3 and 11 are bytes +12 and +44, right after the target pointer at +8 and the client
  // pointer at +40.
  EXPECT_EQ(words[11], 0u);
#endif
  EXPECT_GE(yxsSim_initializeCount(), 1);
}

TEST_F(StoreWindowsTest, CreatesRenamesAndDeletesACable) {
  GUID cable{};
  {
    // Each block scopes its lock, so the writer is destroyed and gives the storage lock back
    // before the next block takes a lock.
    tKOVAWriterWithLock writer(*session_, status_);
    ASSERT_EQ(status_.code, 0);
    writer.writer->createCable(&cable, status_);
    ASSERT_EQ(status_.code, 0);
    // The first cable in an empty store gets the default name KOVACable0.
    EXPECT_EQ(nameOf(writer.writer, cable), L"KOVACable0");
    // The name is given with spaces around it, and the read-back in the other session expects them
    // trimmed.
    writer.writer->setCableName(cable, L"  Bus_\u00C4  ", status_);
    ASSERT_EQ(status_.code, 0);
    writer.writer->commit(status_);
    ASSERT_EQ(status_.code, 0);
  }
  {
    // A second session sees the rename only because the writer committed before its block ended.
    tKOVASession other(L"", status_);
    tKOVAReaderWithLock reader(other, status_);
    ASSERT_EQ(status_.code, 0);
    EXPECT_EQ(nameOf(reader.reader, cable), L"Bus_\u00C4");
    GUID found{};
    // The system comparison ignores the case of the umlaut too.
    EXPECT_TRUE(reader.reader->findCableByName(L"bus_\u00E4", &found, status_));
    EXPECT_TRUE(IsEqualGUID(found, cable));
    size_t count = 0;
    // A null buffer asks for the count only: the call returns false and still sets count to 1.
    EXPECT_FALSE(reader.reader->listCables(nullptr, &count, status_));
    EXPECT_EQ(count, 1u);
  }
  {
    tKOVAWriterWithLock writer(*session_, status_);
    writer.writer->deleteCable(cable, status_);
    writer.writer->commit(status_);
    ASSERT_EQ(status_.code, 0);
    // count goes in as the capacity of ids (5). After the committed deletion, the call returns
    // true and sets count to 0.
    size_t count = 5;
    GUID ids[5];
    EXPECT_TRUE(writer.writer->listCables(ids, &count, status_));
    EXPECT_EQ(count, 0u);
  }
}

// The second cable defaults to KOVACable1. Renaming it to the first cable's name in lower case
// fails with -229952, so the names are compared without regard to case.
TEST_F(StoreWindowsTest, NamesInUseAreRefusedIgnoringCase) {
  tKOVAWriterWithLock writer(*session_, status_);
  GUID first{}, second{};
  writer.writer->createCable(&first, status_);
  writer.writer->createCable(&second, status_);
  ASSERT_EQ(status_.code, 0);
  EXPECT_EQ(nameOf(writer.writer, second), L"KOVACable1");
  writer.writer->setCableName(second, L"kovacable0", status_);
  EXPECT_EQ(status_.code, -229952);
}

// The writer is destroyed without a commit, so its pending create is dropped and a later reader on
// the same session lists 0 cables.
TEST_F(StoreWindowsTest, WriterDestroyedWithoutCommitLeavesNothing) {
  {
    tKOVAWriterWithLock writer(*session_, status_);
    GUID cable{};
    writer.writer->createCable(&cable, status_);
    ASSERT_EQ(status_.code, 0);
  }
  tKOVAReaderWithLock reader(*session_, status_);
  size_t count = 0;
  EXPECT_TRUE(reader.reader->listCables(nullptr, &count, status_));
  EXPECT_EQ(count, 0u);
}

// The thread opens its own session and blocks while constructing the reader, so the flag must
// still be false after 100 ms.
TEST_F(StoreWindowsTest, ReaderWaitsForTheLivingWriter) {
  auto writer = std::make_unique<tKOVAWriterWithLock>(*session_, status_);
  ASSERT_EQ(status_.code, 0);
  std::atomic<bool> constructed{false};
  std::thread other([&] {
    tStatus status;
    tKOVASession session(L"", status);
    tKOVAReaderWithLock reader(session, status);
    EXPECT_EQ(status.code, 0);
    constructed = true;
  });
  // The reader cannot pass while the writer lives (it polls every 10 ms).
  Sleep(100);
  EXPECT_FALSE(constructed.load());
  // Destroying the writer gives the lock back. join would not return if the reader never got
  // through.
  writer.reset();
  other.join();
  EXPECT_TRUE(constructed.load());
}

// Deleting an unknown GUID fails with -229958. structSize is 164 when pointers are 4 bytes and
// sizeof(tStatus) otherwise.
TEST_F(StoreWindowsTest, FailuresReachTheCallerInFullRecords) {
  tKOVAWriterWithLock writer(*session_, status_);
  const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  writer.writer->deleteCable(unknown, status_);
  EXPECT_EQ(status_.code, -229958);
  EXPECT_EQ(status_.structSize, sizeof(void*) == 4 ? 164u : sizeof(tStatus));
  EXPECT_STREQ(status_.component, "qvckovau");

  tStatus clean;
  // A null target, unlike an empty one, leaves the session closed with -52003, and the record's
  // file field names tKOVASession.
  tKOVASession notOpen(static_cast<const wchar_t*>(nullptr), clean);
  EXPECT_EQ(clean.code, -52003);
  EXPECT_FALSE(notOpen.isOpen());
  EXPECT_NE(std::strstr(clean.file, "tKOVASession"), nullptr) << clean.file;
}

// The Windows layout of the lock object: one destructor slot (0), so every
// operation sits one slot lower than on 64-bit Linux (1 getLineReservation ... 10
// setCableName).
TEST_F(StoreWindowsTest, LockObjectHasOneDestructorSlotAndTheOperationsOneLower) {
  using tDestroy = void*(__thiscall*)(void* self, unsigned flags);
  using tGetMask = uint32_t(__thiscall*)(void* self, const GUID& cable, tStatus& status);
  using tGetName = bool(__thiscall*)(void* self, const GUID& cable, wchar_t* buffer, size_t* length,
                                     tStatus& status);
  using tList = bool(__thiscall*)(void* self, GUID* buffer, size_t* count, tStatus& status);
  using tFind = bool(__thiscall*)(void* self, const wchar_t* name, GUID* cable, tStatus& status);
  using tStatusOnly = void(__thiscall*)(void* self, tStatus& status);
  using tCreate = void(__thiscall*)(void* self, GUID* cable, tStatus& status);
  using tCable = void(__thiscall*)(void* self, const GUID& cable, tStatus& status);
  using tSetMask = void(__thiscall*)(void* self, const GUID& cable, uint32_t mask, tStatus& status);
  using tSetName = void(__thiscall*)(void* self, const GUID& cable, const wchar_t* name, tStatus& status);

  // The holder is made with new because slot 0 frees the lock object itself. holder->writer is
  // cleared before that call, so deleting the holder does not touch the object again.
  auto* holder = new tKOVAWriterWithLock(*session_, status_);
  ASSERT_EQ(status_.code, 0);
  void* object = holder->writer;
  // The object's first word points to its table of operations, indexed by the slot numbers in the
  // layout comment above.
  void** table = *reinterpret_cast<void***>(object);
  GUID first{}, second{};
  reinterpret_cast<tCreate>(table[7])(object, &first, status_);
  reinterpret_cast<tCreate>(table[7])(object, &second, status_);
  // Slot 10 names the first cable "Slot" and slot 9 sets its mask to 0x81; slots 1 and 2 read them
  // back.
  reinterpret_cast<tSetName>(table[10])(object, first, L"Slot", status_);
  reinterpret_cast<tSetMask>(table[9])(object, first, 0x81u, status_);
  ASSERT_EQ(status_.code, 0);
  EXPECT_EQ(reinterpret_cast<tGetMask>(table[1])(object, first, status_), 0x81u);
  wchar_t name[8] = {};
  size_t length = 8;
  EXPECT_TRUE(reinterpret_cast<tGetName>(table[2])(object, first, name, &length, status_));
  EXPECT_EQ(std::wstring(name), L"Slot");
  size_t count = 0;
  EXPECT_FALSE(reinterpret_cast<tList>(table[3])(object, nullptr, &count, status_));
  EXPECT_EQ(count, 2u);
  GUID found{};
  EXPECT_TRUE(reinterpret_cast<tFind>(table[4])(object, L"slot", &found, status_));
  EXPECT_TRUE(IsEqualGUID(found, first));
  // Slot 8 queues the second cable's deletion. The revert in slot 6 drops all pending writes, both
  // creates included, so the commit in slot 5 stores nothing.
  reinterpret_cast<tCable>(table[8])(object, second, status_);
  reinterpret_cast<tStatusOnly>(table[6])(object, status_);  // revert: the deletion goes
  reinterpret_cast<tStatusOnly>(table[5])(object, status_);  // commit
  ASSERT_EQ(status_.code, 0);

  // Slot 0 destroys and frees the lock object, which gives the storage lock back.
  holder->writer = nullptr;
  // The destroy slot returns the address it was given.
  EXPECT_EQ(reinterpret_cast<tDestroy>(table[0])(object, 1), object);
  delete holder;
  IyxsStorage* storage = nullptr;
  // A fresh handle whose TryLock reports 1 shows that destroying the lock object released the
  // storage lock.
  ASSERT_EQ(yxsGetConfiguration(L"", &storage), S_OK);
  IyxsStorageLock* lock = nullptr;
  ASSERT_EQ(storage->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(&lock)), S_OK);
  int32_t acquired = 0;
  EXPECT_EQ(lock->TryLock(&acquired), S_OK);
  EXPECT_EQ(acquired, 1);
  // Unlocking and releasing both interfaces keeps TearDown's live-object count equal to its
  // baseline.
  lock->Unlock();
  lock->Release();
  storage->Release();

  // The reader on the original session must list 0 cables, because the revert left nothing to
  // commit.
  tKOVAReaderWithLock reader(*session_, status_);
  count = 5;
  EXPECT_TRUE(reader.reader->listCables(nullptr, &count, status_));
  EXPECT_EQ(count, 0u) << "revert dropped both new cables before the commit";
}

}  // namespace
