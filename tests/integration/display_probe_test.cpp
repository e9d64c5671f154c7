// The look for a display before the desktop front end starts: against sockets that this test
// listens on (an X server's abstract socket, a Wayland socket in a runtime folder of its own) and
// against names where nothing listens.
#include "platform/posix/display_probe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "unit/temp_folder.h"

namespace vo {
namespace {

// Display numbers far above those a desktop or a test's X server takes.
constexpr char kDeadDisplay[] = ":7301";
// Each display number pairs with its abstract X socket name. Nothing listens on the dead one, the
// live one answers setup with success, the refusing one with failure, and the silent one listens
// without a server.
constexpr char kDeadXSocket[] = "/tmp/.X11-unix/X7301";
constexpr char kLiveDisplay[] = ":7302";
constexpr char kLiveXSocket[] = "/tmp/.X11-unix/X7302";
constexpr char kRefusingDisplay[] = ":7303";
constexpr char kRefusingXSocket[] = "/tmp/.X11-unix/X7303";
constexpr char kSilentDisplay[] = ":7304";
constexpr char kSilentXSocket[] = "/tmp/.X11-unix/X7304";
// The first byte of an X server's answer to a connection setup.
constexpr char kXSetupSucceeded = 1;
// A value of 0 is read by the probe as the server turning the user away.
constexpr char kXSetupFailed = 0;
// Wayland names are file sockets inside the test's runtime folder.
constexpr char kLiveWayland[] = "wayland-vo-live";
constexpr char kStaleWayland[] = "wayland-vo-stale";  // its socket file stays, nobody listens
constexpr char kMissingWayland[] = "wayland-vo-missing";

// A listening Unix socket; in the abstract namespace when `abstractName`. -1 when it cannot be
// made.
int ListenOn(const std::string& path, bool abstractName) {
  // The address is zeroed, so when `abstractName` is set, `sun_path[0]` stays 0 and the name
  // follows it. The length counts only the bytes used, because abstract names are not terminated.
  // For "/tmp/.X11-unix/X7302", that is the `sun_path` offset plus 1 plus 20.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstractName ? 1 : 0;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  // Any failed step closes the socket and returns -1; binding fails when another socket already
  // holds the name, which `SetUp` reads as an X server holding the display.
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      listen(fd, 4) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Answers every connection setup on `fd` with `status` (after reading the request), until
// destroyed; a server that never speaks only listens.
class FakeXServer {
 public:
  // The thread polls in 50 ms steps so it sees `stop_` soon after the destructor sets it. It
  // serves one client at a time, waits up to 1 s for the setup request, sends the single status
  // byte only if something was read, and then closes the connection.
  FakeXServer(int fd, char status) : fd_(fd) {
    thread_ = std::thread([this, status] {
      while (!stop_) {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, 50) != 1) continue;
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        char request[256];
        pollfd reading{client, POLLIN, 0};
        if (poll(&reading, 1, 1000) == 1 && recv(client, request, sizeof(request), 0) > 0) {
          send(client, &status, 1, MSG_NOSIGNAL);
        }
        close(client);
      }
    });
  }
  // Stops and joins the thread but leaves `fd_` open; the fixture closes the listeners after
  // clearing the servers.
  ~FakeXServer() {
    stop_ = true;
    thread_.join();
  }

 private:
  const int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The environment is built by a function because the runtime folder's path is known only inside
// the fixture; an empty `problem` means the probe must find a display.
struct ProbeCase {
  const char* name;
  // The environment, given the runtime folder that holds the test's Wayland sockets.
  std::function<DisplayEnvironment(const std::string& runtime)> environment;
  std::optional<std::string> problem;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << c.name;
}

class DisplayProbeTest : public ::testing::TestWithParam<ProbeCase> {
 protected:
  // The dead name is bound and released at once to prove it free. A path-based socket file of the
  // same name would also hold the display, so its presence skips the test as well.
  void SetUp() override {
    // A name that this test can take is held by no server; taken and let go at once.
    const int dead = ListenOn(kDeadXSocket, true);
    if (dead >= 0) close(dead);
    if (dead < 0 || std::filesystem::exists(kDeadXSocket)) {
      GTEST_SKIP() << "an X server holds " << kDeadDisplay;
    }
    // Listeners are pushed in the order live, refusing, silent; only the first two get a server,
    // so connections to the silent one are queued and never answered.
    for (const char* socket : {kLiveXSocket, kRefusingXSocket, kSilentXSocket}) {
      const int fd = ListenOn(socket, true);
      if (fd < 0) GTEST_SKIP() << "another X server holds " << socket;
      listeners_.push_back(fd);
    }
    servers_.push_back(std::make_unique<FakeXServer>(listeners_[0], kXSetupSucceeded));
    servers_.push_back(std::make_unique<FakeXServer>(listeners_[1], kXSetupFailed));
    // The live Wayland socket keeps listening. The stale one is closed right after binding, which
    // leaves its file behind with nobody accepting on it.
    wayland_ = ListenOn(runtime_.File(kLiveWayland), false);
    ASSERT_GE(wayland_, 0);
    const int stale = ListenOn(runtime_.File(kStaleWayland), false);
    ASSERT_GE(stale, 0);
    close(stale);
  }
  // The servers go first, so their threads stop polling before the sockets they poll are closed.
  void TearDown() override {
    servers_.clear();
    for (int fd : listeners_) close(fd);
    if (wayland_ >= 0) close(wayland_);
  }

  test::TempFolder runtime_;
  std::vector<int> listeners_;  // the live, the refusing and the silent X server
  std::vector<std::unique_ptr<FakeXServer>> servers_;
  int wayland_ = -1;
};

TEST_P(DisplayProbeTest, FindsADisplayThatAnswersAndSaysWhyNoneDoes) {
  // Builds this case's environment against this test's own runtime folder.
  const DisplayEnvironment environment = GetParam().environment(runtime_.Path().string());
  EXPECT_EQ(DisplayProblem(environment), GetParam().problem);
}

// By the cases below, the fields are DISPLAY, WAYLAND_DISPLAY, the runtime folder and the Qt
// platform; `X` sets only the first.
DisplayEnvironment X(const std::string& display) {
  return {display, "", "", ""};
}
DisplayEnvironment Wayland(const char* name, const std::string& runtime) {
  return {"", name, runtime, ""};
}

// A shared prefix; each case closes the parenthesis itself, except that the case with both
// displays gone adds WAYLAND_DISPLAY inside it.
const std::string kDeadX = std::string("the display does not answer (DISPLAY=") + kDeadDisplay;

INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayProbeTest,
    ::testing::Values(
        ProbeCase{"NoDisplayNamed", [](const std::string&) { return X(""); },
                  "no display (DISPLAY and WAYLAND_DISPLAY are unset)"},
        ProbeCase{"QtPlatformNamed",
                  [](const std::string&) {
                    // A named Qt platform counts as a display even though neither DISPLAY nor
                    // WAYLAND_DISPLAY is set.
                    return DisplayEnvironment{"", "", "", "offscreen"};
                  },
                  std::nullopt},
        ProbeCase{"QtPlatformNamedBesideADeadDisplay",
                  [](const std::string&) {
                    // With a Qt platform named, a dead DISPLAY beside it is no problem either.
                    return DisplayEnvironment{kDeadDisplay, "", "", "xcb"};
                  },
                  std::nullopt},
        ProbeCase{"XWithoutServer", [](const std::string&) { return X(kDeadDisplay); },
                  kDeadX + ")"},
        ProbeCase{"XScreenWithoutServer",
                  [](const std::string&) { return X(std::string(kDeadDisplay) + ".0"); },
                  kDeadX + ".0)"},
        ProbeCase{"XServerLettingTheUserIn", [](const std::string&) { return X(kLiveDisplay); },
                  std::nullopt},
        ProbeCase{"XServerRefusingTheUser", [](const std::string&) { return X(kRefusingDisplay); },
                  std::string("the display refuses this user (DISPLAY=") + kRefusingDisplay +
                      "); set XAUTHORITY to the display's authorization file, or start the "
                      "helper as the display's user"},
        ProbeCase{"XServerSayingNothing", [](const std::string&) { return X(kSilentDisplay); },
                  std::string("the display does not answer (DISPLAY=") + kSilentDisplay + ")"},
        ProbeCase{"XScreenOfAListeningServer",
                  [](const std::string&) { return X(std::string(kLiveDisplay) + ".1"); },
                  std::nullopt},
        ProbeCase{"RemoteXLeftToQt", [](const std::string&) { return X("elsewhere.example:0"); },
                  std::nullopt},
        ProbeCase{"WaylandListening",
                  [](const std::string& runtime) { return Wayland(kLiveWayland, runtime); },
                  std::nullopt},
        ProbeCase{"WaylandListeningAtAnAbsolutePath",
                  [](const std::string& runtime) {
                    // An absolute WAYLAND_DISPLAY reaches the live socket even though the runtime
                    // folder does not exist.
                    const std::string path = runtime + "/" + kLiveWayland;
                    return DisplayEnvironment{"", path, "/nonexistent", ""};
                  },
                  std::nullopt},
        ProbeCase{
            "WaylandSocketLeftByAGoneCompositor",
            [](const std::string& runtime) { return Wayland(kStaleWayland, runtime); },
            std::string("the display does not answer (WAYLAND_DISPLAY=") + kStaleWayland + ")"},
        ProbeCase{"WaylandAndXBothGone",
                  [](const std::string& runtime) {
                    // With both displays dead, a single message names both.
                    return DisplayEnvironment{kDeadDisplay, kMissingWayland, runtime, ""};
                  },
                  kDeadX + ", WAYLAND_DISPLAY=" + kMissingWayland + ")"},
        ProbeCase{"WaylandGoneButXListening",
                  [](const std::string& runtime) {
                    // A live X server is enough, even though the Wayland socket is missing.
                    return DisplayEnvironment{kLiveDisplay, kMissingWayland, runtime, ""};
                  },
                  std::nullopt}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vo
