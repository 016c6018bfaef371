// The trsubproc server and the daemon's client API, both in this process, over
// the real abstract socket, with the engine stand-in behind the server.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include "gptp/plugin/kzmEngine.h"
#include "gptp/plugin/trGptp.h"
#include "gptp/plugin/trSubprocSocket.h"
#include "gptp/plugin/trSubprocessClient.h"
#include "gptp/plugin/tests/testSupport.h"

namespace {

using trgptptest::engineCalls;
using trgptptest::tStatus;

constexpr int kCounter = 7;

class RpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kzmsim_reset();
    kzmsim_setStatePath("");
    ASSERT_EQ(trgptpSubprocServer_start(slot(), kCounter), 0);
  }
  void TearDown() override {
    trsubprocClient_finalize(&client_);
    trgptpSubprocServer_stop(slot());
  }

  qvkzmtr_handle slot() { return trgptptest::uniqueSlots(); }
  std::string instId() { return trgptp::instIdText(slot()); }
  // ASSERT_EQ inside this helper only returns from connect() on failure, not from the test; the
  // test body then goes on with client_ still nullptr and fails on its own checks.
  void connect() { ASSERT_EQ(trsubprocClient_initialize(&client_, instId(), std::to_string(kCounter)), 0); }

  trsubprocClient_handle client_ = nullptr;
};

// One client call of each kind, by name.
struct tCall {
  const char* name;
  const char* engineFunction;
  void (*call)(trsubprocClient_handle, qverr::Status*);
};
// The ClientApi tests pair kCalls[i] with kLines[i] by index, so both arrays must list the same
// calls in the same order.
const tCall kCalls[] = {
    {"adjustTime", "qvkzm_adjustTime",
     [](trsubprocClient_handle h, qverr::Status* s) { trsubprocClient_adjustTime(h, 1000, 900, s); }},
    {"setTRQuality", "qvkzm_setTRQuality",
     [](trsubprocClient_handle h, qverr::Status* s) { trsubprocClient_setTRQuality(h, 1e-7, 2e-7, 0.5, "ok", s); }},
    {"updateMetaData", "qvkzm_updateMetaData",
     [](trsubprocClient_handle h, qverr::Status* s) { trsubprocClient_updateMetaData(h, "{\"a\":1}", s); }},
    {"getSelectedTRMetaData", "qvkzm_getSelectedTRMetaData",
     [](trsubprocClient_handle h, qverr::Status* s) {
       // The result is discarded: the tables that use kCalls check only the status.
       std::string out;
       trsubprocClient_getSelectedTRMetaData(h, out, s);
     }},
    {"isProtocolGatewayEnabled", "qvkzm_isProtocolGatewayEnabled",
     [](trsubprocClient_handle h, qverr::Status* s) {
       bool out = false;
       trsubprocClient_isProtocolGatewayEnabled(h, &out, s);
     }},
};

// The arguments are chosen to be distinguishable, so the checks below show that each reached the
// engine unchanged and under the right name.
TEST_F(RpcTest, CallsReachTheEngineWithTheirArguments) {
  connect();
  // One status serves all three calls. An error left by an earlier call makes later calls send
  // nothing (see StatusWithErrorOnEntrySendsNothing), so one check afterwards plus the count of
  // three covers all of them.
  tStatus status;
  trsubprocClient_adjustTime(client_, 1234567890123, 1234567000000, status.get());
  trsubprocClient_setTRQuality(client_, 1e-7, 2e-7, 0.25, "Synchronized", status.get());
  trsubprocClient_updateMetaData(client_, R"({"portState":"PTP_SLAVE"})", status.get());
  ASSERT_EQ(status.code(), 0) << status.json();

  // nullptr as the function selects every recorded call for this slot, in the order the engine
  // received them.
  auto calls = engineCalls(nullptr, slot());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["function"], "qvkzm_adjustTime");
  EXPECT_EQ(calls[0]["args"]["tr"], 1234567890123);
  EXPECT_EQ(calls[0]["args"]["tk"], 1234567000000);
  // The three doubles sent to setTRQuality are recorded as one JSON array.
  EXPECT_EQ(calls[1]["args"]["quality"], nlohmann::json({1e-7, 2e-7, 0.25}));
  EXPECT_EQ(calls[1]["args"]["reasonMsg"], "Synchronized");
  EXPECT_EQ(calls[2]["args"]["jsonProtocolData"], R"({"portState":"PTP_SLAVE"})");
  // Connection threads are made by the serving thread and carry its name.
  for (auto& call : calls) EXPECT_EQ(call["thread"], "tr_gptp");
}

TEST_F(RpcTest, SelectedMetadataAndGatewayComeBack) {
  connect();
  // A second slot, distinct from the fixture's own, whose metadata is written straight into the
  // engine rather than through the server.
  qvkzmtr_handle other = trgptptest::uniqueSlots() + 1;
  kzmsim_registerInstance(other, "IEEE 802.1AS-2011_2");
  tStatus engineStatus;
  qvkzm_updateMetaData(other, R"({"gmClockId":"x"})", engineStatus.get());

  tStatus status;
  // Starts non-empty, so the check below proves the call overwrote it with the empty text.
  std::string text = "stale";
  trsubprocClient_getSelectedTRMetaData(client_, text, status.get());
  EXPECT_EQ(text, "") << "no selection: the engine gives NULL, the daemon the empty text";

  // Selecting the other slot's name makes its metadata the answer, even though the client talks to
  // the fixture's slot.
  kzmsim_setSelected("IEEE 802.1AS-2011_2");
  trsubprocClient_getSelectedTRMetaData(client_, text, status.get());
  EXPECT_EQ(text, R"({"gmClockId":"x"})");

  for (bool enabled : {true, false}) {
    kzmsim_setProtocolGatewayEnabled(enabled);
    // Starts at the opposite value, so the check proves the call wrote the answer in both rounds.
    bool answer = !enabled;
    trsubprocClient_isProtocolGatewayEnabled(client_, &answer, status.get());
    EXPECT_EQ(answer, enabled);
  }
  // Checked once at the end: an error in any earlier call would still be there.
  EXPECT_EQ(status.code(), 0) << status.json();
}

TEST_F(RpcTest, EngineFailureArrivesWithItsCodeAndJson) {
  connect();
  for (const tCall& call : kCalls) {
    SCOPED_TRACE(call.name);
    // Both the negative code and the JSON text are injected; the client must carry each into the
    // status unchanged.
    kzmsim_setFailure(call.engineFunction, -50123, R"({"file":"engine.cpp","line":7})", 1);
    tStatus status;
    call.call(client_, status.get());
    EXPECT_EQ(status.code(), -50123);
    EXPECT_EQ(status.json(), R"({"file":"engine.cpp","line":7})");

    // Without JSON the exception carries an empty text: the status gets no details.
    kzmsim_setFailure(call.engineFunction, -50124, nullptr, 1);
    // A fresh status, because `status` now holds an error and would make the call send nothing.
    tStatus bare;
    call.call(client_, bare.get());
    EXPECT_EQ(bare.code(), -50124);
    EXPECT_EQ(bare.json(), "{}");
  }
}

TEST_F(RpcTest, EngineWarningArrivesAsSuccess) {
  connect();
  for (const tCall& call : kCalls) {
    SCOPED_TRACE(call.name);
    // A positive code from the engine is a warning: the client reports plain success with no JSON.
    kzmsim_setFailure(call.engineFunction, 42, R"({"warning":true})", 1);
    tStatus status;
    call.call(client_, status.get());
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(status.json(), "");
    // The call reached the engine, which answered it with the warning.
    EXPECT_EQ(kzmsim_callCount(call.engineFunction, slot()), 1u);
  }
}

TEST_F(RpcTest, StatusWithErrorOnEntrySendsNothing) {
  connect();
  for (const tCall& call : kCalls) {
    // A negative code on entry makes every call return at once. The count over all functions and
    // slots below proves that nothing was sent.
    tStatus status(-1);
    call.call(client_, status.get());
    EXPECT_EQ(status.code(), -1);
    EXPECT_EQ(status.json(), "");
  }
  EXPECT_EQ(kzmsim_callCount(nullptr, nullptr), 0u);
}

TEST_F(RpcTest, WarningOnEntryIsKeptAndTheCallMade) {
  connect();
  // A positive code on entry is a warning: it is left as it is, and the call still goes through.
  tStatus status(3);
  trsubprocClient_adjustTime(client_, 1, 2, status.get());
  EXPECT_EQ(status.code(), 3);
  EXPECT_EQ(kzmsim_callCount("qvkzm_adjustTime", slot()), 1u);
}

// Binds `name` (abstract) as a plain listening socket.
// The Unix-domain address of the socket name `name`, and its length.
sockaddr_un addressOf(const std::string& name, socklen_t* length) {
  // Zero-initialised, so the bytes of sun_path beyond the name are zero.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  return address;
}

// Takes `name` directly, without the server or the client, so a test can occupy a name or act as a
// fake server. Returns -1 if the name is already bound or listen fails; the backlog is one.
int bindName(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  sockaddr_un address = addressOf(name, &length);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// For each call, the line the client's error JSON must report: nullHandle for a null handle,
// noClient for a record that holds no client. Index-aligned with kCalls.
struct tFixedLines {
  const char* name;
  int nullHandle;
  int noClient;
};
const tFixedLines kLines[] = {{"adjustTime", 126, 139},
                              {"setTRQuality", 162, 172},
                              {"updateMetaData", 192, 201},
                              {"getSelectedTRMetaData", 220, 228},
                              {"isProtocolGatewayEnabled", 247, 255}};

// The error JSON must have exactly four members: constant, file, line and component. Their names,
// values and written order are all checked.
void expectConstantError(const tStatus& status, int code, const char* constant, int line) {
  EXPECT_EQ(status.code(), code);
  auto json = status.parsed();
  std::vector<std::string> keys;
  for (auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(json.size(), 4u);
  EXPECT_EQ(json["error_constant"], constant);
  // The client's source file as the build names it.
  const std::string file = json["file"];
  const std::string stem = "gptp/plugin/trSubprocessClient.cpp";
  // A suffix match, since the build may prefix the source path; for example
  // "/src/gptp/plugin/trSubprocessClient.cpp" passes.
  EXPECT_TRUE(file.size() >= stem.size() && file.compare(file.size() - stem.size(), stem.size(), stem) == 0) << file;
  EXPECT_EQ(json["line"], line);
  EXPECT_EQ(json["component"], "tr_gptp");
  // Member order as written.
  const std::string text = status.json();
  // Order is read from the text and not from the parsed object, because the parsed form need not
  // keep member order.
  EXPECT_LT(text.find("\"error_constant\""), text.find("\"file\""));
  EXPECT_LT(text.find("\"file\""), text.find("\"line\""));
  EXPECT_LT(text.find("\"line\""), text.find("\"component\""));
}

// No server is needed: a null handle is refused with -52010 before anything is sent.
TEST(ClientApi, NullHandleIsNotInitialized) {
  for (size_t i = 0; i < std::size(kCalls); ++i) {
    SCOPED_TRACE(kCalls[i].name);
    tStatus status;
    kCalls[i].call(nullptr, status.get());
    expectConstantError(status, -52010, "qvostraerr_resourceNotInitialized", kLines[i].nullHandle);
  }
}

TEST(ClientApi, RecordWithoutClientIsNotFound) {
  // A default-constructed record has no client, and every call reports -52006 with the constant
  // name.
  trsubprocClientRecord record;
  for (size_t i = 0; i < std::size(kCalls); ++i) {
    SCOPED_TRACE(kCalls[i].name);
    tStatus status;
    kCalls[i].call(&record, status.get());
    expectConstantError(status, -52006, "qvostraerr_resourceNotFound", kLines[i].noClient);
  }
}

TEST(ClientApi, InitializeWithoutServerFailsAndLeavesHandleNull) {
  // An offset of 2 gives a slot on which no server listens.
  qvkzmtr_handle slot = trgptptest::uniqueSlots() + 2;
  trsubprocClient_handle handle = nullptr;
  // Nothing listens on the name, so initialize returns -52024 and leaves the handle nullptr.
  EXPECT_EQ(trsubprocClient_initialize(&handle, trgptp::instIdText(slot), "0"), -52024);
  EXPECT_EQ(handle, nullptr);

  // Later, once the server listens, the same call succeeds.
  ASSERT_EQ(trgptpSubprocServer_start(slot, 0), 0);
  EXPECT_EQ(trsubprocClient_initialize(&handle, trgptp::instIdText(slot), "0"), 0);
  EXPECT_NE(handle, nullptr);
  trsubprocClient_finalize(&handle);
  EXPECT_EQ(handle, nullptr);
  // Finalize on a handle that is already nullptr does nothing.
  trsubprocClient_finalize(&handle);  // harmless
  trgptpSubprocServer_stop(slot);
}

TEST(ClientApi, FailedInitializeFinalizesWhatTheHandleHeld) {
  qvkzmtr_handle slot = trgptptest::uniqueSlots() + 6;
  ASSERT_EQ(trgptpSubprocServer_start(slot, 0), 0);
  trsubprocClient_handle handle = nullptr;
  ASSERT_EQ(trsubprocClient_initialize(&handle, trgptp::instIdText(slot), "0"), 0);
  ASSERT_NE(handle, nullptr);
  // No server on counter 1: the record the handle held is finalized (the leak
  // check of the address-sanitizer build sees it freed), the handle is NULL.
  EXPECT_EQ(trsubprocClient_initialize(&handle, trgptp::instIdText(slot), "1"), -52024);
  EXPECT_EQ(handle, nullptr);
  trgptpSubprocServer_stop(slot);
}

TEST(ClientApi, NameTooLongForAnAddressIsConnectionFailure) {
  trsubprocClient_handle handle = nullptr;
  // 200 bytes cannot fit in sockaddr_un's path, and initialize reports this as the same -52024 as
  // an unreachable server.
  EXPECT_EQ(trsubprocClient_initialize(&handle, std::string(200, 'a'), "0"), -52024);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(RpcTest, CallAfterServerStopFailsAtOnceAsConnectionFailure) {
  connect();
  // The server goes away while the client keeps its connection open. Every later call must fail
  // with -52024 and print a message naming the function and errno.
  trgptpSubprocServer_stop(slot());
  for (const tCall& call : kCalls) {
    SCOPED_TRACE(call.name);
    // Captured per call, so the search sees only this call's output.
    testing::internal::CaptureStdout();
    tStatus status;
    call.call(client_, status.get());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status.code(), -52024);
    EXPECT_EQ(status.parsed()["component"], "tr_gptp");
    EXPECT_NE(printed.find(std::string("trsubprocClient_") + call.name + "(): Exception caught! errno: "),
              std::string::npos)
        << printed;
  }
}

TEST_F(RpcTest, SecondStartForTheSlotIsRefusedAndTheFirstKeepsServing) {
  // The slot is already served, so a second start is refused with -52031 even with a different
  // counter; the first server still answers.
  EXPECT_EQ(trgptpSubprocServer_start(slot(), kCounter + 1), -52031);
  connect();
  tStatus status;
  trsubprocClient_adjustTime(client_, 1, 2, status.get());
  EXPECT_EQ(status.code(), 0);
}

TEST_F(RpcTest, StopWithoutServerDoesNothingAndStartAfterStopListensAgain) {
  // Stopping a slot that was never started, or stopping the same slot twice, does nothing; start
  // then works again.
  trgptpSubprocServer_stop(trgptptest::uniqueSlots() + 3);
  trgptpSubprocServer_stop(slot());
  trgptpSubprocServer_stop(slot());
  ASSERT_EQ(trgptpSubprocServer_start(slot(), kCounter), 0);
  connect();
  tStatus status;
  trsubprocClient_updateMetaData(client_, "{}", status.get());
  EXPECT_EQ(status.code(), 0);
}

TEST_F(RpcTest, StopRightAfterStartNeverHangs) {
  // Frees the fixture's slot, so the loop starts from a stopped server. Each round stops with
  // nothing between the calls; the last start leaves a server for TearDown.
  trgptpSubprocServer_stop(slot());
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(trgptpSubprocServer_start(slot(), kCounter), 0);
    trgptpSubprocServer_stop(slot());
  }
  ASSERT_EQ(trgptpSubprocServer_start(slot(), kCounter), 0);
}

TEST_F(RpcTest, StopWithAnIdleConnectionReturns) {
  connect();
  // The connected client sends nothing, and stop must still return. The restart gives TearDown a
  // server to stop.
  trgptpSubprocServer_stop(slot());
  ASSERT_EQ(trgptpSubprocServer_start(slot(), kCounter), 0);
}

// A connected Unix-domain socket to the server on `name`, or -1.
int connectTo(const std::string& name) {
  // A raw socket that skips the client API, so a test can write bytes of its own choosing.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  sockaddr_un address = addressOf(name, &length);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One adjustTime call as the client writes it on the wire.
std::string adjustTimeCall() {
  // Serialises the call into memory with the same binary protocol the client uses, with no socket
  // involved.
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(buffer);
  trsubproc::trsubprocClient(protocol).send_adjustTime(1, 2);
  return buffer->getBufferAsString();
}

// A peer that sends calls and never reads the replies: the server's connection
// thread ends up blocked writing a reply. stop must still return, and soon.
TEST_F(RpcTest, StopReturnsWhileAPeerFloodsCallsAndReadsNoReply) {
  int peer = connectTo(trgptp::trsubprocSocketName(instId(), std::to_string(kCounter)));
  ASSERT_GE(peer, 0);
  std::string calls;
  while (calls.size() < 65536) calls += adjustTimeCall();
  // Writes until nothing more goes in for a while: both directions are full and
  // the server is stuck in its reply.
  size_t sent = 0;
  for (;;) {
    pollfd writable{peer, POLLOUT, 0};
    // 300 ms without room to write is taken to mean both directions are full.
    if (poll(&writable, 1, 300) == 0) break;
    // MSG_DONTWAIT keeps the loop from blocking, and MSG_NOSIGNAL turns a closed server into an
    // error return instead of SIGPIPE.
    ssize_t n = send(peer, calls.data(), calls.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << std::strerror(errno);
    sent += static_cast<size_t>(n);
  }
  // Shows the server did serve calls before it got stuck on its replies.
  ASSERT_GT(kzmsim_callCount("qvkzm_adjustTime", slot()), 0u);

  std::atomic<bool> stopped{false};
  // Stop runs on its own thread so the test can bound the wait with a timeout instead of hanging.
  std::thread stopper([&] {
    trgptpSubprocServer_stop(slot());
    stopped.store(true);
  });
  bool inTime = trgptptest::waitUntil([&] { return stopped.load(); }, std::chrono::seconds(5));
  // Without a bounded stop only the peer's close would free the server.
  close(peer);
  stopper.join();
  EXPECT_TRUE(inTime) << "stop did not return within 5 s (" << sent << " bytes of calls sent)";
}

// This process's peak resident memory in bytes since the last resetPeakMemory().
long peakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is given in kB. atol skips the spaces after the prefix and stops at " kB", so "VmHWM:
    // 20480 kB" gives 20480 * 1024 = 20971520. The function returns -1 if no such line exists.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
  }
  return -1;
}

// On Linux, writing 5 to clear_refs resets the peak resident size to the current one.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Whether the server ends the connection on `fd` within `timeout` (what was
// sent is not answered).
bool endedByServer(int fd, std::chrono::milliseconds timeout) {
  pollfd readable{fd, POLLIN, 0};
  // A timeout, or an error from poll, counts as not ended.
  if (poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return false;
  char byte;
  // 0 is an orderly close and a negative value an error such as a reset. A received byte means the
  // server answered, which is not an end.
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Most significant byte first, as the binary protocol writes integers: 65537 gives 00 01 00 01.
std::string bigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The head of a strict call message of `method` (version, type, name, sequence id).
std::string callHead(const std::string& method) {
  // Fixed version-and-type word, name length, name, then sequence id 0.
  return bigEndian(0x80010001U) + bigEndian(static_cast<uint32_t>(method.size())) + method + bigEndian(0);
}

struct tHostileMessage {
  const char* what;
  std::string bytes;
};

// Messages that announce more than any legitimate one holds. Each ends its
// connection at once: nothing is allocated for the announced size, and nothing
// more is waited for.
const tHostileMessage kHostileMessages[] = {
    {"a 4-byte message: the length of a method name (lenient reading)", bigEndian(0x7fffffffU)},
    {"a metadata text of 2 GiB",
     callHead("updateMetaData") + std::string("\x0b\x00\x01", 3) + bigEndian(0x7fffffffU)},
    {"a metadata text just over 1 MiB", callHead("updateMetaData") + std::string("\x0b\x00\x01", 3) +
                                            bigEndian((1U << 20) + 1)},
    {"a list of 2^31 - 1 numbers in an unknown field",
     callHead("adjustTime") + std::string("\x0f\x00\x09\x08", 4) + bigEndian(0x7fffffffU)},
    {"a map of 65,537 entries in an unknown field",
     callHead("adjustTime") + std::string("\x0d\x00\x09\x08\x08", 5) + bigEndian(65537)},
};

// Each hostile message gets its own connection and a fresh memory peak. The fixture's client must
// still be served after each one.
TEST_F(RpcTest, OversizedAnnouncementEndsItsConnectionOnlyAndAllocatesNothing) {
  connect();
  const std::string name = trgptp::trsubprocSocketName(instId(), std::to_string(kCounter));
  for (const tHostileMessage& message : kHostileMessages) {
    SCOPED_TRACE(message.what);
    // Reset before reading, so `before` is the current resident size and not an older peak.
    resetPeakMemory();
    const long before = peakMemory();
    int peer = connectTo(name);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(send(peer, message.bytes.data(), message.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.bytes.size()));
    // The server must close within 5 s, without waiting for the announced bytes that never come.
    EXPECT_TRUE(endedByServer(peer, std::chrono::seconds(5)));
    close(peer);
    // 64 MiB is far below the 1 MiB-to-2 GiB sizes announced scaled by element size, so growth
    // under it shows nothing was reserved for them.
    EXPECT_LT(peakMemory() - before, 64L << 20) << "peak resident memory grew";

    // The server goes on serving the other connection.
    tStatus status;
    trsubprocClient_updateMetaData(client_, "{}", status.get());
    EXPECT_EQ(status.code(), 0) << status.json();
  }
}

// The largest messages within the limits still pass.
TEST_F(RpcTest, MessagesUpToTheLimitsPass) {
  connect();
  // Exactly 1 MiB passes, while the table above refuses 1 MiB + 1.
  const std::string text(1U << 20, 'x');
  tStatus status;
  trsubprocClient_updateMetaData(client_, text, status.get());
  EXPECT_EQ(status.code(), 0) << status.json();
  auto calls = engineCalls("qvkzm_updateMetaData", slot());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"]["jsonProtocolData"].get<std::string>().size(), text.size());

  // An unknown list field of 65,536 numbers is skipped and the call served.
  const std::string name = trgptp::trsubprocSocketName(instId(), std::to_string(kCounter));
  int peer = connectTo(name);
  ASSERT_GE(peer, 0);
  // A list header announcing 65,536 elements, a count that must still be accepted and skipped.
  std::string call = callHead("adjustTime") + std::string("\x0f\x00\x09\x08", 4) + bigEndian(65536);
  // Four zero bytes for each announced element.
  call += std::string(65536 * 4, '\0');
  call += std::string("\x00", 1);  // end of the arguments
  ASSERT_EQ(send(peer, call.data(), call.size(), MSG_NOSIGNAL), static_cast<ssize_t>(call.size()));
  pollfd readable{peer, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 5000), 1);
  char reply[64];
  // Any reply bytes show the call was answered; the reply is not parsed.
  EXPECT_GT(recv(peer, reply, sizeof reply, 0), 0);
  close(peer);
  // Only this raw call reached adjustTime; the updateMetaData above counts separately.
  EXPECT_EQ(kzmsim_callCount("qvkzm_adjustTime", slot()), 1u);
}

TEST(ServerStart, TakenNameIsAnErrorAndNothingIsRegistered) {
  qvkzmtr_handle slot = trgptptest::uniqueSlots() + 4;
  // Occupies the server's name before start, which then fails with -52024. After the name is
  // released, start succeeds, so the failed start registered nothing for the slot.
  int squatter = bindName(trgptp::trsubprocSocketName(slot, 3));
  ASSERT_GE(squatter, 0);
  EXPECT_EQ(trgptpSubprocServer_start(slot, 3), -52024);
  close(squatter);
  // Nothing was registered: the slot can start now.
  EXPECT_EQ(trgptpSubprocServer_start(slot, 3), 0);
  trgptpSubprocServer_stop(slot);
}

TEST_F(RpcTest, UnknownMethodIsAnsweredAndTheConnectionStaysUsable) {
  using apache::thrift::TApplicationException;
  using apache::thrift::protocol::TBinaryProtocol;
  using apache::thrift::protocol::TMessageType;
  // A plain socket and protocol, so the test can send a method the client API cannot produce.
  auto socket = std::make_shared<apache::thrift::transport::TSocket>(
      trgptp::trsubprocSocketName(instId(), std::to_string(kCounter)));
  auto protocol = std::make_shared<TBinaryProtocol>(socket);
  socket->open();

  // A call to an unknown method, with sequence id 0 and an empty argument struct.
  protocol->writeMessageBegin("bogus", apache::thrift::protocol::T_CALL, 0);
  protocol->writeStructBegin("bogus_args");
  protocol->writeFieldStop();
  protocol->writeStructEnd();
  protocol->writeMessageEnd();
  protocol->getTransport()->flush();

  std::string name;
  TMessageType type;
  int32_t seqid = -1;
  // The answer is an exception message carrying the same name and sequence id as the call.
  protocol->readMessageBegin(name, type, seqid);
  EXPECT_EQ(type, apache::thrift::protocol::T_EXCEPTION);
  EXPECT_EQ(name, "bogus");
  EXPECT_EQ(seqid, 0);
  TApplicationException error;
  error.read(protocol.get());
  protocol->readMessageEnd();
  EXPECT_EQ(error.getType(), TApplicationException::UNKNOWN_METHOD);
  EXPECT_STREQ(error.what(), "Invalid method name: 'bogus'");

  // Reuses the same connection, which must still serve a real call after the unknown one.
  trsubproc::trsubprocClient client(protocol);
  EXPECT_NO_THROW(client.adjustTime(5, 6));
  EXPECT_EQ(kzmsim_callCount("qvkzm_adjustTime", slot()), 1u);
}

TEST_F(RpcTest, HandlerFailureIsThriftQverrOnTheWire) {
  auto socket = std::make_shared<apache::thrift::transport::TSocket>(
      trgptp::trsubprocSocketName(instId(), std::to_string(kCounter)));
  auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(socket);
  socket->open();
  trsubproc::trsubprocClient client(protocol);
  // Code without JSON: the exception on the wire carries an empty json member.
  kzmsim_setFailure("qvkzm_setTRQuality", -52003, nullptr, 1);
  try {
    client.setTRQuality(1, 2, 3, "x");
    ADD_FAILURE() << "no exception";
  } catch (const trsubproc::thrift_qverr& err) {
    EXPECT_EQ(err.code, -52003);
    EXPECT_EQ(err.json, "");
    EXPECT_STREQ(err.what(), "TException - service has thrown: thrift_qverr(code=-52003, json=)");
  }
}

TEST_F(RpcTest, ClosedConnectionEndsOnlyItself) {
  connect();
  trsubprocClient_handle other = nullptr;
  // A second client connects and closes; the first must keep working, and a new connection must
  // work too.
  ASSERT_EQ(trsubprocClient_initialize(&other, instId(), std::to_string(kCounter)), 0);
  trsubprocClient_finalize(&other);
  tStatus status;
  trsubprocClient_adjustTime(client_, 1, 2, status.get());
  EXPECT_EQ(status.code(), 0);
  ASSERT_EQ(trsubprocClient_initialize(&other, instId(), std::to_string(kCounter)), 0);
  trsubprocClient_updateMetaData(other, "{}", status.get());
  EXPECT_EQ(status.code(), 0);
  trsubprocClient_finalize(&other);
}

TEST_F(RpcTest, ShortConnectionsEndCleanlyAndTheServerGoesOn) {
  // Connections that end at once: a connection's thread is often done with its
  // transport and protocol objects before the serving thread has let go of
  // them, so the serving thread frees them. The thread-sanitizer build checks
  // that this hand-over is ordered.
  for (int i = 0; i < 300; ++i) {
    // 300 connections closed straight after opening; the server must still accept and serve
    // afterwards.
    trsubprocClient_handle handle = nullptr;
    ASSERT_EQ(trsubprocClient_initialize(&handle, instId(), std::to_string(kCounter)), 0) << i;
    trsubprocClient_finalize(&handle);
  }
  connect();
  tStatus status;
  trsubprocClient_adjustTime(client_, 1, 2, status.get());
  EXPECT_EQ(status.code(), 0) << status.json();
  EXPECT_EQ(kzmsim_callCount("qvkzm_adjustTime", slot()), 1u);
}

TEST(ClientApi, AnswerThatIsNoResultIsUnexpectedFailure) {
  // A server that answers every call with an application exception (what the
  // service sends when a handler fails with anything but thrift_qverr).
  qvkzmtr_handle slot = trgptptest::uniqueSlots() + 5;
  // A fake server on counter 0 of a fresh slot, in place of the real one.
  int listener = bindName(trgptp::trsubprocSocketName(slot, 0));
  ASSERT_GE(listener, 0);
  std::thread server([listener] {
    // Accepts one connection only, which is all this test makes.
    int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    // Builds in memory an exception reply for adjustTime, with sequence id 0.
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol protocol(buffer);
    protocol.writeMessageBegin("adjustTime", apache::thrift::protocol::T_EXCEPTION, 0);
    apache::thrift::TApplicationException(apache::thrift::TApplicationException::UNKNOWN, "boom").write(&protocol);
    protocol.writeMessageEnd();
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    buffer->getBuffer(&bytes, &size);
    char request[256];
    // One read is taken as the whole request; the reply is sent only after something has arrived.
    if (read(connection, request, sizeof request) > 0) {
      ssize_t written = write(connection, bytes, size);
      (void)written;
    }
    char rest[16];
    // Reads until the client closes, so the connection stays open until finalize.
    while (read(connection, rest, sizeof rest) > 0) {
    }
    close(connection);
  });
  trsubprocClient_handle handle = nullptr;
  ASSERT_EQ(trsubprocClient_initialize(&handle, trgptp::instIdText(slot), "0"), 0);
  tStatus status;
  testing::internal::CaptureStdout();
  trsubprocClient_adjustTime(handle, 1, 2, status.get());
  std::string printed = testing::internal::GetCapturedStdout();
  // An application exception rather than thrift_qverr becomes -52003, with a printed message.
  EXPECT_EQ(status.code(), -52003);
  EXPECT_EQ(status.parsed()["component"], "tr_gptp");
  EXPECT_NE(printed.find("trsubprocClient_adjustTime(): Exception caught!"), std::string::npos) << printed;
  trsubprocClient_finalize(&handle);
  server.join();
  // The thread ends once the client closes; the listener is closed after it.
  close(listener);
}

TEST_F(RpcTest, PeerOfAnotherUserIsDropped) {
  // Changing the user needs root, so the test skips otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Child process: exit codes 10, 12 and 11 tell apart a failed user change, a failed connect
    // and a wrong call result.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    trsubprocClient_handle handle = nullptr;
    // The connect itself succeeds (the kernel accepts it into the backlog); the
    // server drops the peer when it takes the connection.
    if (trsubprocClient_initialize(&handle, instId(), std::to_string(kCounter)) != 0) _exit(12);
    qverr::Status status = qverr::Status::empty();
    trsubprocClient_adjustTime(handle, 1, 2, &status);
    // The call must see the dropped connection as -52024.
    _exit(status._code == -52024 ? 0 : 11);
  }
  int waitStatus = 0;
  ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(waitStatus));
  EXPECT_EQ(WEXITSTATUS(waitStatus), 0);
  // The dropped peer caused no engine call at all.
  EXPECT_EQ(kzmsim_callCount(nullptr, nullptr), 0u);

  // The server goes on serving its own user.
  connect();
  tStatus status;
  trsubprocClient_adjustTime(client_, 1, 2, status.get());
  EXPECT_EQ(status.code(), 0);
}

TEST_F(RpcTest, RecordsCallInParallel) {
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 100;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // Each of the four threads has its own handle; failures are counted atomically and checked
    // after the joins.
    threads.emplace_back([&] {
      trsubprocClient_handle handle = nullptr;
      if (trsubprocClient_initialize(&handle, instId(), std::to_string(kCounter)) != 0) {
        ++failures;
        return;
      }
      for (int i = 0; i < kCallsPerThread; ++i) {
        qverr::Status status = qverr::Status::empty();
        trsubprocClient_adjustTime(handle, i, i, &status);
        if (status._code != 0) ++failures;
        qverr::Status::clear(&status);
      }
      trsubprocClient_finalize(&handle);
    });
  }
  // One record shared by two threads: its lock serialises the calls.
  connect();
  // This thread and the main thread share client_, so their calls take turns on one connection.
  std::thread a([&] {
    for (int i = 0; i < kCallsPerThread; ++i) {
      qverr::Status status = qverr::Status::empty();
      trsubprocClient_setTRQuality(client_, 1, 1, 1, "a", &status);
      if (status._code != 0) ++failures;
      qverr::Status::clear(&status);
    }
  });
  for (int i = 0; i < kCallsPerThread; ++i) {
    qverr::Status status = qverr::Status::empty();
    trsubprocClient_updateMetaData(client_, "{}", &status);
    if (status._code != 0) ++failures;
    qverr::Status::clear(&status);
  }
  a.join();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Exact counts for each function show that no call was lost or doubled across the parallel
  // connections.
  EXPECT_EQ(kzmsim_callCount("qvkzm_adjustTime", slot()), static_cast<size_t>(kThreads * kCallsPerThread));
  EXPECT_EQ(kzmsim_callCount("qvkzm_setTRQuality", slot()), static_cast<size_t>(kCallsPerThread));
  EXPECT_EQ(kzmsim_callCount("qvkzm_updateMetaData", slot()), static_cast<size_t>(kCallsPerThread));
}

}  // namespace
