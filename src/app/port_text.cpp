#include "app/port_text.h"

namespace vo {

namespace {

// Port 0 asks the system for any port: never one that a user or a peer means.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

}  // namespace

std::optional<int> ParsePortText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
    if (port > kHighestPort) return std::nullopt;
  }
  if (port < kLowestPort) return std::nullopt;
  return port;
}

}  // namespace vo
