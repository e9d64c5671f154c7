#pragma once
// An HTTP GET to a player or a web site, with bounded waits and a bounded reply. platform/linux/
// implements it over libcurl.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo {

struct HttpGetRequest {
  bool secure = false;  // https, for a site on the internet; players speak plain http
  std::string host;     // a name or an address; an IPv6 address without brackets
  std::uint16_t port = 0;
  std::string target;  // path and query, sent as they are
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds connectTimeout{0};  // zero: the client's own bound
  // Zero: no limit of its own. The transfer then lasts while `abandoned` says no and the peer's
  // connection lives (keep-alive probes find a peer that went away without a word); a player's
  // long poll is held open that way for as long as the player holds it.
  std::chrono::milliseconds transferTimeout{0};
  // Asked often while the transfer waits (every few dozen milliseconds at most); true gives the
  // transfer up at once: the helper is stopping, or the phone that asked has gone.
  std::function<bool()> abandoned;
};

struct HttpGetResult {
  bool transferred = false;  // a complete reply arrived (any status)
  long status = 0;
  std::string error;       // one line for the log when nothing usable arrived
  bool abandoned = false;  // given up because the request's `abandoned` said so
  // Where a redirection (status 3xx) points, as an absolute address; empty otherwise. The client
  // never follows it itself.
  std::string location{};  // braced: initialisers that end before it stay complete
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Hands each chunk of the reply body to the sink; the sink returns false to stop the transfer,
  // which then counts as transferred with the bytes taken so far.
  virtual HttpGetResult Get(const HttpGetRequest& request,
                            const std::function<bool(std::string_view chunk)>& sink) = 0;
};

}  // namespace vo
