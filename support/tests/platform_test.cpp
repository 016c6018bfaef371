// Tests of the platform layer: library loader, thread start and unsigned-to-text.
#include "support/core/platform.h"

#include <dlfcn.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>

using nQVOSTRAS100::tStatus;
using namespace nQVTEST100::nQVOSTRA000;

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

void expectStatus(const tStatus& s, intptr_t code, const char* file, uintptr_t line) {
  EXPECT_EQ(s.code, code);
  EXPECT_STREQ(s.component, "qvtest");
  EXPECT_STREQ(s.file, file);
  EXPECT_EQ(s.line, line);
}

// What a thread body saw of itself.
struct Observed {
  std::mutex mutex;
  std::condition_variable changed;
  bool ran = false;
  bool release = true;  // the body returns once this is true
  int policy = -1;
  int priority = -1;
  std::string comm;

  // The body: records its scheduling and its name in the system's thread list,
  // then waits until released.
  void run() {
    sched_param param{};
    int policy_ = -1;
    pthread_getschedparam(pthread_self(), &policy_, &param);
    std::ifstream in("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
    std::string name;
    std::getline(in, name);
    std::unique_lock<std::mutex> lock(mutex);
    policy = policy_;
    priority = param.sched_priority;
    comm = name;
    ran = true;
    changed.notify_all();
    changed.wait_for(lock, kDeadline, [this] { return release; });
  }
  bool waitRan() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kDeadline, [this] { return ran; });
  }
  void setRelease(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    release = value;
    changed.notify_all();
  }
  static void body(void* self) { static_cast<Observed*>(self)->run(); }
};

struct ObservedThread : iThread {
  Observed observed;
  void run() override { observed.run(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// tLibrary

TEST(TLibrary, GetSymbolBeforeLoadFails) {
  tLibrary library;
  tStatus s;
  EXPECT_EQ(library.getSymbol("qvtest_answer", s), nullptr);
  expectStatus(s, -52005, "quarks/library", 265);
}

TEST(TLibrary, LoadOfAMissingLibraryFails) {
  tLibrary library;
  tStatus s;
  library.load("/nonexistent/libnothing.so", s);
  expectStatus(s, -52005, "quarks/library", 159);
  EXPECT_FALSE(library.isLoaded());
  tStatus again;
  EXPECT_EQ(library.getSymbol("qvtest_answer", again), nullptr);
  EXPECT_EQ(again.line, 265u);
}

TEST(TLibrary, NullPathIsRefused) {
  tLibrary library;
  tStatus s;
  library.load(nullptr, s);
  expectStatus(s, -52005, "quarks/library", 159);
  EXPECT_FALSE(library.isLoaded());
}

TEST(TLibrary, LoadsWithGlobalBindingAndFindsSymbols) {
  tLibrary library;
  tStatus s;
  library.load(QV_TEST_LIBRARY, s);
  ASSERT_EQ(s.code, 0);
  EXPECT_TRUE(library.isLoaded());
  auto answer = reinterpret_cast<int (*)()>(library.getSymbol("qvtest_answer", s));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(library.getSymbol("qvtest_missing", s), nullptr);
  expectStatus(s, -52005, "quarks/library", 311);

  // An error in the status keeps the library open ...
  library.unload(s);
  EXPECT_TRUE(library.isLoaded());
  void* probe = dlopen(QV_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(probe, nullptr);
  dlclose(probe);
  // ... and a clean status closes it.
  tStatus clean;
  library.unload(clean);
  EXPECT_FALSE(library.isLoaded());
  EXPECT_EQ(dlopen(QV_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(TLibrary, BindsImmediately) {
  // The library loads with lazy binding, so only immediate binding refuses it.
  void* lazy = dlopen(QV_TEST_UNRESOLVED_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  if (lazy == nullptr) GTEST_SKIP() << "this system binds every load immediately: " << dlerror();
  dlclose(lazy);
  tLibrary library;
  tStatus s;
  library.load(QV_TEST_UNRESOLVED_LIBRARY, s);
  expectStatus(s, -52005, "quarks/library", 159);
  EXPECT_FALSE(library.isLoaded());
}

TEST(TLibrary, GlobalBindingServesTheWholeProcess) {
  tLibrary library;
  tStatus s;
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "qvtest_global"), nullptr);
  library.load(QV_TEST_GLOBAL_LIBRARY, s);
  ASSERT_EQ(s.code, 0);
  EXPECT_NE(dlsym(RTLD_DEFAULT, "qvtest_global"), nullptr);
}

TEST(TLibrary, StatusWithAnErrorDoesNothing) {
  tLibrary library;
  tStatus s;
  s.setCode(-1, "earlier", "e", 1);
  library.load(QV_TEST_LIBRARY, s);
  EXPECT_FALSE(library.isLoaded());
  EXPECT_EQ(library.getSymbol("qvtest_answer", s), nullptr);
  EXPECT_STREQ(s.component, "earlier");
}

TEST(TLibrary, LoadingAgainLeavesTheEarlierLoadOpen) {
  // A second load through the same object must not close the first one: a library
  // loaded with global binding may serve the symbols of the next.
  tLibrary library;
  tStatus s;
  library.load(QV_TEST_LIBRARY, s);
  library.load(QV_TEST_LIBRARY, s);
  ASSERT_EQ(s.code, 0);
  library.unload(s);
  EXPECT_FALSE(library.isLoaded());
  void* probe = dlopen(QV_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(probe, nullptr);
  // Drop the probe's reference and the one the first load left, so that later
  // tests find the library closed.
  dlclose(probe);
  dlclose(probe);
  EXPECT_EQ(dlopen(QV_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// ---------------------------------------------------------------------------
// Thread start

TEST(ThreadRecord, RunsTheBodyWithNormalPolicyAndTheName) {
  Observed observed;
  tThreadRecord record;
  tStatus s;
  record.start(&Observed::body, &observed, 0, "worker", s);
  ASSERT_EQ(s.code, 0);
  EXPECT_TRUE(record.isRunning());
  EXPECT_TRUE(record.isStarted());
  ASSERT_TRUE(observed.waitRan());
  record.join();
  EXPECT_FALSE(record.isRunning());
  EXPECT_EQ(observed.policy, SCHED_OTHER);
  EXPECT_EQ(observed.priority, 0);
  EXPECT_EQ(observed.comm, "worker");
}

TEST(ThreadRecord, LongNamesAreCutToFifteenBytes) {
  Observed observed;
  tThreadRecord record;
  tStatus s;
  record.start(&Observed::body, &observed, 0, "abcdefghijklmnopqrst", s);
  ASSERT_EQ(s.code, 0);
  record.join();
  EXPECT_EQ(observed.comm, "abcdefghijklmno");
}

TEST(ThreadRecord, RoundRobinAboveZeroOrRefusedWithoutPrivilege) {
  Observed observed;
  tThreadRecord record;
  tStatus s;
  record.start(&Observed::body, &observed, 10, "rr", s);
  if (s.code == 0) {
    record.join();
    EXPECT_EQ(observed.policy, SCHED_RR);
    EXPECT_EQ(observed.priority, 10);
  } else {
    // Without CAP_SYS_NICE (e.g. in a container) the creation is refused.
    expectStatus(s, -52008, "quarks/thread", 738);
    EXPECT_FALSE(record.isRunning());
    EXPECT_FALSE(record.isStarted());
    EXPECT_FALSE(observed.ran);
  }
}

TEST(ThreadRecord, SchedulingIsExplicitNotInheritedFromTheCreator) {
  // The creating thread runs under SCHED_BATCH (no privilege needed); a thread
  // that inherited its creator's scheduling would run under SCHED_BATCH too.
  Observed observed;
  tThreadRecord record;
  tStatus s;
  int creatorPolicy = -1;
  std::thread creator([&] {
    sched_param none{};
    if (pthread_setschedparam(pthread_self(), SCHED_BATCH, &none) != 0) return;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &creatorPolicy, &param);
    record.start(&Observed::body, &observed, 0, "explicit", s);
    record.join();
  });
  creator.join();
  if (creatorPolicy != SCHED_BATCH) GTEST_SKIP() << "this system refuses SCHED_BATCH";
  ASSERT_EQ(s.code, 0);
  EXPECT_TRUE(observed.ran);
  EXPECT_EQ(observed.policy, SCHED_OTHER);
  EXPECT_EQ(observed.priority, 0);
}

TEST(ThreadRecord, RefusedCreationFreesTheNameAndLeavesTheRecordReusable) {
  // Capabilities belong to a thread: the creating thread gives up CAP_SYS_NICE, so
  // the round-robin thread cannot be created (the attributes themselves are valid).
  // A name copy that was not freed shows up under the leak checker.
  Observed observed;
  tThreadRecord record;
  tStatus refused;
  tStatus again;
  bool dropped = false;
  bool flagsAfterRefusal = true;
  std::thread creator([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    if (syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    record.start(&Observed::body, &observed, 10, "refused-thread-name", refused);
    flagsAfterRefusal = record.isRunning() || record.isStarted();
    record.start(&Observed::body, &observed, 0, "accepted", again);
    record.join();
  });
  creator.join();
  if (!dropped) GTEST_SKIP() << "the test cannot change its thread's capabilities";
  expectStatus(refused, -52008, "quarks/thread", 738);
  EXPECT_FALSE(flagsAfterRefusal);
  EXPECT_EQ(again.code, 0);
  EXPECT_TRUE(observed.ran);
  EXPECT_EQ(observed.comm, "accepted");
}

TEST(ThreadRecord, InvalidPrioritiesFailAndLeaveTheRecordReusable) {
  for (int32_t priority : {-1, 100}) {
    Observed observed;
    tThreadRecord record;
    tStatus s;
    record.start(&Observed::body, &observed, priority, "bad", s);
    expectStatus(s, -52008, "quarks/thread", 738);
    EXPECT_FALSE(record.isRunning());
    EXPECT_FALSE(record.isStarted());
    record.join();  // nothing to join
    tStatus again;
    record.start(&Observed::body, &observed, 0, "good", again);
    ASSERT_EQ(again.code, 0);
    record.join();
    EXPECT_TRUE(observed.ran);
  }
}

TEST(ThreadRecord, MissingBodyIsRefused) {
  tThreadRecord record;
  tStatus s;
  record.start(nullptr, nullptr, 0, "none", s);
  expectStatus(s, -52005, "quarks/threadController", 57);
  EXPECT_FALSE(record.isStarted());
  tThreadController controller;
  tStatus c;
  controller.start(nullptr, c);
  expectStatus(c, -52005, "quarks/threadController", 57);
  EXPECT_FALSE(controller.isRunning());
}

TEST(ThreadRecord, StatusWithAnErrorStartsNothing) {
  Observed observed;
  tThreadRecord record;
  tStatus s;
  s.setCode(-5, "earlier", "e", 1);
  record.start(&Observed::body, &observed, 0, "x", s);
  EXPECT_FALSE(record.isStarted());
  EXPECT_EQ(s.code, -5);
  EXPECT_STREQ(s.component, "earlier");
}

TEST(ThreadRecord, EndedButNotJoinedStillCountsAsRunning) {
  Observed observed;
  tThreadRecord record;
  tStatus s;
  record.start(&Observed::body, &observed, 0, "first", s);
  ASSERT_EQ(s.code, 0);
  ASSERT_TRUE(observed.waitRan());
  tStatus second;
  record.start(&Observed::body, &observed, 0, "second", second);
  expectStatus(second, -52016, "quarks/threadController", 56);
  EXPECT_TRUE(record.isRunning());
  record.join();
  tStatus third;
  record.start(&Observed::body, &observed, 0, "third", third);
  EXPECT_EQ(third.code, 0);
  record.join();
  EXPECT_EQ(observed.comm, "third");
}

TEST(ThreadRecord, NullNameKeepsTheInheritedName) {
  Observed observed;
  tThreadRecord record;
  tStatus s;
  record.start(&Observed::body, &observed, 0, nullptr, s);
  ASSERT_EQ(s.code, 0);
  record.join();
  EXPECT_TRUE(observed.ran);
  EXPECT_FALSE(observed.comm.empty());
}

TEST(ThreadRecord, DestroyingAnUnjoinedRecordForgetsTheThread) {
  // Never destroyed: the forgotten thread may still touch it after the test has
  // returned, even while the process exits.
  static Observed& observed = *new Observed;
  observed.setRelease(false);
  {
    tThreadRecord record;
    tStatus s;
    record.start(&Observed::body, &observed, 0, "forgotten", s);
    ASSERT_EQ(s.code, 0);
    ASSERT_TRUE(observed.waitRan());
  }
  // The thread is detached and ends on its own once released.
  observed.setRelease(true);
}

// Without assertions (NDEBUG) the statement runs in this process and the
// controller's thread lives on, forgotten. It still uses its body and the
// controller's thread record, so neither is ever freed (not even at exit, where
// the thread may still be waiting): the controller is destroyed in place in
// storage that stays, and the body is released afterwards.
TEST(ThreadControllerDeathTest, DestroyingARunningControllerIsAnErrorInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static ObservedThread& body = *new ObservedThread;
  auto destroyRunning = [] {
    body.observed.setRelease(false);
    alignas(tThreadController) static unsigned char place[sizeof(tThreadController)];
    auto* controller = new (place) tThreadController;
    tStatus s;
    controller->start(&body, 0, "unjoined", s);
    if (s.code != 0) abort();  // also a death, but with another message
    controller->~tThreadController();
  };
  EXPECT_DEBUG_DEATH(destroyRunning(), "destroyed before its thread was joined");
  body.observed.setRelease(true);
}

TEST(ThreadController, StartsTheBodyAndJoins) {
  ObservedThread body;
  tThreadController controller;
  tStatus s;
  controller.start(&body, 0, "ctrl", s);
  ASSERT_EQ(s.code, 0);
  EXPECT_TRUE(controller.isRunning());
  ASSERT_TRUE(body.observed.waitRan());
  tStatus twice;
  controller.start(&body, twice);
  expectStatus(twice, -52016, "quarks/threadController", 56);
  controller.join();
  EXPECT_FALSE(controller.isRunning());
  EXPECT_EQ(body.observed.comm, "ctrl");
  // After the join the controller starts again.
  tStatus again;
  controller.start(&body, 0, "ctrl2", again);
  EXPECT_EQ(again.code, 0);
  EXPECT_TRUE(controller.isRunning());
  controller.join();
  EXPECT_EQ(body.observed.comm, "ctrl2");
}

TEST(ThreadController, ShortFormUsesTheComponentNameAndPriorityZero) {
  ObservedThread body;
  tThreadController controller;
  tStatus s;
  controller.start(&body, s);
  ASSERT_EQ(s.code, 0);
  controller.join();
  EXPECT_EQ(body.observed.comm, "qvtest");
  EXPECT_EQ(body.observed.policy, SCHED_OTHER);
  EXPECT_EQ(body.observed.priority, 0);
}

// ---------------------------------------------------------------------------
// unsignedToText

TEST(UnsignedToText, Table) {
  struct Case {
    uint64_t value;
    uint32_t base;
    const char* text;
  };
  for (Case c : {Case{255, 16, "0xFF"}, Case{255, 10, "255"}, Case{255, 2, "2#11111111"},
                 Case{255, 8, "8#377"}, Case{0, 10, "0"}, Case{0, 16, "0x0"}, Case{35, 36, "36#Z"},
                 Case{18446744073709551615ull, 10, "18446744073709551615"},
                 Case{18446744073709551615ull, 16, "0xFFFFFFFFFFFFFFFF"}, Case{5, 1, ""},
                 Case{5, 37, ""}}) {
    char out[80];
    memset(out, 'x', sizeof out);
    char* end = unsignedToText(out, c.value, c.base);
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(end, out + strlen(c.text));
    EXPECT_EQ(*end, '\0');
  }
}
