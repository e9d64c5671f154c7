#pragma once
// The process's choice of backend and the settings that shape it.
#include "platform/dnssd/dns_sd_interface.h"

namespace vo::dnssd {

// The interfaces the embedded responder may use (comma-separated names; null or empty: all).
// Refused with kDNSServiceErr_BadState once the embedded responder runs.
DNSServiceErrorType SetAllowedInterfaces(const char* commaSeparatedNames);

// The backend serving new operations, "avahi-daemon" or "embedded", once one was started, else
// null.
const char* BackendName();

}  // namespace vo::dnssd
