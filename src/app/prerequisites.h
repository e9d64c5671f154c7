#pragma once
// What the helper needs before it starts: a system it runs on, and a DNS-SD library that loads and
// can start a backend, without which players can neither be found nor pair with the helper.
#include <optional>
#include <string>

#include "platform/dnssd_api.h"

namespace vo {

inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kDnsSdMissingMessage[] =
    "Bonjour is not installed on the system. Do you want to be taken to Bonjour website to "
    "download and install it?";

// Every Linux system the helper builds on is new enough.
inline bool CheckWindowsVersion() {
  return true;
}

// Nothing when DNS-SD works; otherwise the reason, for the user, in one line. A loaded library
// must start a browse, which starts its backend.
std::optional<std::string> DnsSdProblem(DnsSdApi* dnsSd, const std::string& loadError);

}  // namespace vo
