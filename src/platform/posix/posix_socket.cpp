#include "platform/posix/posix_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vo {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Small enough for the stack, large enough that a header line mostly comes in one read.
constexpr std::size_t kReadChunk = 4096;
// Connections wait here while the single server thread serves another one.
constexpr int kListenBacklog = 5;
constexpr int kMaxPort = 65535;

// Errors after which accept() is simply tried again: the connection went away before it was
// taken, or the network had a passing fault.
constexpr int kTransientAcceptErrors[] = {EAGAIN, EWOULDBLOCK,  EINTR,       ECONNABORTED,
                                          EPROTO, ENETDOWN,     ENOPROTOOPT, EHOSTDOWN,
                                          ENONET, EHOSTUNREACH, EOPNOTSUPP,  ENETUNREACH};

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

[[noreturn]] void FailToOpen(int fd) {
  if (fd >= 0) close(fd);
  throw SocketError("INVALID_SOCKET");
}

}  // namespace

PosixSocket::PosixSocket(int fd) : fd_(fd) {}

PosixSocket::~PosixSocket() {
  if (fd_ >= 0) close(fd_);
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
  close(fd_);
  fd_ = -1;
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
  if (fd >= 0) return std::make_unique<PosixSocket>(fd);
  if (std::find(std::begin(kTransientAcceptErrors), std::end(kTransientAcceptErrors), errno) !=
      std::end(kTransientAcceptErrors)) {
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
