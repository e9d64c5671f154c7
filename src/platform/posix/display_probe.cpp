#include "platform/posix/display_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vo {

namespace {

// A local display's server answers a connection at once.
constexpr int kConnectTimeoutMs = 1000;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Connects a Unix socket at `path`; with `abstractName`, in the abstract namespace (where the X
// server also listens, and where a private /tmp cannot hide it).
bool Answers(const std::string& path, bool abstractName) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstractName ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t errorLength = sizeof(error);
    connected = poll(&waiting, 1, kConnectTimeoutMs) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0;
  }
  close(fd);
  return connected;
}

// ":N" or ":N.S" of this machine: its display number; empty for a display elsewhere, which is
// left to Qt to reach.
std::optional<std::string> LocalDisplayNumber(const std::string& display) {
  if (display.empty() || display.front() != ':') return std::nullopt;
  const std::string number = display.substr(1, display.find('.') - 1);
  unsigned value = 0;
  const char* end = number.data() + number.size();
  auto [rest, error] = std::from_chars(number.data(), end, value);
  if (number.empty() || error != std::errc() || rest != end) return std::nullopt;
  return number;
}

}  // namespace

DisplayEnvironment DisplayEnvironmentFromProcess() {
  return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR"),
          Variable("QT_QPA_PLATFORM")};
}

std::optional<std::string> DisplayProblem(const DisplayEnvironment& environment) {
  if (!environment.qtPlatform.empty()) return std::nullopt;
  if (!environment.waylandDisplay.empty()) {
    const std::string& name = environment.waylandDisplay;
    const std::string path = name.front() == '/' ? name : environment.runtimeFolder + "/" + name;
    if (Answers(path, false)) return std::nullopt;
  }
  if (!environment.display.empty()) {
    const std::optional<std::string> number = LocalDisplayNumber(environment.display);
    if (!number) return std::nullopt;
    const std::string path = "/tmp/.X11-unix/X" + *number;
    if (Answers(path, false) || Answers(path, true)) return std::nullopt;
  }
  if (environment.display.empty() && environment.waylandDisplay.empty()) {
    return "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
  }
  std::string named = environment.display.empty() ? "" : "DISPLAY=" + environment.display;
  if (!environment.waylandDisplay.empty()) {
    named += (named.empty() ? "" : ", ") + ("WAYLAND_DISPLAY=" + environment.waylandDisplay);
  }
  return "the display does not answer (" + named + ")";
}

}  // namespace vo
