#include "platform/portable/http_origin.h"

namespace vo {

std::string OriginOf(const HttpGetRequest& request) {
  const bool bracketed = request.host.find(':') != std::string::npos;
  return (request.secure ? "https://" : "http://") +
         (bracketed ? "[" + request.host + "]" : request.host) + ":" + std::to_string(request.port);
}

std::optional<std::string> RefusedTarget(const HttpGetRequest& request) {
  if (request.target.starts_with('/')) return std::nullopt;
  return "GET " + request.target + ": the target is not a path";
}

std::string FailedRequest(const HttpGetRequest& request, const std::string& failure) {
  return "GET " + request.target + " from " + OriginOf(request) + " failed: " + failure;
}

}  // namespace vo
