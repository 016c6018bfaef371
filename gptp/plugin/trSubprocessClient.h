// The daemon's connection record behind trsubprocClient_handle (inside the
// library; the daemon only holds the pointer).
#pragma once

#include <memory>
#include <mutex>

#include <thrift/transport/TSocket.h>

#include "gptp/plugin/trsubproc.h"

struct trsubprocClientRecord {
  // The generated client over one binary protocol directly on the socket.
  std::shared_ptr<trsubproc::trsubprocClient> client;
  // The client socket on the instance's socket name.
  std::shared_ptr<apache::thrift::transport::TSocket> socket;
  // Serialises the calls made through this record.
  std::mutex lock;
};
