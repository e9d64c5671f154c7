#include "discovery/login_loop.h"

#include <thread>

#include "bridge/player_client.h"

namespace vo {

namespace {

// The loop notices a cleared `running` within this step, so shutdown never waits a whole interval.
constexpr std::chrono::milliseconds kStopCheckStep{50};

void WaitWhileRunning(const HelperState& state, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (state.running) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kStopCheckStep, until - now));
  }
}

}  // namespace

void PlayerLoginLoop(HelperState& state) {
  while (state.running) {
    if (!state.playerConnected) {
      if (auto index = state.foundPlayers.FindActivePlayer()) {
        LoginToPlayer(state, *index, nullptr, false);
      }
    }
    WaitWhileRunning(state, kLoginInterval);
  }
}

}  // namespace vo
