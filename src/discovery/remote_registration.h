#pragma once
// The helper announced to players as a remote: the "_touch-remote._tcp." service with its TXT
// record, so that a player lists it under its remotes and sends its pairing request to the
// helper's HTTP server.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/helper_state.h"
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
};

// Loads the remembered player, runs the start-up browse, registers the service on the port of the
// helper's HTTP server and keeps this computer's addresses for the pairing window.
RemoteRegistration RegisterRemoteService(HelperState& state, DnsSdApi& dnsSd, std::uint16_t port,
                                         const std::vector<std::string>& localAddresses);

}  // namespace vo
