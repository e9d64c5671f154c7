#pragma once
#include "platform/clock.h"

namespace vo {

// Milliseconds since Windows started, wrapping at 2^32 after about 49.7 days.
class TickCountClock : public Clock {
 public:
  std::uint32_t TickMs() override;
};

}  // namespace vo
