#pragma once
// Millisecond ticks that wrap at 2^32, as the helper's timers expect; tests give their own.
#include <cstdint>

namespace vo {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t TickMs() = 0;
};

}  // namespace vo
