#pragma once
// The helper announced to players as a remote: the "_touch-remote._tcp." service with its TXT
// record, so that a player lists it under its remotes and sends its pairing request to the
// helper's HTTP server.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/helper_state.h"
#include "discovery/player_discovery.h"
#include "platform/dnssd_api.h"

namespace vo {

inline constexpr char kRemoteServiceType[] = "_touch-remote._tcp.";
inline constexpr char kRemoteInstanceName[] = "Didura Dirudiz Evivaz Odivodo";
inline constexpr char kRemoteShortName[] = "VuvarerOvozed";

// The TXT entries in the order they go on the wire.
TxtEntries RemoteTxtEntries();

struct RemoteRegistration {
  bool started = false;
  std::unique_ptr<DnsSdOperation> startupBrowse;  // handed to the browse thread
  std::unique_ptr<DnsSdOperation> service;        // registered while this is held
  std::uint16_t port = 0;
  std::string txt;
  // Set by the registration's reply function when the DNS-SD service reports a failure (its
  // daemon went away, say); shared with that function, which may outlive a moved registration.
  std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
};

// Loads the remembered player, starts the start-up browse (whose replies go to the discovery),
// registers the service on the port of the helper's HTTP server and keeps this computer's
// addresses for the pairing window.
RemoteRegistration RegisterRemoteService(HelperState& state, DnsSdApi& dnsSd,
                                         PlayerDiscovery& discovery, std::uint16_t port,
                                         const std::vector<std::string>& localAddresses);

// Reads what the DNS-SD service reported about the registration, without waiting, and registers
// again when it failed, so that players keep finding the helper after the daemon restarted. The
// browse thread calls it once per cycle.
void KeepRemoteServiceRegistered(HelperState& state, DnsSdApi& dnsSd,
                                 RemoteRegistration& registration);

}  // namespace vo
