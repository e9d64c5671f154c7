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

namespace vo {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Small enough for the stack, large enough that a header line mostly comes in one read.
constexpr std::size_t kReadChunk = 4096;
// Connections wait here between two accepts; phones open a few at a time.
constexpr int kListenBacklog = 64;
constexpr int kMaxPort = 65535;

// Errors after which accept() is simply tried again: the connection went away before it was
// taken, or the network had a passing fault.
constexpr int kTransientAcceptErrors[] = {EAGAIN, EWOULDBLOCK,  EINTR,       ECONNABORTED,
                                          EPROTO, ENETDOWN,     ENOPROTOOPT, EHOSTDOWN,
                                          ENONET, EHOSTUNREACH, EOPNOTSUPP,  ENETUNREACH};

// Errors that say the process or the system is short of descriptors or memory for the moment:
// accept() is tried again after a pause, since connections closing elsewhere free them.
constexpr int kResourceAcceptErrors[] = {EMFILE, ENFILE, ENOBUFS, ENOMEM};
constexpr std::chrono::milliseconds kResourceBackoff{100};

template <std::size_t N>
bool IsOneOf(const int (&errors)[N], int error) {
  return std::find(std::begin(errors), std::end(errors), error) != std::end(errors);
}

bool WouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

int PollTimeoutMs(std::chrono::steady_clock::duration remaining) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

enum class Wait { kReady, kTimedOut, kFailed };

// Waits until the socket is ready for the events or the deadline passes.
Wait WaitFor(int fd, short events, SteadyTime deadline) {
  while (true) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Wait::kTimedOut;
    pollfd entry{fd, events, 0};
    int result = poll(&entry, 1, PollTimeoutMs(deadline - now));
    // Error and hang-up count as ready: the next read or write reports them.
    if (result > 0) return Wait::kReady;
    if (result < 0 && errno != EINTR) return Wait::kFailed;
  }
}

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

// Peeks at what has come and consumes only up to the line feed, so the bytes after the line stay
// in the socket for the next read.
ReceivedLine PosixSocket::ReceiveLine(SteadyTime deadline, std::size_t maxLength) {
  ReceivedLine line;
  char buffer[kReadChunk];
  while (true) {
    if (line.text.size() >= maxLength) {
      line.status = LineStatus::kTooLong;
      return line;
    }
    std::size_t wanted = std::min(sizeof buffer, maxLength - line.text.size());
    ssize_t peeked = recv(fd_, buffer, wanted, MSG_PEEK);
    if (peeked > 0) {
      auto* lineFeed = static_cast<char*>(std::memchr(buffer, '\n', peeked));
      std::size_t take = lineFeed ? lineFeed - buffer + 1 : static_cast<std::size_t>(peeked);
      ssize_t taken = recv(fd_, buffer, take, 0);
      if (taken < 0) break;
      line.text.append(buffer, taken);
      if (lineFeed && static_cast<std::size_t>(taken) == take) {
        line.status = LineStatus::kComplete;
        return line;
      }
    } else if (peeked == 0) {
      peerEndedSending_ = true;
      line.status = LineStatus::kClosed;
      return line;
    } else if (WouldBlock()) {
      Wait wait = WaitFor(fd_, POLLIN, deadline);
      if (wait == Wait::kTimedOut) {
        line.status = LineStatus::kTimedOut;
        return line;
      }
      if (wait == Wait::kFailed) break;
    } else if (errno != EINTR) {
      break;
    }
  }
  return ReceivedLine{{}, LineStatus::kFailed};
}

bool PosixSocket::Send(std::string_view bytes, SteadyTime deadline) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(sent);
    } else if (sent < 0 && WouldBlock()) {
      if (WaitFor(fd_, POLLOUT, deadline) != Wait::kReady) return false;
    } else if (sent == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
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
  char buffer[kReadChunk];
  std::size_t drained = 0;
  while (drained < maxBytes) {
    ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, maxBytes - drained), 0);
    if (got > 0) {
      drained += got;
    } else if (got < 0 && WouldBlock()) {
      if (WaitFor(fd_, POLLIN, deadline) != Wait::kReady) break;
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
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
  if (IsOneOf(kTransientAcceptErrors, errno)) return nullptr;
  if (IsOneOf(kResourceAcceptErrors, errno)) {
    // The waiting connection stays queued, so the listener stays readable: without the pause the
    // caller would spin.
    std::this_thread::sleep_for(std::min(timeout, kResourceBackoff));
    return nullptr;
  }
  throw SocketError("Invalid Socket");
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
