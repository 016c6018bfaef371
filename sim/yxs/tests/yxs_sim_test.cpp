// The storage stand-in itself: handles and pending writes, persistence, exact
// texts, the storage lock, observers, target names and the interface slots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cable/dictionary/yxs_dd_framework.h"
#include "cable/store/yxs_storage.h"
#include "sim/yxs/storage/sim_error_info.h"
#include "sim/yxs/tests/graph_classes.h"
#include "sim/yxs/tests/yxs_test_support.h"
#include "sim/yxs/yxs_sim_control.h"

extern "C" {
int32_t yxsInitialize(uint32_t);
HRESULT yxsGetConfiguration(const wchar_t* target, IyxsStorage** storage);
HRESULT yxsGetConfigurationEx(const tYxsOpenRequest* request, IyxsStorage** storage);
void yxsFree(void* text);
HRESULT yxsGuidToString(const GUID* guid, wchar_t* buffer, size_t capacity);
HRESULT yxsGuidFromString(const wchar_t* text, GUID* guid);
}

namespace {

using namespace std::chrono_literals;

// kCable is the class every create() call uses by default. kName is a text member and kReservation
// a 32-bit integer member of that class, as the type checks in
// NewObjectsCarryTheDictionaryDefaults show.
constexpr GUID kCable = {0x534F42D1, 0xD94C, 0x394B, {0x22, 0x03, 0xBE, 0x3A, 0x94, 0xD1, 0x2C, 0xC9}};
constexpr uint32_t kName = 0xB8C0001E;
constexpr uint32_t kReservation = 0x58C0001F;
// The failure result that InjectedFailuresAfterSuccessfulCallsAndSuspendedFaults injects into
// GetID.
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);

// Compares the 16 bytes directly, so two GUIDs are equal only when every field matches.
bool same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Keeps the 38 characters of the braced GUID form and narrows each wide character to a char. The
// result is matched against observer events and against the id lines the tool prints.
std::string text(const GUID& g) {
  wchar_t w[40];
  yxsGuidToString(&g, w, 40);
  return std::string(w, w + 38);
}

// Holds one interface reference and releases it when it leaves scope. out() gives the raw slot to
// out-parameters, so each Ref should be filled only once.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p != nullptr) p->Release();
  }
  T* operator->() const { return p; }
  T** out() { return &p; }
};

class YxsSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("YXS_SIM_DICTIONARIES", DICTIONARY_PATH, 1);
    setenv("YXS_SIM_POLL_MS", "5", 1);
    setenv("YXS_SIM_DATA", data_.path().c_str(), 1);
    yxsInitialize(0);
    yxsSim_reset();
    live_ = yxsSim_liveObjects();
  }
  // Every text handed out must have gone back through yxsFree by now, and the live-object count
  // must equal its value after SetUp.
  void TearDown() override {
    EXPECT_EQ(yxsSim_liveObjects(), live_);
    EXPECT_EQ(yxsSim_liveTexts(), 0);
    yxsSim_reset();
  }

  // The empty target name opens the local configuration. A failed open records the failure and
  // returns null.
  IyxsStorage* open() {
    IyxsStorage* s = nullptr;
    EXPECT_EQ(yxsGetConfiguration(L"", &s), S_OK);
    return s;
  }
  // Creates an object of class cls through handle s as a pending write. It returns the object's id
  // and releases the object reference; the object stays pending on the handle. A null name leaves
  // the name member at its default.
  GUID create(IyxsStorage* s, const wchar_t* name, const GUID& cls = kCable) {
    Ref<IyxsObject> o;
    EXPECT_EQ(s->CreateObject(cls, 1, o.out()), S_OK);
    GUID id{};
    o->GetID(&id);
    if (name != nullptr) {
      EXPECT_EQ(o->SetString(kName, name), S_OK);
    }
    return id;
  }
  // Walks the kCable ids through a class handle, one id per Next. The walk stops at a failing
  // result or at a call that fetches nothing.
  std::vector<GUID> list(IyxsStorage* s) {
    Ref<IUnknown> h;
    Ref<IyxsEnumObjectIds> e;
    EXPECT_EQ(s->OpenClass(kCable, 1, 0, h.out()), S_OK);
    EXPECT_EQ(s->EnumObjects(h.p, e.out()), S_OK);
    std::vector<GUID> ids;
    GUID id;
    uint32_t fetched = 0;
    while (e->Next(1, &id, &fetched) >= 0 && fetched == 1) ids.push_back(id);
    return ids;
  }
  std::wstring name(IyxsStorage* s, const GUID& id) {
    Ref<IyxsObject> o;
    if (s->GetObject(id, o.out()) < 0) return L"<none>";
    wchar_t* t = nullptr;
    EXPECT_EQ(o->GetString(kName, &t), S_OK);
    std::wstring result(t);
    yxsFree(t);
    return result;
  }

  // Each test's temporary directory, which SetUp hands to YXS_SIM_DATA.
  yxstest::TempDir data_;
  int64_t live_ = 0;
};

// Until Commit, a creation is seen only through handle a: b lists nothing and GetObject on b
// returns kYxsSimNoObject. Afterwards b reads the name.
TEST_F(YxsSimTest, PendingWritesBelongToTheirHandle) {
  Ref<IyxsStorage> a, b;
  a.p = open();
  b.p = open();
  GUID id = create(a.p, L"One");
  EXPECT_EQ(list(a.p).size(), 1u);
  EXPECT_EQ(list(b.p).size(), 0u);
  Ref<IyxsObject> none;
  EXPECT_EQ(b->GetObject(id, none.out()), kYxsSimNoObject);
  EXPECT_EQ(a->Commit(0, 0), S_OK);
  EXPECT_EQ(name(b.p, id), L"One");
  // A pending change of name, then Revert.
  Ref<IyxsObject> o;
  ASSERT_EQ(a->GetObject(id, o.out()), S_OK);
  // A pending rename is visible through a alone; Revert on a throws it away.
  EXPECT_EQ(o->SetString(kName, L"Two"), S_OK);
  EXPECT_EQ(name(a.p, id), L"Two");
  EXPECT_EQ(name(b.p, id), L"One");
  EXPECT_EQ(a->Revert(), S_OK);
  EXPECT_EQ(name(a.p, id), L"One");
  // A pending removal.
  EXPECT_EQ(a->RemoveObject(id, nullptr), S_OK);
  EXPECT_EQ(list(a.p).size(), 0u);
  EXPECT_EQ(list(b.p).size(), 1u);
  // o was taken before the removal. Once the removal is pending on its handle, writes through o
  // fail with kYxsSimNoObject.
  EXPECT_EQ(o->SetU32(kReservation, 1), kYxsSimNoObject);
  EXPECT_EQ(a->Commit(0, 0), S_OK);
  EXPECT_EQ(list(b.p).size(), 0u);
}

// A new object reads its defaults: an empty name and a kReservation of 0. value starts at 99, so a
// 0 proves that GetU32 wrote it.
TEST_F(YxsSimTest, NewObjectsCarryTheDictionaryDefaults) {
  Ref<IyxsStorage> s;
  s.p = open();
  GUID id = create(s.p, nullptr);
  EXPECT_EQ(name(s.p, id), L"");
  Ref<IyxsObject> o;
  ASSERT_EQ(s->GetObject(id, o.out()), S_OK);
  uint32_t value = 99;
  EXPECT_EQ(o->GetU32(kReservation, &value), S_OK);
  EXPECT_EQ(value, 0u);
  // Members are typed by the dictionary.
  EXPECT_EQ(o->SetU32(kName, 1), kYxsSimWrongType);
  EXPECT_EQ(o->SetString(kReservation, L"x"), kYxsSimWrongType);
  EXPECT_EQ(o->SetU32(0x58C00099, 1), kYxsSimNoMember);
  EXPECT_EQ(o->SetString(kYxsItemNameMember, L"item"), S_OK);  // a member of the base class
  Ref<IyxsObject> bad;
  GUID unknownClass = {1, 2, 3, {4}};
  EXPECT_EQ(s->CreateObject(unknownClass, 1, bad.out()), kYxsSimNoClass);
}

TEST_F(YxsSimTest, TextsAreStoredExactlyAndSurviveAnotherProcess) {
  // The text holds a control character, a lone surrogate, 0x7FFFFFFF and 0x10FFFF as single wide
  // characters. A round trip that reinterprets them as Unicode would change them.
  const std::wstring odd = std::wstring(L"a\x01") + L'\xD800' + L"\x7FFFFFFF" + L"\x10FFFF" + L"z";
  GUID id{};
  {
    Ref<IyxsStorage> s;
    s.p = open();
    id = create(s.p, odd.c_str());
    ASSERT_EQ(s->Commit(0, 0), S_OK);
  }
  Ref<IyxsStorage> s;
  s.p = open();
  EXPECT_EQ(name(s.p, id), odd);
  // The tool runs in another process and prints one line per object.
  yxstest::Child tool({YXS_SIM_TOOL, "list"});
  std::string line;
  ASSERT_TRUE(tool.readLine(line));
  // The line holds the id, a 0 field and the name. Characters outside printable ASCII appear as
  // \x{...} in lowercase hex: 0x01 shows as \x{1} and 0xD800 as \x{d800}.
  EXPECT_EQ(line, text(id) + " 0 a\\x{1}\\x{d800}\\x{7fffffff}\\x{10ffff}z");
  EXPECT_EQ(tool.wait(), 0);
}

// Five committed cables and one committed object of another class are made, then one cable that is
// only pending. The listing skips the other class and gives the five committed cables in creation
// order, followed by the pending one: six ids in all.
TEST_F(YxsSimTest, ObjectsComeInCreationOrder) {
  Ref<IyxsStorage> s;
  s.p = open();
  std::vector<GUID> made;
  for (int i = 0; i < 5; ++i) made.push_back(create(s.p, (L"C" + std::to_wstring(i)).c_str()));
  create(s.p, nullptr, CYxConfigured::ID);  // not a cable
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  made.push_back(create(s.p, L"Pending"));
  std::vector<GUID> listed = list(s.p);
  ASSERT_EQ(listed.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) EXPECT_TRUE(same(listed[i], made[i])) << i;
}

// Unlock with nothing taken gives kYxsSimNotLocked. The owning thread may take the lock twice.
// Another thread's TryLock returns S_OK with acquired set to 0, which is refusal rather than an
// error.
TEST_F(YxsSimTest, LockExcludesOtherThreadsEvenOnTheSameHandle) {
  Ref<IyxsStorage> s;
  s.p = open();
  Ref<IyxsStorageLock> lock;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())), S_OK);
  int32_t acquired = 0;
  EXPECT_EQ(lock->Unlock(), kYxsSimNotLocked);
  ASSERT_EQ(lock->TryLock(&acquired), S_OK);
  EXPECT_EQ(acquired, 1);
  ASSERT_EQ(lock->TryLock(&acquired), S_OK);  // the owner may nest
  EXPECT_EQ(acquired, 1);
  // TryLock and Unlock run on a second thread against the same lock reference.
  auto other = std::async(std::launch::async, [&] {
    int32_t got = 7;
    HRESULT hr = lock->TryLock(&got);
    HRESULT unlock = lock->Unlock();
    return std::make_tuple(hr, got, unlock);
  });
  auto [hr, got, unlock] = other.get();
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(got, 0);
  // Another thread may give back a lock taken through its handle (a writer ended
  // on another thread); here the handle holds two takes.
  EXPECT_EQ(unlock, S_OK);
  EXPECT_EQ(lock->Unlock(), S_OK);
  // Two takes were matched by two gives, one on each thread, so a third Unlock finds nothing held.
  EXPECT_EQ(lock->Unlock(), kYxsSimNotLocked);
}

// The tool's hold-lock waits until the lock is free. No line within 300 ms shows that it is still
// blocked, and "locked" follows only after this process gives the lock back.
TEST_F(YxsSimTest, LockExcludesOtherProcesses) {
  Ref<IyxsStorage> s;
  s.p = open();
  Ref<IyxsStorageLock> lock;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())), S_OK);
  int32_t acquired = 0;
  ASSERT_EQ(lock->TryLock(&acquired), S_OK);
  ASSERT_EQ(acquired, 1);
  yxstest::Child tool({YXS_SIM_TOOL, "hold-lock", "0"});
  std::string line;
  EXPECT_FALSE(tool.readLine(line, 300ms));  // still waiting for the lock
  EXPECT_EQ(lock->Unlock(), S_OK);
  EXPECT_TRUE(tool.waitFor("locked"));
  EXPECT_EQ(tool.wait(), 0);
}

// A child made by fork alone does not inherit the parent's hold on the lock: it
// opens its own storage and sees the parent as another process.
TEST_F(YxsSimTest, AForkedChildDoesNotShareTheParentsLock) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "fork without exec is not supported under the thread sanitizer";
#else
  // The child calls only the C entry point and _exit. Exit codes 3, 4 and 5 say which step failed.
  // Code 0 means the child's TryLock was refused, so it saw the parent's hold as another
  // process's. Code 1 means it got the lock.
  Ref<IyxsStorage> s;
  s.p = open();
  Ref<IyxsStorageLock> lock;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())), S_OK);
  int32_t acquired = 0;
  ASSERT_EQ(lock->TryLock(&acquired), S_OK);
  ASSERT_EQ(acquired, 1);
  pid_t child = fork();
  if (child == 0) {
    IyxsStorage* mine = nullptr;
    if (yxsGetConfiguration(L"", &mine) < 0) _exit(3);
    IyxsStorageLock* childLock = nullptr;
    if (mine->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(&childLock)) < 0) _exit(4);
    int32_t got = 0;
    if (childLock->TryLock(&got) < 0) _exit(5);
    _exit(got == 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(lock->Unlock(), S_OK);
#endif
}

// A holder that forked a child without exec and is then killed leaves the lock
// free at once, although the child lives on: the child does not keep the holder's
// lock file open.
TEST_F(YxsSimTest, AKilledHoldersForkedChildDoesNotKeepTheLock) {
  // The holder prints "locked " followed by the pid of the child it forked. substr(7) skips those
  // seven characters. While the holder lives, this process's TryLock is refused.
  yxstest::Child holder({YXS_SIM_TOOL, "hold-lock-forked", "60"});
  std::string line;
  ASSERT_TRUE(holder.waitFor("locked ", &line));
  const pid_t grandchild = static_cast<pid_t>(std::stol(line.substr(7)));
  ASSERT_GT(grandchild, 0);
  Ref<IyxsStorage> s;
  s.p = open();
  Ref<IyxsStorageLock> lock;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())), S_OK);
  int32_t acquired = 7;
  ASSERT_EQ(lock->TryLock(&acquired), S_OK);
  EXPECT_EQ(acquired, 0);  // held by the holder
  // After the holder is killed and reaped, the next TryLock succeeds at once. kill with signal 0
  // confirms that the grandchild still exists.
  holder.killNow();
  holder.wait();
  acquired = 7;
  EXPECT_EQ(lock->TryLock(&acquired), S_OK);
  EXPECT_EQ(acquired, 1);  // the child still sleeps
  EXPECT_EQ(kill(grandchild, 0), 0);
  // The lock is given back only if it was taken, and the grandchild is killed whatever the
  // outcome.
  if (acquired == 1) {
    EXPECT_EQ(lock->Unlock(), S_OK);
  }
  kill(grandchild, SIGKILL);
}

// "Kept" is committed under the lock and "Dropped" is left pending. After the nested take and
// give, both are still listed. The outermost Unlock adds 1 to the discard count and leaves only
// "Kept".
TEST_F(YxsSimTest, GivingTheLockBackDropsWhatWasWrittenUnderIt) {
  Ref<IyxsStorage> s;
  s.p = open();
  Ref<IyxsStorageLock> lock;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())), S_OK);
  int32_t acquired = 0;
  ASSERT_EQ(lock->TryLock(&acquired), S_OK);
  create(s.p, L"Kept");
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  create(s.p, L"Dropped");
  // A nested take and give back (a reader inside a writer) drops nothing.
  ASSERT_EQ(lock->TryLock(&acquired), S_OK);
  ASSERT_EQ(lock->Unlock(), S_OK);
  EXPECT_EQ(list(s.p).size(), 2u);
  int64_t discarded = yxsSim_discardCount();
  ASSERT_EQ(lock->Unlock(), S_OK);
  EXPECT_EQ(yxsSim_discardCount(), discarded + 1);
  ASSERT_EQ(list(s.p).size(), 1u);
  EXPECT_EQ(name(s.p, list(s.p)[0]), L"Kept");
  // Writes made without the lock are the caller's business and stay pending.
  create(s.p, L"Unlocked");
  ASSERT_EQ(lock->TryLock(&acquired), S_OK);
  ASSERT_EQ(lock->Unlock(), S_OK);
  EXPECT_EQ(list(s.p).size(), 2u);
}

// Records what the storage reports, and can hold a delivery until released.
class Recorder final : public IyxsStorageObserver {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT BeginBatch() override { return add("begin"); }
  // Sets inEnd and wakes waiters, so a test can see a delivery in progress. It then blocks while
  // holdEnd is set and records "end" only after it is released.
  HRESULT EndBatch() override {
    std::unique_lock<std::mutex> lock(m);
    inEnd = true;
    cv.notify_all();
    cv.wait(lock, [&] { return !holdEnd; });
    inEnd = false;
    events.push_back("end");
    cv.notify_all();
    return S_OK;
  }
  HRESULT ObjectCreated(IUnknown*, IyxsObject* o) override { return addObject("created", o); }
  HRESULT ObjectDeleted(IUnknown*, GUID id) override { return add("deleted " + text(id)); }
  HRESULT ObjectModified(IUnknown*, IyxsObject* o) override { return addObject("modified", o); }

  // Deliveries arrive on a thread of the storage: Commit returns while EndBatch is still blocked.
  // Tests therefore wait up to 20 s for the event count to reach n.
  bool waitForEvents(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 20s, [&] { return events.size() >= n; });
  }
  // Returns a copy of the events taken under the mutex.
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(m);
    return events;
  }

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  bool holdEnd = false;
  bool inEnd = false;
  std::atomic<ULONG> refs{1};

 private:
  HRESULT add(const std::string& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(e);
    cv.notify_all();
    return S_OK;
  }
  HRESULT addObject(const char* kind, IyxsObject* o) {
    GUID id{};
    o->GetID(&id);
    return add(std::string(kind) + " " + text(id));
  }
};

// Registering makes the storage take one reference, so refs goes from 1 to 2. Each commit of the
// class is one batch. The other-class object is left out, so the first batch has four events.
TEST_F(YxsSimTest, ObserversGetOneBatchPerCommitOfTheirClass) {
  Ref<IyxsStorage> s;
  s.p = open();
  Recorder recorder;
  Ref<IyxsStorageNotifier> notifier;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageNotifier, reinterpret_cast<void**>(notifier.out())), S_OK);
  ASSERT_EQ(notifier->RegisterObserver(11, kCable, &recorder), S_OK);
  EXPECT_EQ(recorder.refs.load(), 2u);

  GUID a = create(s.p, L"A");
  GUID b = create(s.p, L"B");
  create(s.p, nullptr, CYxConfigured::ID);  // another class: not reported
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  ASSERT_TRUE(recorder.waitForEvents(4));
  {
    Ref<IyxsObject> o;
    ASSERT_EQ(s->GetObject(a, o.out()), S_OK);
    // The result of this write is not checked; the batch of the next commit shows it as
    // "modified".
    o->SetU32(kReservation, 3);
  }
  ASSERT_EQ(s->RemoveObject(b, nullptr), S_OK);
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  ASSERT_TRUE(recorder.waitForEvents(8));
  // A commit of another process.
  yxstest::Child tool({YXS_SIM_TOOL, "create-cable", "Outside"});
  std::string outside;
  ASSERT_TRUE(tool.readLine(outside));
  ASSERT_EQ(tool.wait(), 0);
  ASSERT_TRUE(recorder.waitForEvents(11));

  std::vector<std::string> expected = {"begin", "created " + text(a), "created " + text(b), "end",
                                       "begin", "modified " + text(a), "deleted " + text(b), "end",
                                       "begin", "created " + outside, "end"};
  EXPECT_EQ(recorder.taken(), expected);

  Ref<IyxsStorageNotifierControl> control;
  ASSERT_EQ(notifier->QueryInterface(IID_IyxsStorageNotifierControl, reinterpret_cast<void**>(control.out())), S_OK);
  // Unregistering gives back the storage's reference, so refs returns to 1. A second unregister of
  // the same observer gives E_INVALIDARG.
  EXPECT_EQ(control->UnregisterObserver(&recorder, 1), S_OK);
  EXPECT_EQ(recorder.refs.load(), 1u);
  EXPECT_EQ(control->UnregisterObserver(&recorder, 1), E_INVALIDARG);
}

// EndBatch is held, so the first delivery stays in flight. UnregisterObserver on another thread
// has not returned after 100 ms. Once the hold is released it returns S_OK, and "end" is already
// the last event, so the delivery finished before it returned.
TEST_F(YxsSimTest, UnregisteringWaitsForADeliveryInFlight) {
  Ref<IyxsStorage> s;
  s.p = open();
  Recorder recorder;
  recorder.holdEnd = true;
  Ref<IyxsStorageNotifier> notifier;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageNotifier, reinterpret_cast<void**>(notifier.out())), S_OK);
  ASSERT_EQ(notifier->RegisterObserver(11, kCable, &recorder), S_OK);
  create(s.p, L"A");
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  {
    std::unique_lock<std::mutex> lock(recorder.m);
    ASSERT_TRUE(recorder.cv.wait_for(lock, 20s, [&] { return recorder.inEnd; }));
  }
  Ref<IyxsStorageNotifierControl> control;
  ASSERT_EQ(notifier->QueryInterface(IID_IyxsStorageNotifierControl, reinterpret_cast<void**>(control.out())), S_OK);
  auto unregister = std::async(std::launch::async, [&] { return control->UnregisterObserver(&recorder, 1); });
  EXPECT_EQ(unregister.wait_for(100ms), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> lock(recorder.m);
    recorder.holdEnd = false;
  }
  recorder.cv.notify_all();
  ASSERT_EQ(unregister.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(unregister.get(), S_OK);
  EXPECT_EQ(recorder.taken().back(), "end");
}

// A request of size 88 opens. A null request gives E_POINTER, and a size of 40 gives
// kYxsSimBadRequest.
TEST_F(YxsSimTest, OpenRequestsAndInjectedFaults) {
  tYxsOpenRequest request{};
  request.size = 88;
  request.version = 35;
  request.target = L"";
  request.flags = 0x1840;
  request.client = L"KOVA";
  Ref<IyxsStorage> s;
  EXPECT_EQ(yxsGetConfigurationEx(&request, s.out()), S_OK);
  IyxsStorage* none = nullptr;
  EXPECT_EQ(yxsGetConfigurationEx(nullptr, &none), E_POINTER);
  request.size = 40;
  EXPECT_EQ(yxsGetConfigurationEx(&request, &none), kYxsSimBadRequest);
  request.size = 88;
  // failOpens(2) makes exactly the next two opens return E_FAIL; the third opens.
  yxsSim_failOpens(2);
  EXPECT_EQ(yxsGetConfigurationEx(&request, &none), E_FAIL);
  EXPECT_EQ(yxsGetConfigurationEx(&request, &none), E_FAIL);
  Ref<IyxsStorage> third;
  EXPECT_EQ(yxsGetConfigurationEx(&request, third.out()), S_OK);
  // A failure result of 0 injects kYxsSimInjected, while E_NOINTERFACE for QueryLock makes the
  // lock query return that code. The call count includes failed calls: two failed commits and one
  // good one give 3.
  yxsSim_failNext("Commit", 0, 2);
  EXPECT_EQ(s->Commit(0, 0), kYxsSimInjected);
  EXPECT_EQ(s->Commit(0, 0), kYxsSimInjected);
  EXPECT_EQ(s->Commit(0, 0), S_OK);
  EXPECT_EQ(yxsSim_callCount("Commit"), 3);
  Ref<IyxsStorageLock> lock;
  yxsSim_failNext("QueryLock", E_NOINTERFACE, 1);
  EXPECT_EQ(s->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())), E_NOINTERFACE);
  // No failed open wrote anything into none.
  EXPECT_EQ(none, nullptr);
}

// Each name is refused with kYxsSimBadTarget and s stays null. The refused names include names
// that start with a dot, contain a slash or a space, or are not ASCII, and a name that was never
// added.
TEST_F(YxsSimTest, TargetNamesAreNeverPaths) {
  IyxsStorage* s = nullptr;
  for (const wchar_t* bad : {L"../local", L"/tmp/x", L".x", L"x/y", L"nosuch", L"a b", L"\xE9"}) {
    EXPECT_EQ(yxsGetConfiguration(bad, &s), kYxsSimBadTarget) << bad;
    EXPECT_EQ(s, nullptr);
  }
  // The tool's add-target exits with 2 for these names and creates no x.db in the data directory.
  for (const char* bad : {"../x", ".x", "a/b", ""}) {
    yxstest::Child refused({YXS_SIM_TOOL, "add-target", bad});
    EXPECT_EQ(refused.wait(), 2) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(data_.path() + "/x.db"));
  // After add-target accepts "rt-1.x", the target opens by that name. GetTargetName returns it as
  // a text that must go back through yxsFree.
  yxstest::Child add({YXS_SIM_TOOL, "add-target", "rt-1.x"});
  ASSERT_EQ(add.wait(), 0);
  Ref<IyxsStorage> remote;
  ASSERT_EQ(yxsGetConfiguration(L"rt-1.x", remote.out()), S_OK);
  wchar_t* target = nullptr;
  ASSERT_EQ(remote->GetTargetName(&target), S_OK);
  EXPECT_EQ(std::wstring(target), L"rt-1.x");
  yxsFree(target);
}

// The named methods sit on the slot numbers the storage's callers use.
TEST_F(YxsSimTest, MethodsSitOnTheirSlots) {
  Ref<IyxsStorage> s;
  s.p = open();
  // Reads entry n of the table whose address sits in the object's first pointer-sized field. Each
  // type below takes the object as an explicit first argument, and GUIDs are passed by value.
  auto slot = [](void* self, int n) { return (*reinterpret_cast<void***>(self))[n]; };
  using OpenClass = HRESULT (*)(void*, GUID, uint32_t, uint32_t, IUnknown**);
  using Commit = HRESULT (*)(void*, uint32_t, uint32_t);
  using Revert = HRESULT (*)(void*);
  using Create = HRESULT (*)(void*, GUID, uint32_t, IyxsObject**);
  using Remove = HRESULT (*)(void*, GUID, IyxsObject**);
  using Get = HRESULT (*)(void*, GUID, IyxsObject**);
  using Enum = HRESULT (*)(void*, IUnknown*, IyxsEnumObjectIds**);
  using Next = HRESULT (*)(void*, uint32_t, GUID*, uint32_t*);
  using GetId = HRESULT (*)(void*, GUID*);
  using GetClass = HRESULT (*)(void*, IyxsClass**);
  using SetU32 = HRESULT (*)(void*, uint32_t, uint32_t);
  using SetString = HRESULT (*)(void*, uint32_t, const wchar_t*);
  using GetU32 = HRESULT (*)(void*, uint32_t, uint32_t*);
  using GetString = HRESULT (*)(void*, uint32_t, wchar_t**);
  using TryLock = HRESULT (*)(void*, int32_t*);
  using Unlock = HRESULT (*)(void*);

  Ref<IyxsObject> o;
  // Storage slots used: 7 OpenClass, 12 Commit, 13 Revert, 17 CreateObject, 20 RemoveObject, 22
  // GetObject, 30 EnumObjects.
  ASSERT_EQ(reinterpret_cast<Create>(slot(s.p, 17))(s.p, kCable, 1, o.out()), S_OK);
  GUID id{};
  // Object slots used: 3 GetID, 4 GetClassObject, 11 SetU32, 14 SetString, 24 GetU32, 27
  // GetString. A class has GetID at slot 3 as well.
  ASSERT_EQ(reinterpret_cast<GetId>(slot(o.p, 3))(o.p, &id), S_OK);
  ASSERT_EQ(reinterpret_cast<SetString>(slot(o.p, 14))(o.p, kName, L"Slots"), S_OK);
  ASSERT_EQ(reinterpret_cast<SetU32>(slot(o.p, 11))(o.p, kReservation, 5), S_OK);
  uint32_t value = 0;
  ASSERT_EQ(reinterpret_cast<GetU32>(slot(o.p, 24))(o.p, kReservation, &value), S_OK);
  EXPECT_EQ(value, 5u);
  wchar_t* t = nullptr;
  ASSERT_EQ(reinterpret_cast<GetString>(slot(o.p, 27))(o.p, kName, &t), S_OK);
  EXPECT_EQ(std::wstring(t), L"Slots");
  yxsFree(t);
  Ref<IyxsClass> cls;
  ASSERT_EQ(reinterpret_cast<GetClass>(slot(o.p, 4))(o.p, cls.out()), S_OK);
  GUID clsId{};
  ASSERT_EQ(reinterpret_cast<GetId>(slot(cls.p, 3))(cls.p, &clsId), S_OK);
  EXPECT_TRUE(same(clsId, kCable));
  ASSERT_EQ(reinterpret_cast<Commit>(slot(s.p, 12))(s.p, 0, 0), S_OK);

  Ref<IyxsObject> got;
  ASSERT_EQ(reinterpret_cast<Get>(slot(s.p, 22))(s.p, id, got.out()), S_OK);
  Ref<IUnknown> handle;
  ASSERT_EQ(reinterpret_cast<OpenClass>(slot(s.p, 7))(s.p, kCable, 1, 0, handle.out()), S_OK);
  Ref<IyxsEnumObjectIds> e;
  ASSERT_EQ(reinterpret_cast<Enum>(slot(s.p, 30))(s.p, handle.p, e.out()), S_OK);
  GUID first{};
  uint32_t fetched = 0;
  // Slot 3 of the enumerator is Next; the single committed cable is the first id.
  ASSERT_EQ(reinterpret_cast<Next>(slot(e.p, 3))(e.p, 1, &first, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_TRUE(same(first, id));
  // The removal is still pending when Revert discards it, so the cable stays listed.
  ASSERT_EQ(reinterpret_cast<Remove>(slot(s.p, 20))(s.p, id, nullptr), S_OK);
  ASSERT_EQ(reinterpret_cast<Revert>(slot(s.p, 13))(s.p), S_OK);
  EXPECT_EQ(list(s.p).size(), 1u);

  Ref<IyxsStorageLock> lock;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())), S_OK);
  int32_t acquired = 0;
  // Lock slots 3 and 4 are TryLock and Unlock.
  ASSERT_EQ(reinterpret_cast<TryLock>(slot(lock.p, 3))(lock.p, &acquired), S_OK);
  EXPECT_EQ(acquired, 1);
  ASSERT_EQ(reinterpret_cast<Unlock>(slot(lock.p, 4))(lock.p), S_OK);

  Ref<IyxsStorageNotifier> notifier;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageNotifier, reinterpret_cast<void**>(notifier.out())), S_OK);
  using Register = HRESULT (*)(void*, uint32_t, GUID, IyxsStorageObserver*);
  using Unregister = HRESULT (*)(void*, IyxsStorageObserver*, uint32_t);
  Recorder recorder;
  // Slot 10 of the notifier registers an observer, and slot 3 of the control unregisters it.
  ASSERT_EQ(reinterpret_cast<Register>(slot(notifier.p, 10))(notifier.p, 11, kCable, &recorder), S_OK);
  Ref<IyxsStorageNotifierControl> control;
  ASSERT_EQ(notifier->QueryInterface(IID_IyxsStorageNotifierControl, reinterpret_cast<void**>(control.out())), S_OK);
  ASSERT_EQ(reinterpret_cast<Unregister>(slot(control.p, 3))(control.p, &recorder, 1), S_OK);
  // Notifier slots 12, 13 and 20 are the storage's Commit, Revert, RemoveObject.
  ASSERT_EQ(reinterpret_cast<Remove>(slot(notifier.p, 20))(notifier.p, id, nullptr), S_OK);
  ASSERT_EQ(reinterpret_cast<Revert>(slot(notifier.p, 13))(notifier.p), S_OK);
  ASSERT_EQ(reinterpret_cast<Commit>(slot(notifier.p, 12))(notifier.p, 0, 0), S_OK);
  // The removal through the notifier is reverted before the commit, so one cable remains.
  EXPECT_EQ(list(s.p).size(), 1u);
}

// count starts at 9, so a 0 proves that the call wrote it. A new cable has no children, no parents
// and no ids in its meta list.
TEST_F(YxsSimTest, ReferencesAsTheExplorerWalksThem) {
  Ref<IyxsStorage> s;
  s.p = open();
  GUID id = create(s.p, L"c1");
  Ref<IyxsObject> o;
  ASSERT_EQ(s->GetObject(id, o.out()), S_OK);
  // A new cable has no children and no parents, and the meta list names no related
  // objects.
  uint32_t count = 9;
  EXPECT_EQ(o->GetReferenceArray(kYxsChildrenTag, 0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(o->GetReferenceArray(kYxsParentsTag, 0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(o->GetMemberIds(kYxsMemberIdsTag, 0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  // A text member is neither a meta list nor a reference. The two calls give kYxsSimNoMember and
  // kYxsSimWrongType.
  EXPECT_EQ(o->GetMemberIds(kName, 0, nullptr, &count), kYxsSimNoMember);
  Ref<IyxsObject> none;
  EXPECT_EQ(o->GetReference(kName, none.out()), kYxsSimWrongType);
  // Removing an object that the array does not hold gives kYxsSimNoObject.
  EXPECT_EQ(o->RemoveFromReferenceArray(kYxsChildrenTag, o.p), kYxsSimNoObject);  // not in the array
  ASSERT_EQ(s->RemoveObject(id, nullptr), S_OK);
  // Once the cable's removal is pending on its handle, reads through the old reference give
  // kYxsSimNoObject.
  EXPECT_EQ(o->GetReferenceArray(kYxsChildrenTag, 0, nullptr, &count), kYxsSimNoObject);
}

// The object-graph dictionary's classes, as the explorer UI walks them: base
// chains, member kinds, the meta list, references built by the test controls.
TEST_F(YxsSimTest, ClassDescriptorsGiveBaseChainsAndMemberKinds) {
  // Objects of three graph classes are created, pending on one handle.
  Ref<IyxsStorage> s;
  s.p = open();
  GUID derived = create(s.p, nullptr, yxsgraphdd::kDerivedClass);
  GUID cyclic = create(s.p, nullptr, yxsgraphdd::kCycleAClass);
  GUID item = create(s.p, nullptr, yxsgraphdd::kStoredItemClass);
  // derived -> base -> none.
  Ref<IyxsObject> o;
  ASSERT_EQ(s->GetObject(derived, o.out()), S_OK);
  Ref<IyxsClass> cls, base, none;
  ASSERT_EQ(o->GetClassObject(cls.out()), S_OK);
  GUID id{};
  EXPECT_EQ(cls->GetID(&id), S_OK);
  EXPECT_TRUE(same(id, yxsgraphdd::kDerivedClass));
  ASSERT_EQ(cls->GetBaseClass(base.out()), S_OK);
  EXPECT_EQ(base->GetID(&id), S_OK);
  EXPECT_TRUE(same(id, yxsgraphdd::kBaseClass));
  // The root class returns S_FALSE from GetBaseClass and leaves the out pointer null.
  EXPECT_EQ(base->GetBaseClass(none.out()), S_FALSE);
  EXPECT_EQ(none.p, nullptr);
  // A dictionary whose bases form a cycle loads, and its chain never ends.
  Ref<IyxsObject> c;
  ASSERT_EQ(s->GetObject(cyclic, c.out()), S_OK);
  IyxsClass* walk = nullptr;
  ASSERT_EQ(c->GetClassObject(&walk), S_OK);
  // Each step releases the class it leaves. The chain alternates A, B, A..., so after 100 steps,
  // an even count, it is back at A.
  for (int step = 0; step < 100; ++step) {
    IyxsClass* next = nullptr;
    ASSERT_EQ(walk->GetBaseClass(&next), S_OK) << step;
    walk->Release();
    walk = next;
  }
  EXPECT_EQ(walk->GetID(&id), S_OK);
  EXPECT_TRUE(same(id, yxsgraphdd::kCycleAClass));  // an even number of steps
  walk->Release();
  // Member kinds: 5 single reference, 12 reference array (the children too).
  Ref<IyxsObject> i;
  ASSERT_EQ(s->GetObject(item, i.out()), S_OK);
  Ref<IyxsClass> itemClass;
  ASSERT_EQ(i->GetClassObject(itemClass.out()), S_OK);
  // Besides the class's own two reference members, the children member inherited from the
  // configured item is also a reference array.
  struct Kind {
    uint32_t member;
    uint32_t kind;
  } kinds[] = {{yxsgraphdd::kPeerMember, kYxsMemberKindSingleReference},
               {yxsgraphdd::kPeersMember, kYxsMemberKindReferenceArray},
               {kYxsChildrenTag, kYxsMemberKindReferenceArray}};
  for (const Kind& k : kinds) {
    Ref<IyxsMemberDescriptor> d;
    ASSERT_EQ(itemClass->GetMemberDescriptor(k.member, d.out()), S_OK);
    uint32_t kind = 0;
    EXPECT_EQ(d->GetKind(&kind), S_OK);
    EXPECT_EQ(kind, k.kind) << std::hex << k.member;
  }
  Ref<IyxsMemberDescriptor> unknown;
  // An id that neither the class nor its bases define gives kYxsSimNoMember.
  EXPECT_EQ(itemClass->GetMemberDescriptor(0x12345678, unknown.out()), kYxsSimNoMember);
  // The meta list names the item's related objects.
  uint32_t ids[4] = {};
  uint32_t count = 0;
  // Capacity 0 with a null buffer only reports the count. The second call fills ids in the order
  // InitializeClass chained them: peer, then peers.
  EXPECT_EQ(i->GetMemberIds(kYxsMemberIdsTag, 0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(i->GetMemberIds(kYxsMemberIdsTag, 4, ids, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(ids[0], yxsgraphdd::kPeerMember);
  EXPECT_EQ(ids[1], yxsgraphdd::kPeersMember);
}

// After the commit nothing is pending. Three control writes to object a then count as 1 pending
// write. setReference on an array member is refused with kYxsSimWrongType.
TEST_F(YxsSimTest, ReferencesBuiltByTheTestControlsArePendingUntilCommit) {
  Ref<IyxsStorage> s, other;
  s.p = open();
  GUID a = create(s.p, nullptr, yxsgraphdd::kStoredItemClass);
  GUID b = create(s.p, nullptr, yxsgraphdd::kStoredItemClass);
  GUID gone = create(s.p, nullptr, yxsgraphdd::kPlainClass);
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  EXPECT_EQ(yxsSim_pendingWrites(s.p), 0);
  Ref<IyxsObject> oa, ob, og;
  ASSERT_EQ(s->GetObject(a, oa.out()), S_OK);
  ASSERT_EQ(s->GetObject(b, ob.out()), S_OK);
  ASSERT_EQ(s->GetObject(gone, og.out()), S_OK);
  ASSERT_EQ(yxsSim_setReference(oa.p, yxsgraphdd::kPeerMember, ob.p), S_OK);
  ASSERT_EQ(yxsSim_addToReferenceArray(oa.p, kYxsChildrenTag, ob.p), S_OK);
  ASSERT_EQ(yxsSim_addToReferenceArray(oa.p, kYxsChildrenTag, og.p), S_OK);
  EXPECT_EQ(yxsSim_setReference(oa.p, kYxsChildrenTag, ob.p), kYxsSimWrongType);
  EXPECT_EQ(yxsSim_pendingWrites(s.p), 1);
  // Another handle sees nothing until Commit.
  other.p = open();
  Ref<IyxsObject> seen;
  // seen is taken through a second handle before the commit. After the commit, the same reference
  // reads the new children and the peer b without being fetched again.
  ASSERT_EQ(other->GetObject(a, seen.out()), S_OK);
  uint32_t count = 9;
  EXPECT_EQ(seen->GetReferenceArray(kYxsChildrenTag, 0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  EXPECT_EQ(yxsSim_pendingWrites(s.p), 0);
  EXPECT_EQ(seen->GetReferenceArray(kYxsChildrenTag, 0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 2u);
  Ref<IyxsObject> peer;
  ASSERT_EQ(seen->GetReference(yxsgraphdd::kPeerMember, peer.out()), S_OK);
  GUID id{};
  peer->GetID(&id);
  EXPECT_TRUE(same(id, b));
  // A removed object leaves the arrays that held it.
  ASSERT_EQ(other->RemoveObject(gone, nullptr), S_OK);
  IyxsObject* children[2] = {};
  EXPECT_EQ(seen->GetReferenceArray(kYxsChildrenTag, 2, children, &count), S_OK);
  ASSERT_EQ(count, 1u);
  children[0]->GetID(&id);
  EXPECT_TRUE(same(id, b));
  children[0]->Release();
  EXPECT_EQ(other->Revert(), S_OK);
  // Revert drops what the controls wrote.
  ASSERT_EQ(yxsSim_setReference(oa.p, yxsgraphdd::kPeerMember, nullptr), S_OK);
  EXPECT_EQ(s->Revert(), S_OK);
  EXPECT_EQ(yxsSim_pendingWrites(s.p), 0);
  Ref<IyxsObject> still;
  EXPECT_EQ(oa->GetReference(yxsgraphdd::kPeerMember, still.out()), S_OK);
}

TEST_F(YxsSimTest, InjectedFailuresAfterSuccessfulCallsAndSuspendedFaults) {
  Ref<IyxsStorage> s;
  s.p = open();
  GUID id = create(s.p, L"c");
  Ref<IyxsObject> o;
  ASSERT_EQ(s->GetObject(id, o.out()), S_OK);
  // The reset comes after the setup, so the counts and faults below start from zero.
  yxsSim_reset();
  // Two calls succeed, then two fail; error information is asked for, but this
  // process has no platform error facility, so only the result tells.
  yxsSim_failNextAfter("GetID", kAccessDenied, 2, 2, 1);
  GUID got{};
  EXPECT_EQ(o->GetID(&got), S_OK);
  EXPECT_EQ(o->GetID(&got), S_OK);
  // The test's own calls are neither counted nor failed.
  yxsSim_suspendFaults(1);
  EXPECT_EQ(o->GetID(&got), S_OK);
  yxsSim_suspendFaults(0);
  EXPECT_EQ(o->GetID(&got), kAccessDenied);
  EXPECT_EQ(o->GetID(&got), kAccessDenied);
  EXPECT_EQ(o->GetID(&got), S_OK);
  EXPECT_EQ(yxsSim_callCount("GetID"), 5);
  // The slots the explorer UI calls can each be failed.
  for (const char* method : {"GetStorage", "GetTargetName", "GetBaseClass", "GetMemberDescriptor", "IsOfClass"}) {
    yxsSim_failNext(method, 0, 1);
  }
  Ref<IyxsStorage> storage;
  EXPECT_EQ(o->GetStorage(storage.out()), kYxsSimInjected);
  wchar_t* target = nullptr;
  EXPECT_EQ(s->GetTargetName(&target), kYxsSimInjected);
  EXPECT_EQ(target, nullptr);
  Ref<IyxsClass> cls, base;
  Ref<IyxsMemberDescriptor> d;
  ASSERT_EQ(o->GetClassObject(cls.out()), S_OK);
  EXPECT_EQ(cls->GetBaseClass(base.out()), kYxsSimInjected);
  EXPECT_EQ(cls->GetMemberDescriptor(kYxsItemNameMember, d.out()), kYxsSimInjected);
  int32_t is = 0;
  EXPECT_EQ(o->IsOfClass(1, kCable, &is), kYxsSimInjected);
  // Objects and storages say for which interfaces they set error information.
  constexpr IID kSupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  Ref<ISupportErrorInfo> objectSupport, storageSupport;
  ASSERT_EQ(o->QueryInterface(kSupportErrorInfo, reinterpret_cast<void**>(objectSupport.out())), S_OK);
  // An object reports error information for IyxsObject only. A storage reports it for IyxsStorage
  // and IyxsStorageNotifier, and not for IyxsObject.
  EXPECT_EQ(objectSupport->InterfaceSupportsErrorInfo(IID_IyxsObject), S_OK);
  EXPECT_EQ(objectSupport->InterfaceSupportsErrorInfo(IID_IyxsStorage), S_FALSE);
  ASSERT_EQ(s->QueryInterface(kSupportErrorInfo, reinterpret_cast<void**>(storageSupport.out())), S_OK);
  EXPECT_EQ(storageSupport->InterfaceSupportsErrorInfo(IID_IyxsStorage), S_OK);
  EXPECT_EQ(storageSupport->InterfaceSupportsErrorInfo(IID_IyxsStorageNotifier), S_OK);
  EXPECT_EQ(storageSupport->InterfaceSupportsErrorInfo(IID_IyxsObject), S_FALSE);
}

}  // namespace

// Strict mode: the lock is not re-entrant for its own thread, and writes left
// pending at the last unlock stay pending (and are counted) instead of vanishing.
TEST_F(YxsSimTest, StrictModeRefusesTheHoldersSecondLockAndKeepsWritesPendingAtUnlock) {
  // In strict mode the holder's second TryLock returns S_OK with got 0 and adds 1 to the
  // re-entrant attempt count. The last Unlock, with "Left" still pending, adds 1 to the count of
  // uncommitted writes and keeps the write pending.
  yxsSim_setStrict(1);
  const int64_t reentrant = yxsSim_reentrantLockAttempts();
  const int64_t uncommitted = yxsSim_uncommittedAtUnlock();
  Ref<IyxsStorage> s;
  s.p = open();
  Ref<IyxsStorageLock> lock;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageLock, reinterpret_cast<void**>(lock.out())), S_OK);
  int32_t got = 0;
  ASSERT_EQ(lock->TryLock(&got), S_OK);
  ASSERT_EQ(got, 1);
  EXPECT_EQ(yxsSim_lockHeld(L""), 1);
  EXPECT_EQ(lock->TryLock(&got), S_OK);
  EXPECT_EQ(got, 0) << "the holder took the lock again";
  EXPECT_EQ(yxsSim_reentrantLockAttempts(), reentrant + 1);
  const GUID a = create(s.p, L"Left");
  EXPECT_EQ(lock->Unlock(), S_OK);
  EXPECT_EQ(yxsSim_lockHeld(L""), 0);
  EXPECT_EQ(yxsSim_uncommittedAtUnlock(), uncommitted + 1);
  // The writes are still pending: the next commit through the handle stores them.
  EXPECT_EQ(list(s.p).size(), 1u);
  // The commit after the unlock stores "Left". committedU32 returns 1 and reads its committed
  // kReservation of 0, the default.
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  uint32_t mask = 7;
  EXPECT_EQ(yxsSim_committedU32(L"", &a, kReservation, &mask), 1);
  EXPECT_EQ(mask, 0u);
  yxsSim_setStrict(0);
}

TEST_F(YxsSimTest, CommittedStateIsReadFromMemoryAndFollowsOtherProcesses) {
  Ref<IyxsStorage> s;
  s.p = open();
  const GUID a = create(s.p, L"Mine");
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  EXPECT_EQ(name(s.p, a), L"Mine");
  // Another process renames it: the next read sees the new name.
  yxstest::Child tool({YXS_SIM_TOOL, "rename", text(a), "Theirs"});
  ASSERT_EQ(tool.wait(), 0);
  EXPECT_EQ(name(s.p, a), L"Theirs");
  yxstest::Child reserve({YXS_SIM_TOOL, "reserve", text(a), "0x81"});
  ASSERT_EQ(reserve.wait(), 0);
  uint32_t mask = 0;
  ASSERT_EQ(yxsSim_committedU32(L"", &a, kReservation, &mask), 1);
  EXPECT_EQ(mask, 0x81u);
  yxstest::Child remove({YXS_SIM_TOOL, "remove", text(a)});
  ASSERT_EQ(remove.wait(), 0);
  EXPECT_TRUE(list(s.p).empty());
  EXPECT_EQ(name(s.p, a), L"<none>");
}

// Every open attempt is timed, failed ones too. One failed open and one good one add exactly two
// entries after the n already recorded, and the two times do not decrease.
TEST_F(YxsSimTest, OpenAttemptsAreTimedAlsoWhenTheyFail) {
  int64_t before[256];
  const int32_t n = yxsSim_openAttemptTimes(before, 256);
  yxsSim_failOpens(1);
  IyxsStorage* s = nullptr;
  EXPECT_EQ(yxsGetConfiguration(L"", &s), E_FAIL);
  EXPECT_EQ(s, nullptr);
  Ref<IyxsStorage> opened;
  opened.p = open();
  int64_t after[256];
  ASSERT_EQ(yxsSim_openAttemptTimes(after, 256), n + 2);
  EXPECT_LE(after[n], after[n + 1]);
}

// Each letter sends one event about object a: B begin, M modified, C created, D deleted, E end.
// Nesting and a lone end are delivered as written. The events are checked with no wait, so
// delivery happens before the call returns.
TEST_F(YxsSimTest, NestedAndUnmatchedBatchesCanBeSent) {
  Ref<IyxsStorage> s;
  s.p = open();
  const GUID a = create(s.p, L"A");
  ASSERT_EQ(s->Commit(0, 0), S_OK);
  Recorder recorder;
  Ref<IyxsStorageNotifier> notifier;
  ASSERT_EQ(s->QueryInterface(IID_IyxsStorageNotifier, reinterpret_cast<void**>(notifier.out())), S_OK);
  ASSERT_EQ(notifier->RegisterObserver(11, kCable, &recorder), S_OK);
  EXPECT_EQ(yxsSim_sendBatchEvents(L"", "BBMCEDE", &a), 1);
  EXPECT_EQ(yxsSim_sendBatchEvents(L"", "E", &a), 1);
  EXPECT_EQ(recorder.taken(), (std::vector<std::string>{"begin", "begin", "modified " + text(a), "created " + text(a),
                                                         "end", "deleted " + text(a), "end", "end"}));
  Ref<IyxsStorageNotifierControl> control;
  ASSERT_EQ(notifier->QueryInterface(IID_IyxsStorageNotifierControl, reinterpret_cast<void**>(control.out())), S_OK);
  ASSERT_EQ(control->UnregisterObserver(&recorder, 1), S_OK);
  // With the only observer unregistered, the same call returns 0 instead of 1.
  EXPECT_EQ(yxsSim_sendBatchEvents(L"", "BE", &a), 0);
}
