#pragma once
// The socket classes over Windows Sockets 2.2 IPv4 stream sockets. Each accepted connection is
// non-blocking and tied to an event object for its network events; every wait goes through
// WSAWaitForMultipleEvents on that event and a second one that Interrupt() sets, so each read and
// write keeps to its deadline and another thread can end a wait at once.
#include <winsock2.h>

#include <memory>
#include <mutex>

#include "platform/socket.h"

namespace vo {

class WinsockSocket : public Socket {
 public:
  // Takes ownership of a connected socket and makes it non-blocking. Throws SocketError (and
  // closes the socket) when its events cannot be set up.
  explicit WinsockSocket(SOCKET handle);
  ~WinsockSocket() override;
  WinsockSocket(const WinsockSocket&) = delete;
  WinsockSocket& operator=(const WinsockSocket&) = delete;

  ReceivedLine ReceiveLine(std::chrono::steady_clock::time_point deadline,
                           std::size_t maxLength) override;
  bool Send(std::string_view bytes, std::chrono::steady_clock::time_point deadline) override;
  std::optional<std::string> LocalAddress() const override;
  void DrainAndClose(std::chrono::steady_clock::time_point deadline, std::size_t maxBytes) override;
  bool PeerGone() override;
  void Abort() override;
  void Interrupt() override;

 private:
  struct Connection;  // the calls of the shared socket loops on this socket

  // Takes the network events recorded since the last look, keeping in mind how the peer ended.
  void NoteNetworkEvents();
  void Close();

  // Written only by the owner, under closeMutex_, so that Interrupt() from another thread never
  // touches a socket that has been closed and whose number may have been handed out again.
  SOCKET handle_;
  std::mutex closeMutex_;
  WSAEVENT networkEvent_;    // set by the system on a read, write or close event of the socket
  WSAEVENT wakeEvent_;       // set by Interrupt(); stays set, so later waits fail at once
  bool peerClosed_ = false;  // the system saw the peer's close of the connection
  bool connectionBroken_ = false;  // ... and it was a reset or another failure
  bool peerEndedSending_ = false;  // a read saw the peer's end of sending
};

class WinsockSocketServer : public SocketServer {
 public:
  // Takes ownership of a bound, listening socket.
  explicit WinsockSocketServer(SOCKET handle);
  ~WinsockSocketServer() override;
  WinsockSocketServer(const WinsockSocketServer&) = delete;
  WinsockSocketServer& operator=(const WinsockSocketServer&) = delete;

  std::unique_ptr<Socket> Accept(std::chrono::milliseconds timeout) override;
  int Port() const override;

 private:
  SOCKET handle_;
};

}  // namespace vo
