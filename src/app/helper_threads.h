#pragma once
// The helper's worker threads: the HTTP server (one connection at a time) and the player login
// loop. They start together and end in order: Stop() clears `running`, wakes both and joins them.
#include <atomic>
#include <thread>

#include "app/helper_state.h"
#include "platform/socket.h"

namespace vo {

class HelperThreads {
 public:
  HelperThreads(HelperState& state, SocketServer& listener);
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  void Stop();

 private:
  HelperState& state_;
  std::atomic<bool> stopServer_{false};
  std::thread server_;
  std::thread login_;
};

}  // namespace vo
