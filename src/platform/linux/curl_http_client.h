#pragma once
// HttpClient over libcurl: bounded waits, no proxy, no redirects, the target sent as it is.
// Connections to a player are kept between requests: each transfer borrows a session (a multi
// handle with its easy handle, holding at most one open connection) and gives it back, so the
// next request to the same player goes over the connection the player kept open.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace vo {

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpGetResult Get(const HttpGetRequest& request,
                    const std::function<bool(std::string_view chunk)>& sink) override;

 private:
  struct Session;

  std::unique_ptr<Session> TakeSession(const std::string& origin);
  void ReturnSession(std::unique_ptr<Session> session);

  std::mutex idleMutex_;                        // guards idle_
  std::vector<std::unique_ptr<Session>> idle_;  // most recently used last
};

}  // namespace vo
