#pragma once
// An http or https address taken apart for the HTTP client: scheme, host, port and path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

struct HttpUrl {
  bool secure = false;  // https
  std::string host;     // a name or an IPv4 address; an IPv6 address without its brackets
  std::uint16_t port = 0;
  std::string path;  // begins with "/"
};

// "http://host[:port][/path]" or the same with "https://"; the scheme in either case. Empty for
// anything else: another scheme, user information ("user@"), a query or a fragment, an empty host
// or port, a port outside 1 to 65535, blanks, control or non-ASCII characters anywhere.
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);

}  // namespace vo
