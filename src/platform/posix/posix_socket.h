#pragma once
// The socket classes over POSIX IPv4 stream sockets. Accepted connections are non-blocking and
// every wait goes through poll(), so each read and write keeps to its deadline.
#include <memory>
#include <mutex>
#include <string>

#include "platform/socket.h"

namespace vo {

class PosixSocket : public Socket {
 public:
  // Takes ownership of a connected, non-blocking socket.
  explicit PosixSocket(int fd);
  ~PosixSocket() override;
  PosixSocket(const PosixSocket&) = delete;
  PosixSocket& operator=(const PosixSocket&) = delete;

  ReceivedLine ReceiveLine(std::chrono::steady_clock::time_point deadline,
                           std::size_t maxLength) override;
  bool Send(std::string_view bytes, std::chrono::steady_clock::time_point deadline) override;
  std::optional<std::string> LocalAddress() const override;
  void DrainAndClose(std::chrono::steady_clock::time_point deadline, std::size_t maxBytes) override;
  bool PeerGone() override;
  void Abort() override;
  void Interrupt() override;

 private:
  void Close();

  // Written only by the owner, under closeMutex_, so that Interrupt() from another thread never
  // touches a descriptor number that has been closed and handed out again.
  int fd_;
  std::mutex closeMutex_;
  bool peerEndedSending_ = false;  // a read saw the peer's end of sending
};

class PosixSocketServer : public SocketServer {
 public:
  // Takes ownership of a bound, listening, non-blocking socket.
  explicit PosixSocketServer(int fd);
  ~PosixSocketServer() override;
  PosixSocketServer(const PosixSocketServer&) = delete;
  PosixSocketServer& operator=(const PosixSocketServer&) = delete;

  std::unique_ptr<Socket> Accept(std::chrono::milliseconds timeout) override;
  int Port() const override;

 private:
  int fd_;
};

}  // namespace vo
