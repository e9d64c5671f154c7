#include "app/helper_threads.h"

#include "bridge/phone_router.h"
#include "discovery/login_loop.h"
#include "http/http_server.h"

namespace vo {

HelperThreads::HelperThreads(HelperState& state, SocketServer& listener) : state_(state) {
  state_.running = true;
  server_ = std::thread([this, &listener] {
    RequestHandler handler = [this](HttpRequest& request) {
      return HandlePhoneRequest(state_, request);
    };
    try {
      RunHttpServer(listener, handler, stopServer_);
    } catch (const SocketError& error) {
      state_.log.Write(std::string("HTTP server stopped: ") + error.what());
    }
  });
  login_ = std::thread([this] { PlayerLoginLoop(state_); });
}

HelperThreads::~HelperThreads() {
  Stop();
}

void HelperThreads::Stop() {
  state_.running = false;
  stopServer_ = true;
  if (login_.joinable()) login_.join();
  if (server_.joinable()) server_.join();
}

}  // namespace vo
