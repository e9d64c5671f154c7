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

// The channel's access that is never given, whatever the umask.
constexpr mode_t kOthersAccess = S_IRWXO;

// The kernel's room for a socket path, less its closing zero byte.
constexpr std::size_t kMaxSocketPathLength = sizeof(sockaddr_un::sun_path) - 1;

std::optional<sockaddr_un> UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() > kMaxSocketPathLength) return std::nullopt;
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

// A connection to the listener on the address, or -1 with *error set. A listener that accepts
// nothing fills its queue, and a connect to a full queue waits: the wait is bounded.
int ConnectTo(const sockaddr_un& address, int* error) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(kInstanceRequestTimeout);
  timeval limit{static_cast<time_t>(wait.count() / 1000000),
                static_cast<suseconds_t>(wait.count() % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Nothing listens on a socket file that refuses connections: a helper that died left it behind.
bool NobodyListens(int connectError) {
  return connectError == ECONNREFUSED || connectError == ENOENT;
}

// Reads and drops what the peer sends until it closes the connection (true) or the deadline
// passes (false); *answered tells whether a byte came.
bool WaitForClose(int fd, Clock::time_point deadline, bool* answered) {
  char buffer[256];
  while (WaitFor(fd, POLLIN, deadline)) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      *answered = true;
    } else if (got == 0 || errno == ECONNRESET) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<InstanceChannelServer> InstanceChannelServer::Listen(const std::string& path,
                                                                     std::string* problem) {
  problem->clear();
  auto address = UnixAddress(path);
  if (!address) {
    *problem = "the single-instance socket path " + path + " is longer than the " +
               std::to_string(kMaxSocketPathLength) + " bytes a Unix socket path may have";
    return nullptr;
  }
  auto cannotMake = [&](int error) {
    *problem = "cannot make the single-instance socket " + path + ": " + std::strerror(error);
    return nullptr;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return cannotMake(errno);
    // Connecting needs write access: others never have it; the group has what the umask leaves
    // it, which the system service opens to its group's members (a user's runtime folder is
    // closed to everyone else, whatever the socket's mode).
    mode_t old = ::umask(kOthersAccess);
    ::umask(old | kOthersAccess);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(old);
    if (bound == 0 && ::listen(fd, 4) == 0) {
      return std::unique_ptr<InstanceChannelServer>(new InstanceChannelServer(fd, path));
    }
    int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return cannotMake(error);
    int connectError = 0;
    int peer = ConnectTo(*address, &connectError);
    if (peer >= 0) ::close(peer);
    // A listener owns the path, even one too busy to take the connection.
    if (peer >= 0 || connectError == EAGAIN) return nullptr;
    if (!NobodyListens(connectError)) return cannotMake(connectError);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) {
      *problem = path + " is no socket but takes the single-instance socket's place (move it away)";
      return nullptr;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return cannotMake(errno);
  }
  // The file came back at once: another helper made it in the meantime.
  return nullptr;
}

InstanceChannelServer::~InstanceChannelServer() {
  ::close(fd_);
  ::unlink(path_.c_str());
  for (int asker : heldAskers_) ::close(asker);
}

void InstanceChannelServer::ServeOne(
    std::chrono::milliseconds timeout,
    const std::function<InstanceAnswer(const std::string&)>& handler) {
  if (!WaitFor(fd_, POLLIN, Clock::now() + timeout)) return;
  int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  auto deadline = Clock::now() + kInstanceRequestTimeout;
  if (auto line = ReadText(peer, kMaxInstanceRequestLength, true, deadline)) {
    std::string request = line->substr(0, line->find_first_of("\r\n"));
    InstanceAnswer answer = handler(request);
    if (WriteText(peer, answer.text, deadline) && answer.holdAsker) {
      heldAskers_.push_back(peer);
      return;
    }
  }
  ::close(peer);
}

bool RefusesThisUser(const std::string& path) {
  // The folder on the way may be what is closed (the service's is open to its group only).
  return ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
}

std::optional<std::string> SendInstanceRequest(const std::string& path,
                                               const std::string& request) {
  auto address = UnixAddress(path);
  if (!address) return std::nullopt;
  int connectError = 0;
  int fd = ConnectTo(*address, &connectError);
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

InstanceEnd SendInstanceRequestAndWaitForEnd(const std::string& path, const std::string& request,
                                             std::chrono::milliseconds timeout) {
  auto address = UnixAddress(path);
  if (!address) return InstanceEnd::kNotRunning;
  int connectError = 0;
  int fd = ConnectTo(*address, &connectError);
  if (fd < 0)
    return NobodyListens(connectError) ? InstanceEnd::kNotRunning : InstanceEnd::kNoAnswer;
  auto deadline = Clock::now() + timeout;
  bool answered = false;
  // The request is a few bytes into an empty buffer: it fails only when the helper has closed.
  bool closed = !WriteText(fd, request + "\n", deadline);
  if (!closed) {
    ::shutdown(fd, SHUT_WR);
    closed = WaitForClose(fd, deadline, &answered);
  }
  ::close(fd);
  if (closed) return InstanceEnd::kEnded;
  return answered ? InstanceEnd::kStillRunning : InstanceEnd::kNoAnswer;
}

}  // namespace vo
