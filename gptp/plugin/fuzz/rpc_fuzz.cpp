// The RPC server's message handling on any bytes a peer may send: one
// connection's input, served by the server's own processor through its own
// transports and protocols (read limits included) over a memory buffer, call
// after call, until the server would end the connection. A call reaches the
// engine functions below, which answer in every way the engine may (success, a
// failure with details, a warning, a text), chosen by the call's arguments.
#include "gptp/plugin/trSubprocServer.h"

#include <thrift/TApplicationException.h>
#include <thrift/TOutput.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A failure (code < 0) or a warning (code > 0) with details, or success.
int32_t answer(qverr::Status* status, uint64_t choice) {
  if (choice % 3 == 1) {
    qverr::Status::setCode(status, -52100);
    qverr::Status::setJson(status, "{\"reason\":\"refused\"}");
  } else if (choice % 3 == 2) {
    qverr::Status::setCode(status, 52100);
  }
  return status->_code;
}

}  // namespace

// The engine's functions, as the manager's process provides them.
extern "C" {

int32_t qvkzm_adjustTime(qvkzmtr_handle, int64_t tr, int64_t, qverr::Status* status) {
  return answer(status, static_cast<uint64_t>(tr));
}

int32_t qvkzm_setTRQuality(qvkzmtr_handle, const double[3], const char* reasonMsg, qverr::Status* status) {
  return answer(status, std::strlen(reasonMsg));
}

int32_t qvkzm_updateMetaData(qvkzmtr_handle, const char* jsonProtocolData, qverr::Status* status) {
  return answer(status, std::strlen(jsonProtocolData));
}

int32_t qvkzm_getSelectedTRMetaData(qvkzmtr_handle, qvkzm_allocFn alloc, char** text, qverr::Status* status) {
  static uint64_t calls = 0;
  ++calls;
  if (calls % 2 == 0) {
    static const char kText[] = "{\"grandmasterIdentity\":\"00:1b:21:ff:fe:00:00:01\"}";
    *text = static_cast<char*>(alloc(nullptr, sizeof kText));
    if (*text != nullptr) std::memcpy(*text, kText, sizeof kText);
  }
  return answer(status, calls / 2);
}

bool qvkzm_isProtocolGatewayEnabled(qvkzmtr_handle, qverr::Status* status) {
  static uint64_t calls = 0;
  return answer(status, ++calls) == 0;
}

}  // extern "C"

// The library's own log lines (a bad message type, a dropped connection) would
// drown the fuzzer's report; what the server does is unchanged.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using apache::thrift::TException;
  using apache::thrift::transport::TMemoryBuffer;
  // The manager's slot for the instance (the engine functions above ignore it).
  static trInstance* slot = nullptr;
  static const trgptp::tConnectionPipeline pipeline = trgptp::trsubprocConnectionPipeline(&slot);
  auto in = std::make_shared<TMemoryBuffer>(const_cast<std::uint8_t*>(data), static_cast<uint32_t>(size),
                                            TMemoryBuffer::OBSERVE);
  auto out = std::make_shared<TMemoryBuffer>();
  auto input = pipeline.protocols->getProtocol(pipeline.transports->getTransport(in));
  auto output = pipeline.protocols->getProtocol(pipeline.transports->getTransport(out));
  // As the server's connection loop: serve until the processor gives up or a
  // transport or protocol fault ends the connection.
  try {
    while (pipeline.processor->process(input, output, nullptr)) {
    }
  } catch (const TException&) {
  }
  return 0;
}
