#pragma once
// An HTTP GET to a player, with bounded waits and a bounded reply. platform/linux/ implements it
// over libcurl.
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
  std::string host;
  std::uint16_t port = 0;
  std::string target;  // path and query, sent as they are
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds transferTimeout{0};
};

struct HttpGetResult {
  bool transferred = false;  // a complete reply arrived (any status)
  long status = 0;
  std::string error;  // one line for the log when nothing usable arrived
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
