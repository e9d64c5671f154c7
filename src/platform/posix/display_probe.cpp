#include "platform/posix/display_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(VO_HAVE_XAU)
#include <X11/Xauth.h>
#endif

namespace vo {

namespace {

// A local display's server answers a connection at once.
constexpr int kConnectTimeoutMs = 1000;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A socket connected to `path` (in the abstract namespace with `abstractName`, where the X server
// also listens, and where a private /tmp cannot hide it), non-blocking; -1 when none answers.
int ConnectLocal(const std::string& path, bool abstractName) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstractName ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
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
  if (connected) return fd;
  close(fd);
  return -1;
}

bool Answers(const std::string& path, bool abstractName) {
  const int fd = ConnectLocal(path, abstractName);
  if (fd < 0) return false;
  close(fd);
  return true;
}

#if defined(VO_HAVE_XAU)
// The X connection setup: a request in the client's byte order ('l': least significant byte
// first) with the protocol version and the authorization, each part padded to four bytes; the
// server's answer starts with a status byte, 0 for a refusal.
constexpr char kXLeastSignificantFirst = 'l';
constexpr std::uint16_t kXProtocolMajorVersion = 11;
constexpr std::uint8_t kXSetupFailed = 0;
constexpr int kXPadding = 4;
// The only kind of authorization the probe offers: the cookie of the user's authority file.
constexpr char kXCookieAuthorization[] = "MIT-MAGIC-COOKIE-1";
// A local X server answers a connection setup at once; on a loaded machine, or while it resets
// after its last client left, within a few seconds. One that says nothing for longer would hold Qt
// as long.
constexpr int kXSetupTimeoutMs = 5000;
// Longer than any host name (at most 64 bytes on Linux).
constexpr std::size_t kHostNameBufferSize = 256;

void AppendCard16(std::string& out, std::size_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void AppendPadded(std::string& out, const std::string& text) {
  out += text;
  out.append((kXPadding - out.size() % kXPadding) % kXPadding, '\0');
}

// The setup request for display `number` with this user's cookie for it, found as X clients find
// it (XAUTHORITY, else ~/.Xauthority, by this machine's name); with none when there is none.
std::string XSetupRequest(const std::string& number) {
  std::string name;
  std::string data;
  char host[kHostNameBufferSize] = {};
  gethostname(host, sizeof(host) - 1);
  char* types[] = {const_cast<char*>(kXCookieAuthorization)};
  const int typeLengths[] = {static_cast<int>(sizeof(kXCookieAuthorization) - 1)};
  if (Xauth* entry = XauGetBestAuthByAddr(
          FamilyLocal, static_cast<unsigned short>(std::strlen(host)), host,
          static_cast<unsigned short>(number.size()), number.c_str(), 1, types, typeLengths)) {
    name.assign(entry->name, entry->name_length);
    data.assign(entry->data, entry->data_length);
    XauDisposeAuth(entry);
  }
  std::string request{kXLeastSignificantFirst, '\0'};
  AppendCard16(request, kXProtocolMajorVersion);
  AppendCard16(request, 0);
  AppendCard16(request, name.size());
  AppendCard16(request, data.size());
  AppendCard16(request, 0);
  AppendPadded(request, name);
  AppendPadded(request, data);
  return request;
}
#endif

#if defined(VO_HAVE_XAU)
// The last connection that an X server let in, held while the process runs: an X server whose
// last client leaves resets itself, and a connection made meanwhile (Qt's, next) fails. Only
// DisplayProblem touches it, which the program calls once, before the front end starts.
int admittedConnection = -1;
#endif

// kClosed: the server let the connection go without a word, as it does while it resets after its
// last client left; asked again, it answers.
enum class XAdmission { kAdmitted, kRefused, kSilent, kClosed };
// How often, and how far apart, a server that closed the connection is asked again.
constexpr int kXClosedRetries = 10;
constexpr int kXClosedRetryIntervalMs = 100;

// What the X server of display `number` says to this user: Qt ends the process where it refuses
// or does not answer.
XAdmission AskXServer(const std::string& path, bool abstractName, const std::string& number) {
#if defined(VO_HAVE_XAU)
  const int fd = ConnectLocal(path, abstractName);
  if (fd < 0) return XAdmission::kClosed;
  const std::string request = XSetupRequest(number);
  // A few dozen bytes into the empty buffer of a new connection.
  const bool sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(request.size());
  if (!sent) {
    close(fd);
    return XAdmission::kClosed;
  }
  pollfd waiting{fd, POLLIN, 0};
  std::uint8_t status = 0;
  const bool answered = poll(&waiting, 1, kXSetupTimeoutMs) == 1;
  const ssize_t received = answered ? recv(fd, &status, 1, 0) : -1;
  if (received != 1 || status == kXSetupFailed) {
    close(fd);
    if (!answered) return XAdmission::kSilent;
    return received == 1 ? XAdmission::kRefused : XAdmission::kClosed;
  }
  if (admittedConnection >= 0) close(admittedConnection);
  admittedConnection = fd;
  return XAdmission::kAdmitted;
#else
  (void)path;
  (void)abstractName;
  (void)number;
  return XAdmission::kAdmitted;
#endif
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
    for (bool abstractName : {true, false}) {
      if (!Answers(path, abstractName)) continue;
      XAdmission admission = AskXServer(path, abstractName, *number);
      for (int retry = 0; admission == XAdmission::kClosed && retry < kXClosedRetries; ++retry) {
        poll(nullptr, 0, kXClosedRetryIntervalMs);
        admission = AskXServer(path, abstractName, *number);
      }
      switch (admission) {
        case XAdmission::kAdmitted:
          return std::nullopt;
        case XAdmission::kRefused:
          return "the display refuses this user (DISPLAY=" + environment.display +
                 "); set XAUTHORITY to the display's authorization file, or start the helper as "
                 "the display's user";
        case XAdmission::kSilent:
        case XAdmission::kClosed:
          break;
      }
      break;
    }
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
