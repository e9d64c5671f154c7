#include "discovery/remote_registration.h"

#include "app/settings.h"

namespace vo {

namespace {

std::unique_ptr<DnsSdOperation> Register(DnsSdApi& dnsSd, RemoteRegistration& registration) {
  std::int32_t error = kDnsSdNoError;
  registration.failed->store(false);
  return dnsSd.Register(
      0, 0, kRemoteInstanceName, kRemoteServiceType, registration.port, registration.txt,
      [failed = registration.failed](const RegisterReply& reply) {
        if (reply.error != kDnsSdNoError) failed->store(true);
      },
      &error);
}

}  // namespace

TxtEntries RemoteTxtEntries() {
  return {
      {"DvNm", kRemoteShortName}, {"RemV", "10000"}, {"DvTy", "iPod"},
      {"RemN", "Remote"},         {"txtvers", "1"},  {"Pair", kPairingGuid},
  };
}

RemoteRegistration RegisterRemoteService(HelperState& state, DnsSdApi& dnsSd,
                                         PlayerDiscovery& discovery, std::uint16_t port,
                                         const std::vector<std::string>& localAddresses) {
  RemoteRegistration registration;
  state.log.Write("Bonjour registration started");
  LoadRememberedPlayer(state);

  std::int32_t error = kDnsSdNoError;
  registration.startupBrowse = discovery.StartBrowse(&error);
  if (!registration.startupBrowse || error != kDnsSdNoError) {
    state.log.Write("dnsError");
    registration.startupBrowse = nullptr;
    return registration;
  }

  registration.port = port;
  registration.txt = dnsSd.BuildTxtRecord(RemoteTxtEntries());
  registration.service = Register(dnsSd, registration);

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

void KeepRemoteServiceRegistered(HelperState& state, DnsSdApi& dnsSd,
                                 RemoteRegistration& registration) {
  if (!registration.started) return;
  if (registration.service) {
    while (registration.service->WaitForReply(std::chrono::milliseconds(0))) {
      registration.service->ProcessResult();
    }
  }
  if (registration.service && !registration.failed->load()) return;
  if (registration.service) state.log.Write("Bonjour registration lost; registering again");
  registration.service = nullptr;
  registration.service = Register(dnsSd, registration);
}

}  // namespace vo
