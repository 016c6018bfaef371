// The trsubproc socket name and the peer-checked server socket.

#include "gptp/plugin/trSubprocSocket.h"

#include <cstdio>
#include <mutex>
#include <set>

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

// The open connections of one server socket. A connection is in `open` from its
// accept until it is closed; the lock keeps its descriptor from being closed
// (and the number reused) while the stop shuts it down. Plain pointers under the
// lock, no shared ownership: the connections are released by the library, whose
// reference counting the thread sanitizer does not see.
struct tPeerCheckedServerSocket::tConnections {
  std::mutex lock;
  std::set<tConnection*> open;
  bool shutDown = false;
};

// An accepted connection that the server's stop can shut down.
class tPeerCheckedServerSocket::tConnection : public TSocket {
 public:
  tConnection(THRIFT_SOCKET fd, std::shared_ptr<THRIFT_SOCKET> interruptListener,
              std::shared_ptr<tConnections> connections)
      : TSocket(fd, std::move(interruptListener)), _connections(std::move(connections)) {}
  ~tConnection() override { close(); }

  void close() override {
    std::lock_guard<std::mutex> guard(_connections->lock);
    _connections->open.erase(this);
    TSocket::close();
  }

  // Ends both directions: a read or a write blocked on it returns at once. The
  // caller holds the connections' lock.
  void shutDownLocked() {
    if (socket_ != THRIFT_INVALID_SOCKET) ::shutdown(socket_, SHUT_RDWR);
  }

 private:
  std::shared_ptr<tConnections> _connections;
};

tPeerCheckedServerSocket::tPeerCheckedServerSocket(const std::string& name)
    : TServerSocket(name), connections_(std::make_shared<tConnections>()) {
  setListenCallback(setCloseOnExec);
}

tPeerCheckedServerSocket::~tPeerCheckedServerSocket() = default;

void tPeerCheckedServerSocket::interruptChildren() {
  TServerSocket::interruptChildren();
  std::lock_guard<std::mutex> guard(connections_->lock);
  connections_->shutDown = true;
  for (tConnection* connection : connections_->open) connection->shutDownLocked();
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
  auto connection = std::make_shared<tConnection>(client, pChildInterruptSockReader_, connections_);
  std::lock_guard<std::mutex> guard(connections_->lock);
  if (connections_->shutDown) {
    connection->shutDownLocked();
  } else {
    connections_->open.insert(connection.get());
  }
  return connection;
}

}  // namespace trgptp
