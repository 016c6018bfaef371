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

tPeerCheckedServerSocket::tPeerCheckedServerSocket(const std::string& name) : TServerSocket(name) {
  setListenCallback(setCloseOnExec);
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
  return TServerSocket::createSocket(client);
}

}  // namespace trgptp
