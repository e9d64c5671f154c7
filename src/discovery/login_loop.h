#pragma once
#include <chrono>

#include "app/helper_state.h"

namespace vo {

inline constexpr std::chrono::milliseconds kLoginInterval{1000};

// Once a second, while no player is connected, logs in to the active player. Returns soon after
// state.running is cleared.
void PlayerLoginLoop(HelperState& state);

}  // namespace vo
