// Round trips of trsubprocClient_adjustTime and trsubprocClient_setTRQuality from
// a daemon process (this one) through the plug-in's server (in a child process
// that hosts the engine stand-in, as the manager does) to the engine, against a
// raw Unix-domain socket ping-pong of the same request and reply sizes between
// the same two processes.
//
// The two are measured in alternating short batches (RPC then raw, raw then RPC,
// ...), so that a change in the machine's load meets both alike; the figure to
// compare between runs is the median of the per-batch ratios, printed with the
// message sizes and the spread of the ratios. Both processes and all their
// threads run on one CPU: across CPUs a round trip costs mostly wake-up latency,
// which depends on what else the machine runs (the unpinned median went from 2.4
// on a quiet machine to 4.2 on a busy one), while on one CPU the ratio is one of
// work.
//
// Also printed: the server's resident memory and heap after 1,000 and after
// 20,000 short connections, and the heap in use on both sides before and after
// 20,000 calls on one connection.

#include <malloc.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// What the manager's process holds: resident memory, and the heap as the
// allocator counts it (all arenas): bytes in use, bytes held from the system
// (in arenas and in separately mapped blocks), and the free bytes kept in the
// arenas.
struct tMemory {
  long threads;
  size_t residentBytes;
  size_t heapInUse;
  size_t heapHeld;
  size_t heapFree;
};

// A number from this process's /proc status line that starts with `key`.
long statusValue(const char* key) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long value = 0;
  const size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, key, keyLength) == 0) {
      value = std::strtol(line + keyLength, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return value;
}

// The memory once the connections that have been closed have ended on the
// server's side (their threads gone; at most `threads` left), or after 5 s.
tMemory memoryWhenSettled(long threads) {
  for (int i = 0; i < 500 && statusValue("Threads:") > threads; ++i) usleep(10000);
  struct mallinfo2 heap = mallinfo2();
  return {statusValue("Threads:"), static_cast<size_t>(statusValue("VmRSS:")) * 1024, heap.uordblks + heap.hblkhd,
          heap.arena + heap.hblkhd, heap.fordblks};
}

// The child: the manager's side. Serves the plug-in's server for one slot, echoes
// the raw ping-pong, and answers memory questions on the control pipe ('m', or
// 't' after giving the free heap back to the system).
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
  // This thread, the serving thread, the echo thread and the thread of the
  // daemon's long-lived connection.
  constexpr long kSettledThreads = 4;
  char command;
  while (read(control, &command, 1) == 1) {
    if (command == 't') malloc_trim(0);
    tMemory memory = memoryWhenSettled(kSettledThreads);
    writeAll(answers, reinterpret_cast<const char*>(&memory), sizeof memory);
  }
  shutdown(raw, SHUT_RDWR);
  echo.join();
  trgptpSubprocServer_stop(&slot);
  _exit(0);
}

tChild child;
trsubprocClient_handle client = nullptr;

tMemory childMemory(char command = 'm') {
  tMemory memory{};
  writeAll(child.control, &command, 1);
  readAll(child.answers, reinterpret_cast<char*>(&memory), sizeof memory);
  return memory;
}

// One call of a kind through the client API.
void callAdjustTime(trsubprocClient_handle handle, int64_t i, qverr::Status* status) {
  trsubprocClient_adjustTime(handle, i, i, status);
}

void callSetTRQuality(trsubprocClient_handle handle, int64_t, qverr::Status* status) {
  static const std::string reason = kReason;
  trsubprocClient_setTRQuality(handle, 1e-7, 1e-7, 0.01, reason, status);
}

// Nanoseconds per round trip of `count` RPC calls.
double rpcBatch(void (*call)(trsubprocClient_handle, int64_t, qverr::Status*), int count, qverr::Status* status) {
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) call(client, i, status);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count() / count;
}

// Nanoseconds per round trip of `count` raw ping-pongs of the given sizes.
double rawBatch(tSizes sizes, int count) {
  uint64_t header[3] = {sizes.request, sizes.reply, static_cast<uint64_t>(count)};
  writeAll(child.raw, reinterpret_cast<const char*>(header), sizeof header);
  std::vector<char> request(sizes.request, 'r'), reply(sizes.reply);
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    writeAll(child.raw, request.data(), request.size());
    readAll(child.raw, reply.data(), reply.size());
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count() / count;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Round trips per batch; each iteration of the benchmark is one RPC batch and
// one raw batch, in alternating order.
constexpr int kBatchRounds = 200;

// Interleaved batches of one call kind; the counters are the medians over the
// batches (ns per round trip), the median ratio with the lowest and highest
// ratio, and the message sizes.
void interleaved(benchmark::State& state, void (*call)(trsubprocClient_handle, int64_t, qverr::Status*),
                 tSizes sizes) {
  qverr::Status status = qverr::Status::empty();
  std::vector<double> rpcNs, rawNs, ratios;
  bool rpcFirst = true;
  for (auto _ : state) {
    double rpc = 0, raw = 0;
    if (rpcFirst) {
      rpc = rpcBatch(call, kBatchRounds, &status);
      raw = rawBatch(sizes, kBatchRounds);
    } else {
      raw = rawBatch(sizes, kBatchRounds);
      rpc = rpcBatch(call, kBatchRounds, &status);
    }
    rpcFirst = !rpcFirst;
    rpcNs.push_back(rpc);
    rawNs.push_back(raw);
    ratios.push_back(rpc / raw);
  }
  if (status._code != 0) state.SkipWithError("a call failed");
  qverr::Status::clear(&status);
  state.counters["rpc_ns"] = median(rpcNs);
  state.counters["raw_ns"] = median(rawNs);
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["request_B"] = static_cast<double>(sizes.request);
  state.counters["reply_B"] = static_cast<double>(sizes.reply);
}

void BM_AdjustTime(benchmark::State& state) { interleaved(state, &callAdjustTime, adjustTimeSizes()); }
void BM_SetTRQuality(benchmark::State& state) { interleaved(state, &callSetTRQuality, setTRQualitySizes()); }

// `count` short connections: connect, one call, finalize; every other one closes
// without a call. The call is adjustTime, or updateMetaData with `text` when it
// is not empty. Returns false when one fails.
bool shortConnections(const std::string& instId, int count, const std::string& text = {}) {
  for (int i = 0; i < count; ++i) {
    trsubprocClient_handle handle = nullptr;
    if (trsubprocClient_initialize(&handle, instId, "0") != 0) return false;
    if (i % 2 == 0) {
      qverr::Status status = qverr::Status::empty();
      if (text.empty()) {
        trsubprocClient_adjustTime(handle, i, i, &status);
      } else {
        trsubprocClient_updateMetaData(handle, text, &status);
      }
      bool ok = status._code == 0;
      qverr::Status::clear(&status);
      if (!ok) return false;
    }
    trsubprocClient_finalize(&handle);
  }
  return true;
}

// `count` connections that each announce a text of `announced` bytes in an
// updateMetaData call, send a part of it and close.
bool announcingConnections(const std::string& instId, int count, uint32_t announced) {
  const std::string name = trgptp::trsubprocSocketName(instId, "0");
  std::string message = "\x80\x01\x00\x01";
  const auto putLength = [&message](uint32_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) message += static_cast<char>((n >> shift) & 0xff);
  };
  putLength(14);
  message += "updateMetaData";
  putLength(0);
  message += std::string("\x0b\x00\x01", 3);
  putLength(announced);
  message += std::string(4096, 'x');
  for (int i = 0; i < count; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      if (fd >= 0) close(fd);
      return false;
    }
    bool sent = writeAll(fd, message.data(), message.size());
    close(fd);
    if (!sent) return false;
  }
  return true;
}

void printMemory(const char* when, const tMemory& m) {
  std::printf("  %-34s threads %3ld  resident %5.1f MB  heap in use %8zu B  held %5.1f MB  free in heap %5.1f MB\n",
              when, m.threads, m.residentBytes / 1e6, m.heapInUse, m.heapHeld / 1e6, m.heapFree / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  // One CPU for both processes (the child and every thread inherit it).
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) std::fprintf(stderr, "cannot pin to one CPU\n");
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
  std::printf("daemon and server pinned to CPU %d\n", cpu);

  // The server's memory over many short connections: growth of the heap in use
  // would be ours; growth of what the heap holds with the heap in use flat is
  // the allocator's (free blocks it keeps in its arenas; connections that run at
  // the same time get arenas of their own, up to eight per core, and each keeps
  // some free memory).
  std::printf("server (manager's process) over short connections:\n");
  if (!shortConnections(line, 10)) std::fprintf(stderr, "short connections failed\n");
  printMemory("after 10 connections", childMemory());
  if (!shortConnections(line, 990)) std::fprintf(stderr, "short connections failed\n");
  printMemory("after 1,000 connections", childMemory());
  if (!shortConnections(line, 19000)) std::fprintf(stderr, "short connections failed\n");
  printMemory("after 20,000 connections", childMemory());
  printMemory("after 20,000, free heap trimmed", childMemory('t'));
  // Large texts: each connection's thread reads its text into the heap (into the
  // allocator's arena of that thread). The engine stand-in keeps the last one,
  // 512 kB more in use.
  if (!shortConnections(line, 2000, std::string(512 * 1024, 'x'))) std::fprintf(stderr, "large texts failed\n");
  printMemory("after 1,000 more with 512 kB texts", childMemory());
  printMemory("then free heap trimmed", childMemory('t'));
  // Announcements above the server's limit: refused before anything is allocated.
  // (They do not wait for the server: one more connection with a call makes sure
  // that all of them have been accepted before the memory is taken.)
  if (!announcingConnections(line, 1000, 16U << 20) || !shortConnections(line, 1))
    std::fprintf(stderr, "announcing connections failed\n");
  printMemory("after 1,000 more announcing 16 MB", childMemory());
  printMemory("then free heap trimmed", childMemory('t'));

  // Heap in use on both sides after a warm-up, and after 20,000 more calls.
  qverr::Status warm = qverr::Status::empty();
  for (int i = 0; i < 1000; ++i) callSetTRQuality(client, i, &warm);
  for (int i = 0; i < 1000; ++i) callAdjustTime(client, i, &warm);
  const size_t serverBefore = childMemory().heapInUse, daemonBefore = mallinfo2().uordblks;
  for (int i = 0; i < 10000; ++i) callSetTRQuality(client, i, &warm);
  for (int i = 0; i < 10000; ++i) callAdjustTime(client, i, &warm);
  const size_t serverAfter = childMemory().heapInUse, daemonAfter = mallinfo2().uordblks;
  if (warm._code != 0) std::fprintf(stderr, "calls failed: %d\n", warm._code);
  std::printf("heap in use before and after 20,000 calls: server %zu -> %zu bytes, daemon %zu -> %zu bytes\n",
              serverBefore, serverAfter, daemonBefore, daemonAfter);
  // Growth per call below one byte cannot come from an allocation kept per call.
  const bool grows = serverAfter > serverBefore + 20000 || daemonAfter > daemonBefore + 20000;
  std::printf("heap: %s\n\n", grows ? "GROWS with the number of calls" : "no growth with the number of calls");

  benchmark::Initialize(&argc, argv);
  // Wall-clock time: most of a round trip is spent waiting for the other
  // process, which CPU time of this thread does not see.
  benchmark::RegisterBenchmark("rpc-vs-raw/adjustTime", BM_AdjustTime)->Iterations(60)->UseRealTime();
  benchmark::RegisterBenchmark("rpc-vs-raw/setTRQuality", BM_SetTRQuality)->Iterations(60)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  trsubprocClient_finalize(&client);
  close(child.control);
  close(child.raw);
  waitpid(child.pid, nullptr, 0);
  qverr::Status::clear(&warm);
  return 0;
}
