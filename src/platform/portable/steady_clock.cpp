#include "platform/portable/steady_clock.h"

#include <chrono>

namespace vo {

std::uint32_t SteadyClock::TickMs() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace vo
