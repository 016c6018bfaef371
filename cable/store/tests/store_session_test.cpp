// Sessions, the reader and writer constructors, and the storage lock across threads
// and processes.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "cable/store/tests/store_fixture.h"

extern "C" HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);

namespace storetest {
namespace {

using namespace std::chrono_literals;

TEST_F(StoreTest, SessionBuiltOnAnErrorIsNotOpen) {
  tStatus failed;
  failed.setCode(-7, "caller", "x.cpp", 1);
  int64_t opens = yxsSim_callCount("GetConfigurationEx");
  tKOVASession s(L"", failed);
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(failed.code, -7);
  EXPECT_EQ(yxsSim_callCount("GetConfigurationEx"), opens);
}

// The request that opens the local configuration: 88 bytes, the words 88, 35 and
// 0x1840, the target name at 8, the client "KOVA" at 40 and every other byte 0.
TEST_F(StoreTest, OpenRequestCarriesTheFixedWords) {
  static const wchar_t kTarget[] = L"";
  tStatus st;
  tKOVASession s(kTarget, st);
  ASSERT_EQ(st.code, 0);
  unsigned char bytes[88];
  ASSERT_EQ(yxsSim_lastOpenRequest(bytes), 1);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  auto text = [&](size_t at) {
    const wchar_t* p;
    std::memcpy(&p, bytes + at, sizeof p);
    return p;
  };
  EXPECT_EQ(u32(0), 88u);
  EXPECT_EQ(u32(4), 35u);
  EXPECT_EQ(text(8), kTarget);
  EXPECT_EQ(u32(16), 0x1840u);
  ASSERT_NE(text(40), nullptr);
  EXPECT_EQ(std::wstring(text(40)), L"KOVA");
  for (size_t i = 20; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (size_t i = 48; i < 88; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

// The storage is initialised once per process: later sessions do not call it again.
TEST_F(StoreTest, LaterSessionsDoNotInitialiseAgain) {
  int64_t before = yxsSim_initializeCount();
  EXPECT_GE(before, 1);
  tStatus st;
  {
    tKOVASession first(L"", st);
    tKOVASession second(L"", st);
    EXPECT_TRUE(first.isOpen());
    EXPECT_TRUE(second.isOpen());
  }
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(yxsSim_initializeCount(), before);
}

TEST_F(StoreTest, WriterOnASessionThatIsNotOpenReportsUnexpectedError) {
  tStatus failed;
  failed.setCode(-7, "caller", "x.cpp", 1);
  tKOVASession closed(L"", failed);
  tStatus st;
  tKOVAWriterWithLock w(closed, st);
  EXPECT_EQ(w.writer, nullptr);
  EXPECT_EQ(st.code, -52003);
  EXPECT_NE(std::strstr(st.file, "tKOVAWriterWithLock"), nullptr) << st.file;
  tStatus st2;
  tKOVAReaderWithLock r(closed, st2);
  EXPECT_EQ(r.reader, nullptr);
  EXPECT_EQ(st2.code, -52003);
  EXPECT_NE(std::strstr(st2.file, "tKOVAReaderWithLock"), nullptr) << st2.file;
}

TEST_F(StoreTest, WriterBuiltOnAnErrorStillTakesTheLock) {
  tStatus failed;
  failed.setCode(-7, "caller", "x.cpp", 1);
  {
    tKOVAWriterWithLock w(session(), failed);
    EXPECT_NE(w.writer, nullptr);
    EXPECT_EQ(yxsSim_callCount("TryLock"), 1);
    EXPECT_EQ(failed.code, -7);
    EXPECT_STREQ(failed.component, "caller");
  }
  EXPECT_EQ(yxsSim_callCount("Unlock"), 1);
  // A reader too: it takes the lock and gives it back at once.
  {
    tKOVAReaderWithLock r(session(), failed);
    EXPECT_NE(r.reader, nullptr);
    EXPECT_EQ(yxsSim_callCount("TryLock"), 2);
    EXPECT_EQ(yxsSim_callCount("Unlock"), 2);
  }
  EXPECT_EQ(yxsSim_callCount("Unlock"), 2);
  EXPECT_EQ(failed.code, -7);
}

TEST_F(StoreTest, SessionFromANullStoragePointer) {
  tStatus st;
  tKOVASession s(static_cast<IyxsStorage*>(nullptr), st);
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(st.code, -52003);
  EXPECT_STREQ(st.component, "qvckovau");
  EXPECT_NE(std::strstr(st.file, "tKOVASession"), nullptr) << st.file;
}

TEST_F(StoreTest, SessionFromANullPathReportsUnexpectedError) {
  tStatus st;
  tKOVASession s(static_cast<const wchar_t*>(nullptr), st);
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(st.code, -52003);
}

TEST_F(StoreTest, AdoptedStorageKeepsExactlyItsReferencesAndTakesNoLock) {
  IyxsStorage* storage = nullptr;
  ASSERT_EQ(yxsGetConfiguration(L"", &storage), S_OK);
  tStatus st;
  {
    tKOVASession adopted(storage, st);
    ASSERT_EQ(st.code, 0);
    EXPECT_EQ(storage->AddRef(), 3u);  // the caller's, the session's and this one
    storage->Release();
    tKOVAWriterWithLock w(adopted, st);
    tKOVAReaderWithLock r(adopted, st);
    GUID id{};
    w.writer->createCable(&id, st);
    EXPECT_EQ(st.code, 0);
  }
  EXPECT_EQ(yxsSim_callCount("TryLock"), 0);
  EXPECT_EQ(yxsSim_callCount("QueryLock"), 0);
  EXPECT_EQ(storage->AddRef(), 2u);
  storage->Release();
  storage->Release();
}

struct OpenFailure {
  const wchar_t* target;
  int failOpens;
};

class SessionOpenTest : public StoreTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(SessionOpenTest, StorageThatDoesNotOpenReportsNotInitialised) {
  yxsSim_failOpens(GetParam().failOpens);
  tStatus st;
  tKOVASession s(GetParam().target, st);
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(st.code, -52010);
  EXPECT_STREQ(st.component, "qvckovau");
  yxsSim_failOpens(0);
}

// A target name is never a path: only names of existing targets open.
INSTANTIATE_TEST_SUITE_P(Targets, SessionOpenTest,
                         ::testing::Values(OpenFailure{L"", 1}, OpenFailure{L"../../etc/passwd", 0},
                                           OpenFailure{L"/tmp/x", 0}, OpenFailure{L"nosuchtarget", 0},
                                           OpenFailure{L".hidden", 0}, OpenFailure{L"a b", 0}));

TEST_F(StoreTest, ANamedTargetIsSeparateFromTheLocalConfiguration) {
  yxstest::Child add({toolPath(), "add-target", "rt1"});
  ASSERT_EQ(add.wait(), 0);
  makeCable(L"Local");
  tStatus st;
  tKOVASession remote(L"rt1", st);
  ASSERT_EQ(st.code, 0);
  tKOVAReaderWithLock r(remote, st);
  size_t count = 9;
  r.reader->listCables(nullptr, &count, st);
  EXPECT_EQ(count, 0u);
}

TEST_F(StoreTest, LockFailuresAreInternal) {
  struct Case {
    const char* method;
    int32_t result;
    bool reader;
  };
  for (const Case& c : {Case{"QueryLock", E_NOINTERFACE, false}, Case{"QueryLock", E_FAIL, true},
                        Case{"TryLock", E_FAIL, false}, Case{"Unlock", E_FAIL, true}}) {
    yxsSim_failNext(c.method, c.result, 1);
    tStatus st;
    if (c.reader) {
      tKOVAReaderWithLock r(session(), st);
      EXPECT_EQ(r.reader, nullptr) << c.method;
    } else {
      tKOVAWriterWithLock w(session(), st);
      EXPECT_EQ(w.writer, nullptr) << c.method;
    }
    EXPECT_EQ(st.code, -52003) << c.method;
    EXPECT_NE(std::strstr(st.file, "tKOVAWriterWithLockImpl"), nullptr) << st.file;
  }
}

// A reader built while a writer of the same storage lives (here on another thread
// of the same session) returns only after that writer is destroyed.
TEST_F(StoreTest, ReaderWaitsForAWriterOfAnotherThread) {
  std::mutex m;
  std::condition_variable cv;
  bool writerHeld = false;
  bool releaseWriter = false;
  std::atomic<bool> writerGone{false};
  std::thread holder([&] {
    tStatus st;
    {
      tKOVAWriterWithLock w(session(), st);
      std::unique_lock<std::mutex> lock(m);
      writerHeld = true;
      cv.notify_all();
      cv.wait(lock, [&] { return releaseWriter; });
      writerGone = true;  // set before the writer gives the lock back
    }
  });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return writerHeld; }));
  }
  auto reader = std::async(std::launch::async, [&] {
    tStatus st;
    tKOVAReaderWithLock r(session(), st);
    return writerGone.load() && st.code == 0;
  });
  // The reader must still be waiting while the writer lives.
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> lock(m);
    releaseWriter = true;
  }
  cv.notify_all();
  ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(reader.get());
  holder.join();
}

// While it waits, the lock is asked for once every 10 ms: never more often, also
// when signals keep interrupting the sleep between two attempts (the sleep goes
// on for the time that remains).
TEST_F(StoreTest, TheLockIsAskedForEveryTenMillisecondsEvenWhenSignalsInterrupt) {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;  // no SA_RESTART: a sleep is interrupted
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);

  tStatus holderStatus;
  auto holder = std::make_unique<tKOVAWriterWithLock>(session(), holderStatus);
  ASSERT_EQ(holderStatus.code, 0);
  yxsSim_reset();
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point end;
  intptr_t code = 1;
  std::thread reader([&] {
    tStatus st;
    tKOVAReaderWithLock r(session(), st);
    end = std::chrono::steady_clock::now();
    code = st.code;
  });
  // The reader cannot finish while the holder lives: interrupt it until it has
  // asked a few times.
  const auto deadline = start + 20s;
  while (yxsSim_callCount("TryLock") < 6 && std::chrono::steady_clock::now() < deadline) {
    pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(300us);  // pacing of the signals
  }
  holder.reset();
  reader.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(code, 0);
  int64_t attempts = yxsSim_callCount("TryLock");
  EXPECT_GE(attempts, 6);
  // Between two attempts lies at least one whole 10 ms sleep.
  EXPECT_GE(end - start, (attempts - 1) * 10ms) << attempts << " attempts";
}

TEST_F(StoreTest, ReaderWaitsForAWriterInAnotherProcess) {
  // The other process holds the lock until its input ends.
  yxstest::Child tool({toolPath(), "hold-lock", "-"}, true);
  ASSERT_TRUE(tool.waitFor("locked"));
  auto reader = std::async(std::launch::async, [&] {
    tStatus st;
    tKOVAReaderWithLock r(session(), st);
    return st.code;
  });
  EXPECT_EQ(reader.wait_for(200ms), std::future_status::timeout);
  tool.closeInput();
  ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(reader.get(), 0);
  EXPECT_TRUE(tool.waitFor("released"));
  EXPECT_EQ(tool.wait(), 0);
}

TEST_F(StoreTest, AKilledLockHolderBlocksNoOne) {
  yxstest::Child tool({toolPath(), "hold-lock", "3600"});
  ASSERT_TRUE(tool.waitFor("locked"));
  auto writer = std::async(std::launch::async, [&] {
    tStatus st;
    tKOVAWriterWithLock w(session(), st);
    return st.code;
  });
  EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout);
  tool.killNow();
  ASSERT_EQ(writer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(writer.get(), 0);
}

TEST_F(StoreTest, PendingChangesOfAnotherProcessAreInvisibleUntilCommit) {
  yxstest::Child tool({toolPath(), "pending-cable", "Remote", "-"}, true);
  ASSERT_TRUE(tool.waitFor("pending"));
  // Read without the lock: an adopted session on the committed state.
  IyxsStorage* storage = nullptr;
  ASSERT_EQ(yxsGetConfiguration(L"", &storage), S_OK);
  {
    tStatus st;
    tKOVASession view(storage, st);
    tKOVAReaderWithLock r(view, st);
    GUID id{};
    EXPECT_FALSE(r.reader->findCableByName(L"Remote", &id, st));
    EXPECT_EQ(st.code, 0);
  }
  storage->Release();
  tool.closeInput();
  ASSERT_TRUE(tool.waitFor("committed"));
  EXPECT_EQ(tool.wait(), 0);
  tStatus st;
  tKOVAReaderWithLock r(session(), st);
  GUID id{};
  EXPECT_TRUE(r.reader->findCableByName(L"remote", &id, st));
}

TEST_F(StoreTest, CablesWrittenByAnotherProgramAreRead) {
  yxstest::Child tool({toolPath(), "create-cable", "Outside", "0x12"});
  std::string guid;
  ASSERT_TRUE(tool.readLine(guid));
  EXPECT_EQ(tool.wait(), 0);
  tStatus st;
  tKOVAReaderWithLock r(session(), st);
  GUID id{};
  ASSERT_TRUE(r.reader->findCableByName(L"OUTSIDE", &id, st));
  EXPECT_EQ(r.reader->getLineReservation(id, st), 0x12u);
}

}  // namespace
}  // namespace storetest
