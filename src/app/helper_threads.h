#pragma once
// The helper's worker threads: the HTTP server (its connections served by workers of its own),
// the player browse loop with the remote registration, and the player login loop. They start in
// that order and end in order: Stop() clears `running`, wakes them and joins them.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/helper_state.h"
#include "discovery/player_discovery.h"
#include "discovery/remote_registration.h"
#include "platform/socket.h"

namespace vo {

class HelperThreads {
 public:
  // Without DNS-SD (null) the helper serves phones and logs in to players named by hand only.
  HelperThreads(HelperState& state, SocketServer& listener, DnsSdApi* dnsSd = nullptr,
                const std::vector<std::string>& localAddresses = {});
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  void Stop();
  bool Registered() const { return registration_.started; }

 private:
  HelperState& state_;
  std::atomic<bool> stopServer_{false};
  // Made before the registration and destroyed after it: the start-up browse's replies reach it.
  std::unique_ptr<PlayerDiscovery> discovery_;
  RemoteRegistration registration_;
  std::thread server_;
  std::thread browse_;
  std::thread login_;
};

}  // namespace vo
