#pragma once
// Hands an address to the user's desktop, whose browser opens it. platform/linux/ runs xdg-open.
#include <string>

namespace vo {

class Shell {
 public:
  virtual ~Shell() = default;
  // Starts the opening and returns without waiting for the browser; false when it could not be
  // started at all.
  virtual bool OpenUrl(const std::string& url) = 0;
};

}  // namespace vo
