#include "app/helper_threads.h"

#include "bridge/phone_router.h"
#include "discovery/login_loop.h"
#include "http/http_server.h"

namespace vo {

HelperThreads::HelperThreads(HelperState& state, SocketServer& listener, DnsSdApi* dnsSd,
                             const std::vector<std::string>& localAddresses)
    : state_(state) {
  state_.running = true;
  server_ = std::thread([this, &listener] {
    RequestHandler handler = [this](HttpRequest& request) {
      return HandlePhoneRequest(state_, request);
    };
    try {
      RunHttpServer(listener, handler, stopServer_);
    } catch (const SocketError& error) {
      state_.log.Write(std::string("HTTP server stopped: ") + error.what());
      state_.serverFailed = true;
    }
  });
  if (dnsSd) {
    discovery_ = std::make_unique<PlayerDiscovery>(state_, *dnsSd);
    // Players send their pairing request to the port the server really listens on.
    registration_ = RegisterRemoteService(
        state_, *dnsSd, *discovery_, static_cast<std::uint16_t>(listener.Port()), localAddresses);
    // From here on the browse thread alone touches the discovery and the registration, until
    // Stop() joined it.
    browse_ = std::thread([this, dnsSd] {
      discovery_->RunBrowseLoop(std::move(registration_.startupBrowse), [this, dnsSd] {
        KeepRemoteServiceRegistered(state_, *dnsSd, registration_);
      });
    });
  }
  login_ = std::thread([this] { PlayerLoginLoop(state_); });
}

HelperThreads::~HelperThreads() {
  Stop();
}

void HelperThreads::Stop() {
  state_.running = false;
  stopServer_ = true;
  if (login_.joinable()) login_.join();
  if (browse_.joinable()) browse_.join();
  if (server_.joinable()) server_.join();
  registration_.service = nullptr;
}

}  // namespace vo
