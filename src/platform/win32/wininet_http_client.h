#pragma once
// HttpClient over WinINet: bounded waits, no proxy, no redirects, no cache, no cookies. One
// session serves every request; WinINet keeps a player's connection open between requests.
//
// The session is asynchronous: each call that would block returns at once and the status
// callback tells when it has ended. The requesting thread waits for that in short slices and asks
// between them whether the transfer is still wanted, so a stopping helper or a phone that went
// away ends a transfer at once, however long the player holds it. It then closes the request
// itself, on its own thread, so a handle is never closed twice nor used after its close.
#include "platform/http_client.h"

namespace vo {

class WinInetHttpClient : public HttpClient {
 public:
  WinInetHttpClient();
  ~WinInetHttpClient() override;
  WinInetHttpClient(const WinInetHttpClient&) = delete;
  WinInetHttpClient& operator=(const WinInetHttpClient&) = delete;

  HttpGetResult Get(const HttpGetRequest& request,
                    const std::function<bool(std::string_view chunk)>& sink) override;

 private:
  void* session_;  // the WinINet session handle; null when WinINet could not start
};

}  // namespace vo
