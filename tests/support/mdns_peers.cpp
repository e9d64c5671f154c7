#include "support/mdns_peers.h"

#include <unistd.h>

#include <sstream>
#include <thread>

#include "support/private_network.h"

namespace vo::testing {

namespace {

using namespace std::chrono_literals;

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kZeroconfPeer[] = VO_TEST_SUPPORT_DIR "/zeroconf_peer.py";
constexpr char kZeroconfAddress[] = "127.0.0.1";
// What the zeroconf peer takes for "no address record".
constexpr char kNoAddress[] = "-";

std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  std::string text(name);
  return text.substr(0, text.find('.'));
}

class ZeroconfAnnouncement final : public Announcement {
 public:
  ZeroconfAnnouncement(const std::string& type, const std::string& name, int port,
                       const std::vector<std::string>& txtEntries, const std::string& host,
                       const std::string& address)
      : host_(host),
        process_(kPython, Arguments(type, name, port, txtEntries, host, address),
                 SandboxEnvironment(), ScratchFolder()) {}

  bool WaitUntilAnnounced(std::chrono::milliseconds timeout) override {
    return process_.WaitForText("announced", timeout, false);
  }
  void Withdraw() override { process_.Terminate(); }
  std::string HostTarget() const override { return host_; }

 private:
  static std::vector<std::string> Arguments(const std::string& type, const std::string& name,
                                            int port, const std::vector<std::string>& txtEntries,
                                            const std::string& host, const std::string& address) {
    std::vector<std::string> arguments{kZeroconfPeer,        "announce", type + ".local.", name,
                                       std::to_string(port), host,       address};
    arguments.insert(arguments.end(), txtEntries.begin(), txtEntries.end());
    return arguments;
  }

  std::string host_;
  ChildProcess process_;
};

// avahi-publish registers through the sandbox's avahi-daemon, on the daemon's host name unless
// given another host ("ghost.local."), whose address it then does not publish.
class AvahiPublishAnnouncement final : public Announcement {
 public:
  AvahiPublishAnnouncement(const std::string& type, const std::string& name, int port,
                           const std::vector<std::string>& txtEntries, const std::string& host = "")
      : host_(host),
        process_("/usr/bin/avahi-publish", Arguments(type, name, port, txtEntries, host),
                 SandboxEnvironment(), ScratchFolder()) {}

  bool WaitUntilAnnounced(std::chrono::milliseconds timeout) override {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if ((process_.Output() + process_.Errors()).find("Established under name") !=
          std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void Withdraw() override { process_.Terminate(); }
  std::string HostTarget() const override { return host_.empty() ? HostName() + ".local." : host_; }

 private:
  static std::vector<std::string> Arguments(const std::string& type, const std::string& name,
                                            int port, const std::vector<std::string>& txtEntries,
                                            const std::string& host) {
    std::vector<std::string> arguments{"-s"};
    // avahi-publish takes the host without the root's dot.
    if (!host.empty()) arguments.insert(arguments.end(), {"-H", host.substr(0, host.size() - 1)});
    arguments.insert(arguments.end(), {name, type, std::to_string(port)});
    arguments.insert(arguments.end(), txtEntries.begin(), txtEntries.end());
    return arguments;
  }

  std::string host_;
  ChildProcess process_;
};

}  // namespace

const char* PeerName(PeerKind kind) {
  return kind == PeerKind::kZeroconf ? "Zeroconf" : "AvahiPublish";
}

void PrintTo(PeerKind kind, std::ostream* os) {
  *os << PeerName(kind);
}

std::unique_ptr<Announcement> Announce(PeerKind kind, const std::string& type,
                                       const std::string& name, int port,
                                       const std::vector<std::string>& txtEntries,
                                       const std::string& zeroconfHost) {
  if (kind == PeerKind::kZeroconf) {
    return std::make_unique<ZeroconfAnnouncement>(type, name, port, txtEntries, zeroconfHost,
                                                  kZeroconfAddress);
  }
  return std::make_unique<AvahiPublishAnnouncement>(type, name, port, txtEntries);
}

std::unique_ptr<Announcement> AnnounceWithoutAddress(PeerKind kind, const std::string& type,
                                                     const std::string& name, int port,
                                                     const std::string& host) {
  if (kind == PeerKind::kZeroconf) {
    return std::make_unique<ZeroconfAnnouncement>(type, name, port, std::vector<std::string>{},
                                                  host, kNoAddress);
  }
  return std::make_unique<AvahiPublishAnnouncement>(type, name, port, std::vector<std::string>{},
                                                    host);
}

ZeroconfBrowser::ZeroconfBrowser(const std::string& type)
    : process_(kPython, {kZeroconfPeer, "browse", type + ".local."}, SandboxEnvironment(),
               ScratchFolder()) {}

std::optional<std::string> ZeroconfBrowser::WaitForFound(const std::string& name,
                                                         std::chrono::milliseconds timeout) const {
  std::string start = "found " + name + ".";
  if (!process_.WaitForText(start, timeout, false)) return std::nullopt;
  std::istringstream lines(process_.Output());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return std::nullopt;
}

bool ZeroconfBrowser::WaitForRemoved(const std::string& name,
                                     std::chrono::milliseconds timeout) const {
  return process_.WaitForText("removed " + name + ".", timeout, false);
}

std::vector<std::string> AvahiBrowseResolved(const std::string& type) {
  RunResult result =
      RunProgram("/usr/bin/avahi-browse", {"--resolve", "--parsable", "--terminate", type},
                 SandboxEnvironment(), 15s);
  std::vector<std::string> resolved;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("=;", 0) == 0) resolved.push_back(line);
  }
  return resolved;
}

std::optional<std::string> WaitForAvahiBrowseResolved(const std::string& type,
                                                      const std::string& part,
                                                      std::chrono::milliseconds timeout) {
  std::optional<std::string> seen;
  WaitUntil(
      [&] {
        for (const std::string& line : AvahiBrowseResolved(type)) {
          if (line.find(part) != std::string::npos) seen = line;
        }
        return seen.has_value();
      },
      timeout, 200ms);
  return seen;
}

}  // namespace vo::testing
