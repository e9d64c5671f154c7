#pragma once
// The helper program on the sandbox's network: what it announces and how it finds players, the
// same with either DNS-SD backend. helper_discovery_behaviour.cpp holds the tests; each backend's
// program instantiates the peer-parameterised ones with the peers it can run.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/headless_helper.h"
#include "support/mdns_peers.h"

namespace vo::testing {

// The backend the helper names once it has announced itself ("Announced to players through
// avahi-daemon"); each program defines it for the backend its sandbox leads to.
extern const char kHelperBackend[];

// The row text the helper shows for a player on the host: "studio-pc (studio-pc.local.)".
std::string DisplayNameOf(const std::string& hostTarget);

// A helper in a temporary home, on a port of its own.
class HelperDiscoveryTest : public ::testing::Test {
 protected:
  // Starts the helper with the settings lines (after its Port) and waits until it has announced
  // itself through the expected backend.
  void StartHelper(const std::string& settings = "");
  void TearDown() override;
  std::string HelperErrors() { return helper_ ? helper_->Process().Errors() : std::string(); }

  TempHome home_;
  int port_ = 0;
  std::unique_ptr<HeadlessHelper> helper_;
};

// Against one independent implementation on the players' side.
class HelperPlayerTest : public HelperDiscoveryTest,
                         public ::testing::WithParamInterface<PeerKind> {};

inline std::string HelperPlayerTestName(const ::testing::TestParamInfo<PeerKind>& info) {
  return PeerName(info.param);
}

}  // namespace vo::testing
