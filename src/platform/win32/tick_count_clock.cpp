#include "platform/win32/tick_count_clock.h"

#include <windows.h>

namespace vo {

std::uint32_t TickCountClock::TickMs() {
  return GetTickCount();
}

}  // namespace vo
