#include "platform/posix/posix_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/portable/socket_loops.h"

namespace vo {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;
using socket_loops::Outcome;
using socket_loops::Transfer;
using socket_loops::WaitResult;

using socket_loops::kListenBacklog;
using socket_loops::kMaxPort;

// Errors after which accept() is simply tried again.
constexpr int kTransientAcceptErrors[] = {EAGAIN, EWOULDBLOCK,  EINTR,       ECONNABORTED,
                                          EPROTO, ENETDOWN,     ENOPROTOOPT, EHOSTDOWN,
                                          ENONET, EHOSTUNREACH, EOPNOTSUPP,  ENETUNREACH};

// Errors that say the process or the system is short of descriptors or memory for the moment.
constexpr int kResourceAcceptErrors[] = {EMFILE, ENFILE, ENOBUFS, ENOMEM};

bool WouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

int PollTimeoutMs(std::chrono::steady_clock::duration remaining) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

// The calls of the shared socket loops on one descriptor; an interrupted call is made again.
struct PosixConnection {
  int fd;

  Transfer Receive(char* buffer, std::size_t length, bool peek) {
    while (true) {
      const ssize_t got = recv(fd, buffer, length, peek ? MSG_PEEK : 0);
      if (got > 0) return {Outcome::kMoved, static_cast<std::size_t>(got)};
      if (got == 0) return {Outcome::kEnded};
      if (WouldBlock()) return {Outcome::kWouldBlock};
      if (errno != EINTR) return {Outcome::kFailed};
    }
  }

  Transfer SendSome(std::string_view bytes) {
    while (true) {
      const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) return {Outcome::kMoved, static_cast<std::size_t>(sent)};
      if (sent < 0 && WouldBlock()) return {Outcome::kWouldBlock};
      if (sent == 0 || errno != EINTR) return {Outcome::kFailed};
    }
  }

  // Waits until the socket is ready or the deadline passes.
  WaitResult WaitUntilReady(bool writable, SteadyTime deadline) {
    while (true) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return WaitResult::kTimedOut;
      pollfd entry{fd, static_cast<short>(writable ? POLLOUT : POLLIN), 0};
      int result = poll(&entry, 1, PollTimeoutMs(deadline - now));
      // Error and hang-up count as ready: the next read or write reports them.
      if (result > 0) return WaitResult::kReady;
      if (result < 0 && errno != EINTR) return WaitResult::kFailed;
    }
  }
};

// A phone that vanished without closing (out of the network, switched off) is found by
// keep-alive probes, so that an answer that waits on the player for a long time is given up.
constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;

void TuneConnection(int fd) {
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds,
             sizeof kKeepAliveIntervalSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  // Answers are written in pieces of many kilobytes; the last, short one must not wait for the
  // acknowledgement of the one before.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

[[noreturn]] void FailToOpen(int fd) {
  if (fd >= 0) close(fd);
  throw SocketError("INVALID_SOCKET");
}

}  // namespace

PosixSocket::PosixSocket(int fd) : fd_(fd) {}

PosixSocket::~PosixSocket() {
  Close();
}

void PosixSocket::Close() {
  std::lock_guard lock(closeMutex_);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

ReceivedLine PosixSocket::ReceiveLine(SteadyTime deadline, std::size_t maxLength) {
  PosixConnection connection{fd_};
  ReceivedLine line = socket_loops::ReceiveLine(connection, deadline, maxLength);
  if (line.status == LineStatus::kClosed) peerEndedSending_ = true;
  return line;
}

bool PosixSocket::Send(std::string_view bytes, SteadyTime deadline) {
  if (fd_ < 0) return false;
  PosixConnection connection{fd_};
  return socket_loops::SendAll(connection, bytes, deadline);
}

std::optional<std::string> PosixSocket::LocalAddress() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return std::nullopt;
  }
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

void PosixSocket::DrainAndClose(SteadyTime deadline, std::size_t maxBytes) {
  if (fd_ < 0) return;
  // Our end goes first, so the peer sees the answer complete and closes its side.
  shutdown(fd_, SHUT_WR);
  PosixConnection connection{fd_};
  socket_loops::Drain(connection, deadline, maxBytes);
  Close();
}

bool PosixSocket::PeerGone() {
  if (fd_ < 0) return true;
  // POLLRDHUP: the peer closed its sending side, which an HTTP client does by closing the
  // connection; bytes it may still have sent stay unread.
  pollfd entry{fd_, short(POLLRDHUP), 0};
  if (poll(&entry, 1, 0) < 0) return false;
  const short broken = POLLHUP | POLLERR | POLLNVAL;
  return (entry.revents & broken) != 0 || ((entry.revents & POLLRDHUP) != 0 && !peerEndedSending_);
}

void PosixSocket::Abort() {
  if (fd_ < 0) return;
  // A zero linger time makes the close send a reset instead of the orderly end.
  linger reset{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  Close();
}

void PosixSocket::Interrupt() {
  std::lock_guard lock(closeMutex_);
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

PosixSocketServer::PosixSocketServer(int fd) : fd_(fd) {}

PosixSocketServer::~PosixSocketServer() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<Socket> PosixSocketServer::Accept(std::chrono::milliseconds timeout) {
  pollfd entry{fd_, POLLIN, 0};
  int ready = poll(&entry, 1, PollTimeoutMs(timeout));
  if (ready < 0 && errno != EINTR) throw SocketError("Invalid Socket");
  if (ready <= 0) return nullptr;
  int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) {
    TuneConnection(fd);
    return std::make_unique<PosixSocket>(fd);
  }
  return socket_loops::AfterFailedAccept(errno, kTransientAcceptErrors, kResourceAcceptErrors,
                                         timeout);
}

int PosixSocketServer::Port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

std::unique_ptr<SocketServer> OpenSocketServer(int port, const std::string& bindAddress) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (port < 0 || port > kMaxPort) FailToOpen(-1);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) FailToOpen(-1);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) FailToOpen(fd);
  // A restarted helper must be able to bind while connections of its previous run linger in
  // TIME_WAIT; a port held by another listener is still refused.
  int reuse = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) FailToOpen(fd);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) FailToOpen(fd);
  if (listen(fd, kListenBacklog) != 0) FailToOpen(fd);
  return std::make_unique<PosixSocketServer>(fd);
}

}  // namespace vo
