// The instance's RPC server: the threaded trsubproc server on the instance's
// socket, its serving thread, the process-wide registries of servers and
// threads, and the handler that forwards each call to the manager's engine.

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "gptp/plugin/kzmEngine.h"
#include "gptp/plugin/trGptp.h"
#include "gptp/plugin/trSubprocServer.h"
#include "gptp/plugin/trSubprocSocket.h"
#include "gptp/plugin/trsubproc.h"
#include "support/core/platform.h"

namespace {

using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolFactory;
using apache::thrift::server::TServerEventHandler;
using apache::thrift::server::TThreadedServer;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportFactory;
using QV_LIB_NAMESPACE::nQVOSTRA000::tThreadRecord;

constexpr int32_t kOutOfMemory = -52000;
constexpr int32_t kThreadStartFailed = -52008;
constexpr int32_t kConnectionFailed = -52024;
constexpr int32_t kAlreadyExists = -52031;

// One engine call's status: empty with the default callback, released on every
// way out.
class tCallStatus {
 public:
  tCallStatus() noexcept : _status(qverr::Status::empty()) {}
  ~tCallStatus() { qverr::Status::clear(&_status); }
  tCallStatus(const tCallStatus&) = delete;
  tCallStatus& operator=(const tCallStatus&) = delete;

  qverr::Status* get() noexcept { return &_status; }

  // A failure of the manager becomes the service's exception; a warning is
  // dropped, so the daemon sees success.
  void throwIfError() const {
    if (_status._code >= 0) return;
    trsubproc::thrift_qverr err;
    err.__set_code(_status._code);
    err.__set_json(_status._json != nullptr ? std::string(_status._json) : std::string());
    throw err;
  }

 private:
  qverr::Status _status;
};

// The allocator handed to the engine for texts it returns.
void* reallocText(void* old, size_t size) { return std::realloc(old, size); }

// Forwards the daemon's calls for one instance to the engine.
class trsubprocServerHandler : public trsubproc::trsubprocIf {
 public:
  explicit trsubprocServerHandler(qvkzmtr_handle slot) noexcept : _slot(slot) {}

  void adjustTime(const int64_t tr, const int64_t tk) override {
    tCallStatus status;
    qvkzm_adjustTime(_slot, tr, tk, status.get());
    status.throwIfError();
  }

  void setTRQuality(const double trInstanceAccuracySec, const double trSourceAccuracySec,
                    const double trSourceStabilityPPM, const std::string& reasonMsg) override {
    const double quality[3] = {trInstanceAccuracySec, trSourceAccuracySec, trSourceStabilityPPM};
    tCallStatus status;
    qvkzm_setTRQuality(_slot, quality, reasonMsg.c_str(), status.get());
    status.throwIfError();
  }

  void updateMetaData(const std::string& jsonProtocolData) override {
    tCallStatus status;
    qvkzm_updateMetaData(_slot, jsonProtocolData.c_str(), status.get());
    status.throwIfError();
  }

  void getSelectedTRMetaData(std::string& result) override {
    tCallStatus status;
    char* text = nullptr;
    qvkzm_getSelectedTRMetaData(_slot, &reallocText, &text, status.get());
    // The text is ours whatever the outcome; copy it before anything can throw
    // past the free.
    struct tFree {
      char*& text;
      ~tFree() { std::free(text); }
    } freeText{text};
    result.assign(text != nullptr ? text : "");
    status.throwIfError();
  }

  bool isProtocolGatewayEnabled() override {
    tCallStatus status;
    bool enabled = qvkzm_isProtocolGatewayEnabled(_slot, status.get());
    status.throwIfError();
    return enabled;
  }

 private:
  qvkzmtr_handle _slot;
};

// The hand-over of a connection's objects from the thread that last used them
// to the thread that destroys them.
//
// The serving thread makes a connection's buffered transport and binary
// protocol, hands them to the connection's thread and keeps references of its
// own until it next waits in accept; whichever thread lets go last destroys
// them, which is often the serving thread when a client connects and leaves at
// once. The Thrift library orders the two threads by the atomic reference counts
// of its shared pointers, but it is not built with the thread sanitizer, so that
// order is invisible to the sanitizer, while the code of these objects
// (templates and inline members) is compiled into this library and checked:
// without more, the destruction would count as racing with the connection's
// last reads (on the protocol's vptr, and the freeing of the protocol and the
// transport).
//
// So the order is also made explicit with a lock that both sides pass: the
// connection's thread once it is done with its objects (the server event
// handler's deleteContext, which the library calls on that thread after the
// last call was served and before it drops its references), and every
// destruction of such an object before it begins.
class tConnectionHandOver {
 public:
  void pass() { std::lock_guard<std::mutex> guard(_lock); }

 private:
  std::mutex _lock;
};

// Owns `object` in a shared pointer whose deletion passes `handOver` first.
template <class tObject>
std::shared_ptr<tObject> handedOver(tObject* object, const std::shared_ptr<tConnectionHandOver>& handOver) {
  return std::shared_ptr<tObject>(object, [handOver](tObject* done) {
    handOver->pass();
    delete done;
  });
}

// Buffered transports over the accepted sockets.
class tBufferedTransportFactory : public TTransportFactory {
 public:
  explicit tBufferedTransportFactory(std::shared_ptr<tConnectionHandOver> handOver)
      : _handOver(std::move(handOver)) {}

  std::shared_ptr<TTransport> getTransport(std::shared_ptr<TTransport> socket) override {
    return handedOver<TTransport>(new TBufferedTransport(std::move(socket)), _handOver);
  }

 private:
  std::shared_ptr<tConnectionHandOver> _handOver;
};

// The largest text and the most elements of a container that the server reads
// from a peer, far above any message of the daemon (its texts are short JSON
// objects, and the service has no container). A length or count above them ends
// the connection before anything is allocated for it: without them a peer's
// 4-byte length made the server allocate and zero up to 2 GiB.
constexpr int32_t kStringLimit = 1 << 20;
constexpr int32_t kContainerLimit = 65536;

// Binary protocols (strict writing, lenient reading, the limits above). The
// limits apply to reading only: valid messages are unchanged on the wire.
class tBinaryProtocolFactory : public TProtocolFactory {
 public:
  explicit tBinaryProtocolFactory(std::shared_ptr<tConnectionHandOver> handOver)
      : _handOver(std::move(handOver)) {}

  std::shared_ptr<TProtocol> getProtocol(std::shared_ptr<TTransport> transport) override {
    return handedOver<TProtocol>(new TBinaryProtocol(std::move(transport), kStringLimit, kContainerLimit,
                                                     /*strict_read=*/false, /*strict_write=*/true),
                                 _handOver);
  }

 private:
  std::shared_ptr<tConnectionHandOver> _handOver;
};

// Passes the hand-over on the connection's thread when its connection ends.
class tConnectionEnd : public TServerEventHandler {
 public:
  explicit tConnectionEnd(std::shared_ptr<tConnectionHandOver> handOver) : _handOver(std::move(handOver)) {}

  void deleteContext(void*, std::shared_ptr<TProtocol>, std::shared_ptr<TProtocol>) override { _handOver->pass(); }

 private:
  std::shared_ptr<tConnectionHandOver> _handOver;
};

}  // namespace

trgptp::tConnectionPipeline trgptp::trsubprocConnectionPipeline(qvkzmtr_handle slot) {
  auto handOver = std::make_shared<tConnectionHandOver>();
  return {std::make_shared<trsubproc::trsubprocProcessor>(std::make_shared<trsubprocServerHandler>(slot)),
          std::make_shared<tBufferedTransportFactory>(handOver), std::make_shared<tBinaryProtocolFactory>(handOver),
          std::make_shared<tConnectionEnd>(handOver)};
}

namespace {

// Registries, keyed by slot; an entry in one always has its twin in the other.
// Only the manager's thread that creates and destroys instances touches them.
std::map<qvkzmtr_handle, std::shared_ptr<TThreadedServer>> serverRegistry;
std::map<qvkzmtr_handle, tThreadRecord*> serverThreadRegistry;

// The serving thread: accepts and serves until the server is stopped. Nothing
// thrown by the library may leave the thread.
void serveThread(void* server) {
  try {
    static_cast<TThreadedServer*>(server)->serve();
  } catch (...) {
  }
}

// Stops a server whose thread may or may not have started, and waits for it.
void stopAndJoin(TThreadedServer& server, tThreadRecord& thread) {
  try {
    server.stop();
  } catch (...) {
  }
  thread.join();
}

}  // namespace

extern "C" int32_t trgptpSubprocServer_start(qvkzmtr_handle slot, int rpcServerInst) {
  try {
    if (serverRegistry.count(slot) != 0) return kAlreadyExists;

    trgptp::tConnectionPipeline pipeline = trgptp::trsubprocConnectionPipeline(slot);
    auto socket = std::make_shared<trgptp::tPeerCheckedServerSocket>(
        trgptp::trsubprocSocketName(static_cast<const void*>(slot), rpcServerInst));
    // Joinable connection threads, so that serve() returns only after all of them
    // have ended.
    auto threadFactory = std::make_shared<ThreadFactory>(false);
    auto server = std::make_shared<TThreadedServer>(pipeline.processor, socket, pipeline.transports,
                                                    pipeline.protocols, threadFactory);
    server->setServerEventHandler(pipeline.events);
    auto thread = std::make_unique<tThreadRecord>();

    // Room in both registries first, so that nothing can fail once the thread runs.
    auto serverEntry = serverRegistry.emplace(slot, nullptr).first;
    try {
      serverThreadRegistry.emplace(slot, nullptr);
    } catch (...) {
      serverRegistry.erase(serverEntry);
      throw;
    }
    auto forget = [&] {
      serverRegistry.erase(slot);
      serverThreadRegistry.erase(slot);
    };

    // Bind and listen here, so that the caller learns of a taken name, and a stop
    // right after this start finds a socket it can interrupt.
    try {
      socket->listen();
    } catch (const std::bad_alloc&) {
      forget();
      return kOutOfMemory;
    } catch (...) {
      forget();
      return kConnectionFailed;
    }

    nQVOSTRAS100::tStatus threadStatus;
    thread->start(&serveThread, server.get(), 0, "tr_gptp", threadStatus);
    if (threadStatus.code < 0) {
      stopAndJoin(*server, *thread);
      socket->close();
      forget();
      return kThreadStartFailed;
    }

    serverEntry->second = std::move(server);
    serverThreadRegistry[slot] = thread.release();
    return 0;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kConnectionFailed;
  }
}

extern "C" void trgptpSubprocServer_stop(qvkzmtr_handle slot) {
  auto serverEntry = serverRegistry.find(slot);
  if (serverEntry == serverRegistry.end()) return;
  auto threadEntry = serverThreadRegistry.find(slot);
  stopAndJoin(*serverEntry->second, *threadEntry->second);
  delete threadEntry->second;
  serverThreadRegistry.erase(threadEntry);
  serverRegistry.erase(serverEntry);
}
