#pragma once
// Name look-up over the system's resolver: the same calls on POSIX sockets and Windows Sockets.
#include <optional>
#include <string>

namespace vo {

// The first IPv4 address of a host name or dotted address, as dotted text.
std::optional<std::string> ResolveIpv4(const std::string& host);

}  // namespace vo
