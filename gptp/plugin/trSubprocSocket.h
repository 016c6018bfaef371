// The trsubproc transport: the abstract Unix-domain socket name shared by the
// plug-in's server and the daemon's client, and the server socket that binds it.
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>
#include <thrift/transport/TServerSocket.h>

namespace trgptp {

// The socket name: a NUL byte, "trgptpSubproc", a NUL byte, `instId`, "_" and
// `rpcServerInst`, both texts taken as they are. The leading NUL puts the socket
// in the abstract namespace; the name holds NUL bytes, so it only ever travels
// as a std::string with its length.
std::string trsubprocSocketName(const std::string& instId, const std::string& rpcServerInst);

// The same name as the plug-in forms it for one instance: the slot address in
// lower-case hexadecimal without prefix ("%lx") and the counter in decimal.
std::string trsubprocSocketName(const void* slot, int rpcServerInst);

// The slot address as the daemon's "instID" text ("%lx").
std::string instIdText(const void* slot);

// Whether a peer with these credentials may talk to the server: its user is the
// server's effective user or root.
bool isPeerAllowed(uid_t peerUid, uid_t serverEuid);

// The server socket of one instance.
// - listen() binds and listens once; the threaded server's own call of listen()
//   from its serving thread then does nothing. The owner calls it first, on its
//   own thread, so that a taken name or a failed listen is known before the
//   server is reported as started, and so that an interrupt can never arrive
//   before the socket exists.
// - Every accepted connection is checked with SO_PEERCRED: a peer whose user is
//   neither this process's effective user nor root is closed at once and the
//   server goes on accepting.
// - The listening and accepted descriptors are close-on-exec.
// - interruptChildren() (the server's stop) also shuts every open connection
//   down, so that its thread ends whatever the peer does: the library's own
//   interrupt wakes only a thread that waits to read, not one blocked writing a
//   reply to a peer that reads none. A connection accepted after that is shut
//   down at once.
class tPeerCheckedServerSocket : public apache::thrift::transport::TServerSocket {
 public:
  explicit tPeerCheckedServerSocket(const std::string& name);
  ~tPeerCheckedServerSocket() override;

  // Throws apache::thrift::transport::TTransportException when the socket
  // cannot be created, bound or put into listening.
  void listen() override;

  void interruptChildren() override;

 protected:
  std::shared_ptr<apache::thrift::transport::TSocket> createSocket(THRIFT_SOCKET client) override;

 private:
  class tConnection;
  struct tConnections;

  bool listened_ = false;
  // The open connections, shared with each of them.
  std::shared_ptr<tConnections> connections_;
};

}  // namespace trgptp
