#include "platform/posix/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vo {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<sockaddr_un> UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd entry{fd, events, 0};
  while (true) {
    int ready = ::poll(&entry, 1, Remaining(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Reads until the peer closes, a line feed (when stopAtLineEnd), the cap or the deadline.
std::optional<std::string> ReadText(int fd, std::size_t cap, bool stopAtLineEnd,
                                    Clock::time_point deadline) {
  std::string text;
  char buffer[4096];
  while (text.size() < cap) {
    if (!WaitFor(fd, POLLIN, deadline)) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, cap - text.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (stopAtLineEnd && text.find('\n') != std::string::npos) return text;
  }
  return std::nullopt;
}

bool WriteText(int fd, const std::string& text, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int ConnectTo(const sockaddr_un& address) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<InstanceChannelServer> InstanceChannelServer::Listen(const std::string& path) {
  auto address = UnixAddress(path);
  if (!address) return nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    mode_t old = ::umask(0077);  // the channel is the user's own
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(old);
    if (bound == 0 && ::listen(fd, 4) == 0) {
      return std::unique_ptr<InstanceChannelServer>(new InstanceChannelServer(fd, path));
    }
    int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return nullptr;
    // A helper that answers owns the path; a file nobody listens on is left from a crash.
    int peer = ConnectTo(*address);
    if (peer >= 0) {
      ::close(peer);
      return nullptr;
    }
    ::unlink(path.c_str());
  }
  return nullptr;
}

InstanceChannelServer::~InstanceChannelServer() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

void InstanceChannelServer::ServeOne(
    std::chrono::milliseconds timeout,
    const std::function<std::string(const std::string&)>& handler) {
  if (!WaitFor(fd_, POLLIN, Clock::now() + timeout)) return;
  int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  auto deadline = Clock::now() + kInstanceRequestTimeout;
  if (auto line = ReadText(peer, kMaxInstanceRequestLength, true, deadline)) {
    std::string request = line->substr(0, line->find_first_of("\r\n"));
    WriteText(peer, handler(request), deadline);
  }
  ::close(peer);
}

std::optional<std::string> SendInstanceRequest(const std::string& path,
                                               const std::string& request) {
  auto address = UnixAddress(path);
  if (!address) return std::nullopt;
  int fd = ConnectTo(*address);
  if (fd < 0) return std::nullopt;
  auto deadline = Clock::now() + kInstanceRequestTimeout;
  std::optional<std::string> answer;
  if (WriteText(fd, request + "\n", deadline)) {
    ::shutdown(fd, SHUT_WR);
    answer = ReadText(fd, kMaxInstanceAnswerLength, false, deadline);
  }
  ::close(fd);
  return answer;
}

}  // namespace vo
