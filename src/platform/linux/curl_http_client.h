#pragma once
// HttpClient over libcurl's easy interface: one handle per request, bounded waits, no proxy, no
// redirects, the target sent as it is.
#include "platform/http_client.h"

namespace vo {

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  HttpGetResult Get(const HttpGetRequest& request,
                    const std::function<bool(std::string_view chunk)>& sink) override;
};

}  // namespace vo
