// Round trips of trsubprocClient_adjustTime and trsubprocClient_setTRQuality from
// a daemon process (this one) through the plug-in's server (in a child process
// that hosts the engine stand-in, as the manager does) to the engine, beside a raw
// Unix-domain socket ping-pong of the same request and reply sizes between the
// same two processes. Prints both, their ratio, and the heap in use on both sides
// before and after the calls.

#include <malloc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "gptp/plugin/trGptp.h"
#include "gptp/plugin/trSubprocSocket.h"
#include "gptp/plugin/trsubproc.h"
#include "sim/kzm/kzmsim_control.h"

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

constexpr char kReason[] = "Synchronized to grandmaster";

struct tSizes {
  size_t request;
  size_t reply;
};

// The bytes of one call and its reply on the wire.
tSizes adjustTimeSizes() {
  auto buffer = std::make_shared<TMemoryBuffer>();
  auto protocol = std::make_shared<TBinaryProtocol>(buffer);
  trsubproc::trsubprocClient(protocol).send_adjustTime(1797260256003324271, 1797260256003299271);
  size_t request = buffer->available_read();
  buffer->resetBuffer();
  protocol->writeMessageBegin("adjustTime", apache::thrift::protocol::T_REPLY, 0);
  trsubproc::trsubproc_adjustTime_result().write(protocol.get());
  protocol->writeMessageEnd();
  return {request, buffer->available_read()};
}

tSizes setTRQualitySizes() {
  auto buffer = std::make_shared<TMemoryBuffer>();
  auto protocol = std::make_shared<TBinaryProtocol>(buffer);
  trsubproc::trsubprocClient(protocol).send_setTRQuality(1e-7, 1e-7, 0.01, kReason);
  size_t request = buffer->available_read();
  buffer->resetBuffer();
  protocol->writeMessageBegin("setTRQuality", apache::thrift::protocol::T_REPLY, 0);
  trsubproc::trsubproc_setTRQuality_result().write(protocol.get());
  protocol->writeMessageEnd();
  return {request, buffer->available_read()};
}

bool readAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, data, size);
    if (n <= 0) return false;
    data += n, size -= static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n, size -= static_cast<size_t>(n);
  }
  return true;
}

// The child: the manager's side. Serves the plug-in's server for one slot, echoes
// the raw ping-pong, and answers heap questions on the control pipe.
struct tChild {
  pid_t pid = -1;
  int control = -1;  // commands to the child: 'h' heap report, EOF ends it
  int answers = -1;
  int raw = -1;  // the raw ping-pong socket
  std::string instId;
  std::string counter;
};

[[noreturn]] void runChild(int control, int answers, int raw) {
  kzmsim_setStatePath("");
  kzmsim_setRecording(false);
  static trInstance* slot = nullptr;
  if (trgptpSubprocServer_start(&slot, 0) != 0) _exit(1);
  std::string id = trgptp::instIdText(&slot);
  std::string hello = id + "\n";
  writeAll(answers, hello.data(), hello.size());

  // Raw echo: a header {request size, reply size, round trips}, then that many
  // requests in and replies out.
  std::thread echo([raw] {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      uint64_t header[3];
      if (!readAll(raw, reinterpret_cast<char*>(header), sizeof header)) return;
      for (uint64_t i = 0; i < header[2]; ++i) {
        if (!readAll(raw, buffer.data(), header[0]) || !writeAll(raw, buffer.data(), header[1])) return;
      }
    }
  });
  char command;
  while (read(control, &command, 1) == 1) {
    size_t inUse = mallinfo2().uordblks;
    writeAll(answers, reinterpret_cast<const char*>(&inUse), sizeof inUse);
  }
  shutdown(raw, SHUT_RDWR);
  echo.join();
  trgptpSubprocServer_stop(&slot);
  _exit(0);
}

tChild child;
trsubprocClient_handle client = nullptr;
std::map<std::string, double> nanosPerCall;

size_t childHeap() {
  char command = 'h';
  size_t inUse = 0;
  writeAll(child.control, &command, 1);
  readAll(child.answers, reinterpret_cast<char*>(&inUse), sizeof inUse);
  return inUse;
}

void record(benchmark::State& state, const std::string& name, std::chrono::steady_clock::time_point began) {
  auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
  nanosPerCall[name] = elapsed / static_cast<double>(state.iterations());
}

void BM_RpcAdjustTime(benchmark::State& state) {
  qverr::Status status = qverr::Status::empty();
  int64_t i = 0;
  auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    trsubprocClient_adjustTime(client, i, i, &status);
    ++i;
  }
  record(state, "adjustTime", began);
  if (status._code != 0) state.SkipWithError("adjustTime failed");
  qverr::Status::clear(&status);
}

void BM_RpcSetTRQuality(benchmark::State& state) {
  qverr::Status status = qverr::Status::empty();
  const std::string reason = kReason;
  auto began = std::chrono::steady_clock::now();
  for (auto _ : state) trsubprocClient_setTRQuality(client, 1e-7, 1e-7, 0.01, reason, &status);
  record(state, "setTRQuality", began);
  if (status._code != 0) state.SkipWithError("setTRQuality failed");
  qverr::Status::clear(&status);
}

void rawPingPong(benchmark::State& state, const std::string& name, tSizes sizes) {
  uint64_t header[3] = {sizes.request, sizes.reply, static_cast<uint64_t>(state.max_iterations)};
  writeAll(child.raw, reinterpret_cast<const char*>(header), sizeof header);
  std::vector<char> request(sizes.request, 'r'), reply(sizes.reply);
  auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    writeAll(child.raw, request.data(), request.size());
    readAll(child.raw, reply.data(), reply.size());
  }
  record(state, name, began);
}

void BM_RawPingPongAdjustTimeSize(benchmark::State& state) { rawPingPong(state, "raw adjustTime", adjustTimeSizes()); }
void BM_RawPingPongSetTRQualitySize(benchmark::State& state) {
  rawPingPong(state, "raw setTRQuality", setTRQualitySizes());
}

}  // namespace

int main(int argc, char** argv) {
  int control[2], answers[2], raw[2];
  if (pipe(control) != 0 || pipe(answers) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, raw) != 0) return 1;
  child.pid = fork();
  if (child.pid < 0) return 1;
  if (child.pid == 0) {
    close(control[1]), close(answers[0]), close(raw[0]);
    runChild(control[0], answers[1], raw[1]);
  }
  close(control[0]), close(answers[1]), close(raw[1]);
  child.control = control[1], child.answers = answers[0], child.raw = raw[0];
  char line[64] = {};
  for (size_t n = 0; n + 1 < sizeof line; ++n) {
    if (read(child.answers, &line[n], 1) != 1 || line[n] == '\n') {
      line[n] = '\0';
      break;
    }
  }
  if (trsubprocClient_initialize(&client, line, "0") != 0) {
    std::fprintf(stderr, "cannot connect to the plug-in's server\n");
    return 1;
  }

  const tSizes adjust = adjustTimeSizes(), quality = setTRQualitySizes();
  std::printf("message sizes: adjustTime %zu/%zu bytes, setTRQuality %zu/%zu bytes (request/reply)\n",
              adjust.request, adjust.reply, quality.request, quality.reply);

  // Heap in use on both sides after a warm-up, and after 20,000 more calls.
  qverr::Status warm = qverr::Status::empty();
  for (int i = 0; i < 1000; ++i) trsubprocClient_setTRQuality(client, 1, 1, 1, kReason, &warm);
  for (int i = 0; i < 1000; ++i) trsubprocClient_adjustTime(client, i, i, &warm);
  const size_t serverBefore = childHeap(), daemonBefore = mallinfo2().uordblks;
  for (int i = 0; i < 10000; ++i) trsubprocClient_setTRQuality(client, 1, 1, 1, kReason, &warm);
  for (int i = 0; i < 10000; ++i) trsubprocClient_adjustTime(client, i, i, &warm);
  const size_t serverAfter = childHeap(), daemonAfter = mallinfo2().uordblks;
  if (warm._code != 0) std::fprintf(stderr, "calls failed: %d\n", warm._code);

  benchmark::Initialize(&argc, argv);
  // Wall-clock time: most of a round trip is spent waiting for the other
  // process, which CPU time of this thread does not see.
  benchmark::RegisterBenchmark("rpc/adjustTime", BM_RpcAdjustTime)->UseRealTime();
  benchmark::RegisterBenchmark("raw/adjustTime-size", BM_RawPingPongAdjustTimeSize)->UseRealTime();
  benchmark::RegisterBenchmark("rpc/setTRQuality", BM_RpcSetTRQuality)->UseRealTime();
  benchmark::RegisterBenchmark("raw/setTRQuality-size", BM_RawPingPongSetTRQualitySize)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nround trip, ns per call (mean over the last run of each):\n");
  for (const char* call : {"adjustTime", "setTRQuality"}) {
    double rpc = nanosPerCall[call], rawNs = nanosPerCall[std::string("raw ") + call];
    std::printf("  %-13s rpc %8.0f  raw ping-pong %8.0f  ratio %.2f\n", call, rpc, rawNs,
                rawNs > 0 ? rpc / rawNs : 0.0);
  }
  std::printf("heap in use before and after 20,000 calls: server %zu -> %zu bytes, daemon %zu -> %zu bytes\n",
              serverBefore, serverAfter, daemonBefore, daemonAfter);
  // Growth per call below one byte cannot come from an allocation kept per call.
  const bool grows = serverAfter > serverBefore + 20000 || daemonAfter > daemonBefore + 20000;
  std::printf("heap: %s\n", grows ? "GROWS with the number of calls" : "no growth with the number of calls");

  trsubprocClient_finalize(&client);
  close(child.control);
  close(child.raw);
  waitpid(child.pid, nullptr, 0);
  qverr::Status::clear(&warm);
  return 0;
}
