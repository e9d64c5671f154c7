#include "discovery/remote_registration.h"

#include "app/settings.h"
#include "discovery/player_discovery.h"

namespace vo {

TxtEntries RemoteTxtEntries() {
  return {
      {"DvNm", kRemoteShortName}, {"RemV", "10000"}, {"DvTy", "iPod"},
      {"RemN", "Remote"},         {"txtvers", "1"},  {"Pair", kPairingGuid},
  };
}

RemoteRegistration RegisterRemoteService(HelperState& state, DnsSdApi& dnsSd, std::uint16_t port,
                                         const std::vector<std::string>& localAddresses) {
  RemoteRegistration registration;
  state.log.Write("Bonjour registration started");
  LoadRememberedPlayer(state);

  PlayerDiscovery discovery(state, dnsSd);
  std::int32_t error = kDnsSdNoError;
  registration.startupBrowse = discovery.StartBrowse(&error);
  if (!registration.startupBrowse || error != kDnsSdNoError) {
    state.log.Write("dnsError");
    registration.startupBrowse = nullptr;
    return registration;
  }

  std::string txt = dnsSd.BuildTxtRecord(RemoteTxtEntries());
  registration.service = dnsSd.Register(
      0, 0, kRemoteInstanceName, kRemoteServiceType, port, txt, [](const RegisterReply&) {},
      &error);

  std::string text, list;
  for (const auto& address : localAddresses) {
    if (!text.empty()) {
      text += "\r\n";
      list += ",";
    }
    text += address;
    list += address;
  }
  {
    std::lock_guard lock(state.localAddressesMutex);
    state.localAddressesText = std::move(text);
    state.localAddressesList = std::move(list);
  }
  state.log.Write("Bonjour registered & socket opened");
  registration.started = true;
  return registration;
}

}  // namespace vo
