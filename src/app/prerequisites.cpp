#include "app/prerequisites.h"

#include "discovery/player_discovery.h"

namespace vo {

std::optional<std::string> DnsSdProblem(DnsSdApi* dnsSd, const std::string& loadError) {
  if (!dnsSd) return "the DNS-SD library could not be loaded: " + loadError;
  std::int32_t error = kDnsSdNoError;
  auto trial = dnsSd->Browse(
      0, 0, kPlayerServiceType, [](const BrowseReply&) {}, &error);
  if (!trial || error != kDnsSdNoError) {
    return "the DNS-SD library could not start (error " + std::to_string(error) +
           "): neither avahi-daemon answers nor the embedded responder starts";
  }
  return std::nullopt;
}

}  // namespace vo
