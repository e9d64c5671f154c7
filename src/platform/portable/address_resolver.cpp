#include "platform/portable/address_resolver.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/winsock_startup.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace vo {

std::optional<std::string> ResolveIpv4(const std::string& host) {
  // Windows takes an empty name for this computer's own; it names no host.
  if (host.empty()) return std::nullopt;
#ifdef _WIN32
  if (!StartWinsock()) return std::nullopt;
#endif
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  auto* address = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  const char* converted = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  if (!converted) return std::nullopt;
  return std::string(text);
}

}  // namespace vo
