#pragma once
// Where an HTTP request goes, as both platforms' clients write it into addresses and log lines.
#include <optional>
#include <string>

#include "platform/http_client.h"

namespace vo {

// "scheme://host:port"; an IPv6 address in brackets, so that its colons are not taken for the
// port's.
std::string OriginOf(const HttpGetRequest& request);

// The log line for a request that its target alone rules out, or nothing when the target is a
// path: glued behind "host:port", any other target would name another host ("@elsewhere/...") or
// another port.
std::optional<std::string> RefusedTarget(const HttpGetRequest& request);

// The log line for a request that failed.
std::string FailedRequest(const HttpGetRequest& request, const std::string& failure);

}  // namespace vo
