#pragma once
// The library's behaviour that both backends share. dnssd_behaviour.cpp holds the tests; each
// backend's test program instantiates the peer-parameterised ones with the peers it can run.
#include <gtest/gtest.h>

#include "platform/dnssd/dns_sd_interface.h"
#include "support/mdns_peers.h"

namespace vo::testing {

// What each program expects of the backend its sandbox leads to; defined by the program.
struct ExpectedBackend {
  const char* name;                                  // as VoDnsSdBackendName gives it
  DNSServiceErrorType allowedInterfacesOnceRunning;  // VoDnsSdSetAllowedInterfaces's answer then
};
extern const ExpectedBackend kExpectedBackend;

// Tests against one independent implementation on the other side.
class PeerTest : public ::testing::TestWithParam<PeerKind> {};

inline std::string PeerTestName(const ::testing::TestParamInfo<PeerKind>& info) {
  return PeerName(info.param);
}

}  // namespace vo::testing
