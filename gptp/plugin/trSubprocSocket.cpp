// The trsubproc socket name and the peer-checked server socket.

#include "gptp/plugin/trSubprocSocket.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

namespace trgptp {

using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

std::string trsubprocSocketName(const std::string& instId, const std::string& rpcServerInst) {
  std::string name;
  name.reserve(2 + 13 + instId.size() + 1 + rpcServerInst.size());
  name += '\0';
  name += "trgptpSubproc";
  name += '\0';
  name += instId;
  name += '_';
  name += rpcServerInst;
  return name;
}

std::string instIdText(const void* slot) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", reinterpret_cast<unsigned long>(slot));
  return buf;
}

std::string trsubprocSocketName(const void* slot, int rpcServerInst) {
  return trsubprocSocketName(instIdText(slot), std::to_string(rpcServerInst));
}

bool isPeerAllowed(uid_t peerUid, uid_t serverEuid) {
  return peerUid == serverEuid || peerUid == 0;
}

namespace {

void setCloseOnExec(THRIFT_SOCKET fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

// An accepted connection that can be shut down from another thread. The lock
// keeps the descriptor from being closed (and its number reused) while the
// shutdown uses it.
class tPeerCheckedServerSocket::tConnection : public TSocket {
 public:
  tConnection(THRIFT_SOCKET fd, std::shared_ptr<THRIFT_SOCKET> interruptListener)
      : TSocket(fd, std::move(interruptListener)) {}
  ~tConnection() override { close(); }

  void close() override {
    std::lock_guard<std::mutex> guard(lock_);
    TSocket::close();
  }

  // Ends both directions: a read or a write blocked on it returns at once.
  void shutDown() {
    std::lock_guard<std::mutex> guard(lock_);
    if (socket_ != THRIFT_INVALID_SOCKET) ::shutdown(socket_, SHUT_RDWR);
  }

 private:
  std::mutex lock_;
};

tPeerCheckedServerSocket::tPeerCheckedServerSocket(const std::string& name) : TServerSocket(name) {
  setListenCallback(setCloseOnExec);
}

tPeerCheckedServerSocket::~tPeerCheckedServerSocket() = default;

void tPeerCheckedServerSocket::interruptChildren() {
  TServerSocket::interruptChildren();
  std::vector<std::weak_ptr<tConnection>> open;
  {
    std::lock_guard<std::mutex> guard(connectionsLock_);
    connectionsShutDown_ = true;
    open.swap(connections_);
  }
  for (auto& entry : open) {
    if (auto connection = entry.lock()) connection->shutDown();
  }
}

void tPeerCheckedServerSocket::listen() {
  if (listened_) return;
  TServerSocket::listen();
  listened_ = true;
}

std::shared_ptr<TSocket> tPeerCheckedServerSocket::createSocket(THRIFT_SOCKET client) {
  setCloseOnExec(client);
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
      !isPeerAllowed(cred.uid, ::geteuid())) {
    ::close(client);
    // The accept loop of the server takes this as a vanished client and goes on.
    throw TTransportException(TTransportException::CLIENT_DISCONNECT, "peer not allowed");
  }
  auto connection = std::make_shared<tConnection>(client, pChildInterruptSockReader_);
  bool shutDown = false;
  {
    std::lock_guard<std::mutex> guard(connectionsLock_);
    shutDown = connectionsShutDown_;
    if (!shutDown) {
      std::erase_if(connections_, [](const std::weak_ptr<tConnection>& entry) { return entry.expired(); });
      connections_.push_back(connection);
    }
  }
  if (shutDown) connection->shutDown();
  return connection;
}

}  // namespace trgptp
