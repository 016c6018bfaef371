// The daemon's client API: thin, lock-protected wrappers over the generated
// trsubproc client that turn every outcome into a qverr::Status.

#include "gptp/plugin/trSubprocessClient.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransportException.h>

#include "gptp/plugin/trGptp.h"
#include "gptp/plugin/trSubprocSocket.h"

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

// These codes are negative, and a negative code in a qverr::Status means an error; the entry
// points below either return one of them or record it in the caller's status.
constexpr int32_t kOutOfMemory = -52000;
constexpr int32_t kUnexpected = -52003;
constexpr int32_t kInvalidArgument = -52005;
constexpr int32_t kNotFound = -52006;
constexpr int32_t kNotInitialized = -52010;
constexpr int32_t kConnectionFailed = -52024;

// The fixed source lines recorded with -52010 (NULL handle) and -52006 (record
// without client), per call.
struct tCallLines {
  int32_t nullHandle;
  int32_t noClient;
};
constexpr tCallLines kAdjustTimeLines{126, 139};
constexpr tCallLines kSetTRQualityLines{162, 172};
constexpr tCallLines kUpdateMetaDataLines{192, 201};
constexpr tCallLines kGetSelectedTRMetaDataLines{220, 228};
constexpr tCallLines kIsProtocolGatewayEnabledLines{247, 255};

// -52010 / -52006 with {"error_constant", "file", "line", "component"}.
void setConstantError(qverr::Status* status, int32_t code, const char* constant, int32_t line) {
  // When setCode reports false, no details are written at all.
  if (!qverr::Status::setCode(status, code)) return;
  qverr::GrowJsonFunctor grow{&qverr::growJson, status};
  // Only two bytes are reserved at first; each append grows the text through `grow` when it needs
  // more room.
  char* at = qverr::Status::reserveJson(status, 2);
  at = qverr::appendStringMember(at, "error_constant", constant, grow);
  at = qverr::appendStringMember(at, "file", __FILE__, grow);
  at = qverr::appendIntMember(at, "line", line, grow);
  qverr::appendStringMember(at, "component", QV_COMPONENT_NAME, grow);
}

// Runs one RPC through `handle` under its lock and maps every outcome into
// `status`. `rpc` takes the generated client.
template <class tRpc>
void callServer(const char* exportName, const tCallLines& lines, trsubprocClient_handle handle,
                qverr::Status* status, tRpc&& rpc) {
  // A NULL status or one that already holds an error makes every wrapper do nothing, so a chain of
  // calls stops at its first failure.
  if (status == nullptr || status->_code < 0) return;
  if (handle == nullptr) {
    setConstantError(status, kNotInitialized, "qvostraerr_resourceNotInitialized", lines.nullHandle);
    return;
  }
  try {
    // The lock is taken inside the try, so a failure to lock is mapped like any other exception.
    // It also keeps a whole request and its reply together on this record's single connection.
    std::lock_guard<std::mutex> guard(handle->lock);
    if (!handle->client) {
      setConstantError(status, kNotFound, "qvostraerr_resourceNotFound", lines.noClient);
      return;
    }
    rpc(*handle->client);
  } catch (const trsubproc::thrift_qverr& err) {
    // The manager's own failure, code and details unchanged.
    if (qverr::Status::setCode(status, err.code)) qverr::Status::setJson(status, err.json.c_str());
  } catch (...) {
    // errno is read first, because printf, strerror and fflush below may change it.
    int error = errno;
    std::printf("%s(): Exception caught! errno: %d \"%s\"\n", exportName, error, std::strerror(error));
    std::fflush(stdout);
    int32_t code = kUnexpected;
    // Rethrowing the current exception lets the nested catches sort it by type: a transport
    // exception becomes -52024, and anything else stays -52003.
    try {
      throw;
    } catch (const TTransportException&) {
      // The connection is broken, closed or was refused.
      code = kConnectionFailed;
    } catch (...) {
    }
    qverr::setError(status, code, __FILE__, __LINE__, QV_COMPONENT_NAME);
  }
}

}  // namespace

extern "C" int32_t trsubprocClient_initialize(trsubprocClient_handle* out, const std::string& instID,
                                              const std::string& rpcServerInst) {
  // A NULL `out` only returns -52005; nothing is built or changed.
  if (out == nullptr) return kInvalidArgument;
  trsubprocClient_handle record = nullptr;
  int32_t code = 0;
  // Any failure while building the socket, protocol, client or record counts as out of memory.
  // `record` stays NULL unless the record itself was allocated.
  try {
    auto socket = std::make_shared<TSocket>(trgptp::trsubprocSocketName(instID, rpcServerInst));
    auto protocol = std::make_shared<TBinaryProtocol>(socket);
    auto client = std::make_shared<trsubproc::trsubprocClient>(protocol);
    record = new trsubprocClientRecord;
    record->client = std::move(client);
    record->socket = std::move(socket);
  } catch (...) {
    code = kOutOfMemory;
  }
  if (code == 0) {
    try {
      // The connection is opened only after the record exists, so a refused connection still goes
      // through the finalize below and yields -52024.
      record->socket->open();
    } catch (...) {
      code = kConnectionFailed;
    }
  }
  if (code != 0) {
    // A failed initialize finalizes whatever the handle held: it is NULL afterwards.
    trsubprocClient_finalize(&record);
    trsubprocClient_finalize(out);
    return code;
  }
  *out = record;
  return 0;
}

extern "C" void trsubprocClient_finalize(trsubprocClient_handle* handle) {
  // A NULL handle or a handle already set to NULL is ignored, so a second finalize does nothing.
  if (handle == nullptr || *handle == nullptr) return;
  trsubprocClientRecord* record = *handle;
  if (record->socket) {
    // A failure to close is swallowed, so the record is still deleted and *handle is still set to
    // NULL.
    try {
      record->socket->close();
    } catch (...) {
    }
  }
  delete record;
  *handle = nullptr;
}

extern "C" void trsubprocClient_adjustTime(trsubprocClient_handle handle, int64_t tr, int64_t tk,
                                           qverr::Status* status) {
  // The lambda captures the arguments by reference; that is enough because callServer runs it
  // before it returns.
  callServer("trsubprocClient_adjustTime", kAdjustTimeLines, handle, status,
             [&](trsubproc::trsubprocClient& client) { client.adjustTime(tr, tk); });
}

extern "C" void trsubprocClient_setTRQuality(trsubprocClient_handle handle, double trInstanceAccuracySec,
                                             double trSourceAccuracySec, double trSourceStabilityPPM,
                                             const std::string& reasonMsg, qverr::Status* status) {
  callServer("trsubprocClient_setTRQuality", kSetTRQualityLines, handle, status,
             [&](trsubproc::trsubprocClient& client) {
               client.setTRQuality(trInstanceAccuracySec, trSourceAccuracySec, trSourceStabilityPPM, reasonMsg);
             });
}

extern "C" void trsubprocClient_updateMetaData(trsubprocClient_handle handle, const std::string& jsonProtocolData,
                                               qverr::Status* status) {
  callServer("trsubprocClient_updateMetaData", kUpdateMetaDataLines, handle, status,
             [&](trsubproc::trsubprocClient& client) { client.updateMetaData(jsonProtocolData); });
}

extern "C" void trsubprocClient_getSelectedTRMetaData(trsubprocClient_handle handle, std::string& out,
                                                      qverr::Status* status) {
  callServer("trsubprocClient_getSelectedTRMetaData", kGetSelectedTRMetaDataLines, handle, status,
             [&](trsubproc::trsubprocClient& client) { client.getSelectedTRMetaData(out); });
}

extern "C" void trsubprocClient_isProtocolGatewayEnabled(trsubprocClient_handle handle, bool* out,
                                                         qverr::Status* status) {
  callServer("trsubprocClient_isProtocolGatewayEnabled", kIsProtocolGatewayEnabledLines, handle, status,
             [&](trsubproc::trsubprocClient& client) {
               // *out is written only when the call returned normally; after an exception it keeps
               // its old value, and a NULL `out` drops the answer.
               bool enabled = client.isProtocolGatewayEnabled();
               if (out != nullptr) *out = enabled;
             });
}
