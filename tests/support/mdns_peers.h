#pragma once
// Independent mDNS implementations on the other side: python3-zeroconf, and Avahi's own tools
// (which need the sandbox's avahi-daemon). They run as child processes inside the sandbox.
#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/hex_text.h"

namespace vo::testing {

enum class PeerKind { kZeroconf, kAvahiPublish };

const char* PeerName(PeerKind kind);
void PrintTo(PeerKind kind, std::ostream* os);

// A service announced by a peer until Withdraw() or destruction.
class Announcement {
 public:
  virtual ~Announcement() = default;
  // Whether the peer reports the service established within the time.
  virtual bool WaitUntilAnnounced(std::chrono::milliseconds timeout) = 0;
  // Ends the announcement; the peer says goodbye on the network.
  virtual void Withdraw() = 0;
  // The host target the service's SRV record names ("studio-pc.local.").
  virtual std::string HostTarget() const = 0;
};

// The host that the zeroconf peer's services live on unless told otherwise, with the address
// 127.0.0.1.
inline constexpr char kZeroconfHost[] = "studio-pc.local.";

// Announces the service (type without "local.", e.g. "_touch-able._tcp") on 127.0.0.1 with the
// TXT entries in order. The zeroconf peer names the zeroconfHost as its host; avahi-publish
// announces on the daemon's own host.
std::unique_ptr<Announcement> Announce(PeerKind kind, const std::string& type,
                                       const std::string& name, int port,
                                       const std::vector<std::string>& txtEntries,
                                       const std::string& zeroconfHost = kZeroconfHost);

// Announces the service on the host without an address record for it, as a player that left
// without a goodbye leaves its service behind: a resolve names the host, and no address query for
// it is ever answered. The host ends with ".local.".
std::unique_ptr<Announcement> AnnounceWithoutAddress(PeerKind kind, const std::string& type,
                                                     const std::string& name, int port,
                                                     const std::string& host);

// python3-zeroconf browsing a type until destroyed.
class ZeroconfBrowser {
 public:
  explicit ZeroconfBrowser(const std::string& type);
  // The "found" line for the instance ("found NAME port=... server=... txt=HEX").
  std::optional<std::string> WaitForFound(const std::string& name,
                                          std::chrono::milliseconds timeout) const;
  bool WaitForRemoved(const std::string& name, std::chrono::milliseconds timeout) const;

 private:
  ChildProcess process_;
};

// What avahi-browse resolves for the type, one parsable line per service ("=;lo;IPv4;...").
std::vector<std::string> AvahiBrowseResolved(const std::string& type);
// The line that avahi-browse resolves for the type holding the part, asked for again until the
// time is up; nothing when none came.
std::optional<std::string> WaitForAvahiBrowseResolved(const std::string& type,
                                                      const std::string& part,
                                                      std::chrono::milliseconds timeout);

}  // namespace vo::testing
