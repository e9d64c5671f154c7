#pragma once
// Plain POSIX sockets for the test doubles. They stay apart from the helper's own socket layer on
// purpose: a double that shared it could not show a fault in it. Every wait ends at a deadline.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vo::tools {

using Clock = std::chrono::steady_clock;

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

inline int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > 1000000 ? 1000000 : int(left);
}

// Waits until the descriptor is ready for the events; false at the deadline or on an error.
inline bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

inline bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// "HOST:PORT", where HOST may be a name, an IPv4 address or a bracketed IPv6 address.
inline bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return port.find_first_not_of("0123456789") == std::string::npos;
}

// A connected, non-blocking socket, or an invalid one with the reason in `error`.
inline Fd ConnectTo(const std::string& host, const std::string& port, Clock::time_point deadline,
                    std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int failed = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(failed);
    return Fd();
  }
  error = "no address for " + host;
  for (addrinfo* a = found; a; a = a->ai_next) {
    Fd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.Valid() || !MakeNonBlocking(fd.Get())) {
      error = std::string("socket: ") + std::strerror(errno);
      continue;
    }
    if (connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      error = "cannot connect to " + host + " port " + port + ": " + std::strerror(errno);
      continue;
    }
    if (!WaitFor(fd.Get(), POLLOUT, deadline)) {
      error = "no connection to " + host + " port " + port + " before the time-out";
      continue;
    }
    int failure = 0;
    socklen_t size = sizeof failure;
    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &failure, &size);
    if (failure != 0) {
      error = "cannot connect to " + host + " port " + port + ": " + std::strerror(failure);
      continue;
    }
    freeaddrinfo(found);
    error.clear();
    return fd;
  }
  freeaddrinfo(found);
  return Fd();
}

// Sends every byte unless the peer stops taking them until the deadline or goes away.
inline bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(std::size_t(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

enum class ReadEnd { kClosed, kTimedOut, kCapReached, kFailed, kStopped };

// Hands everything the peer sends to the sink until it closes, the deadline passes, `cap` bytes
// came (the sink then has exactly `cap` bytes) or the sink returns false.
inline ReadEnd ReadUntilClose(int fd, std::size_t cap, Clock::time_point deadline,
                              const std::function<bool(std::string_view)>& sink) {
  char buffer[64 * 1024];
  std::size_t total = 0;
  for (;;) {
    if (total == cap) return ReadEnd::kCapReached;
    const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, cap - total), MSG_DONTWAIT);
    if (got > 0) {
      if (!sink(std::string_view(buffer, std::size_t(got)))) return ReadEnd::kStopped;
      total += std::size_t(got);
    } else if (got == 0) {
      return ReadEnd::kClosed;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline)) return ReadEnd::kTimedOut;
    } else {
      return ReadEnd::kFailed;
    }
  }
}

}  // namespace vo::tools
