#pragma once
#include "platform/clock.h"

namespace vo {

// Milliseconds of the monotonic clock, wrapping at 2^32 like a tick count.
class SteadyClock : public Clock {
 public:
  std::uint32_t TickMs() override;
};

}  // namespace vo
