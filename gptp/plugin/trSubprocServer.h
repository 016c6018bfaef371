// The parts of the instance's RPC server that serve one connection, as the
// server itself puts them together: the processor that forwards each call to
// the engine, the buffered transports and binary protocols (with their read
// limits) over an accepted socket, and the event handler that ends a
// connection. trgptpSubprocServer_start builds its server from these; anything
// that feeds the server's message handling bytes (the fuzz target) takes them
// from here too, so it meets what a peer meets.
#pragma once

#include <memory>

#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/server/TServer.h>
#include <thrift/transport/TTransport.h>

#include "gptp/plugin/kzmEngine.h"

namespace trgptp {

struct tConnectionPipeline {
  std::shared_ptr<apache::thrift::TProcessor> processor;
  std::shared_ptr<apache::thrift::transport::TTransportFactory> transports;
  std::shared_ptr<apache::thrift::protocol::TProtocolFactory> protocols;
  std::shared_ptr<apache::thrift::server::TServerEventHandler> events;
};

// The pipeline of the server for the instance in `slot`.
tConnectionPipeline trsubprocConnectionPipeline(qvkzmtr_handle slot);

}  // namespace trgptp
