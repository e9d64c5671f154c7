// The helper program with avahi-daemon on the system bus: its DNS-SD library goes through the
// daemon, against Avahi's own tools and python3-zeroconf.
#include <gmock/gmock.h>

#include <chrono>

#include "mdns/helper_discovery_behaviour.h"
#include "mdns/mdns_sandbox.h"
#include "mdns/remote_service.h"
#include "support/private_network.h"

namespace vo::testing {

const char kHelperBackend[] = "avahi-daemon";

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The daemon publishes the helper's service once it has probed the name, about a second.
constexpr auto kPublishTimeout = 10s;
// The helper registers again at the end of its 3 s browse cycle once the daemon has gone; its
// library looks for a daemon that is back once a second.
constexpr auto kTakeOverTimeout = 10s;

TEST_F(HelperDiscoveryTest, AvahiBrowseSeesTheHelpersServiceWithItsTxtEntriesInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  auto seen =
      WaitForAvahiBrowseResolved("_touch-remote._tcp", kRemoteNameAvahiBrowse, kPublishTimeout);
  ASSERT_TRUE(seen) << "avahi-browse did not resolve the helper's service";
  // Built piece by piece: GCC 12 at -O3 misreads ";" + number as an overlapping copy.
  std::string portField = ";";
  portField += std::to_string(port_);
  portField += ';';
  EXPECT_THAT(*seen, HasSubstr(portField));
  EXPECT_THAT(*seen, HasSubstr(kRemoteTxtAvahiBrowse));
}

// When avahi-daemon stops, the helper's own responder takes over; when the daemon is back, it
// serves the helper again, registration and browse, and the helper's own responder stops.
TEST_F(HelperDiscoveryTest, AfterAvahiDaemonRestartsItServesTheHelperAgain) {
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  const int helper = helper_->Process().Pid();
  struct RunningDaemonAfterwards {
    ~RunningDaemonAfterwards() { StartAvahiDaemon(); }
  } forTheTestsAfter;

  StopAvahiDaemon();
  ASSERT_TRUE(WaitUntil([&] { return HoldsUdpPort(helper, kMdnsPort); }, kTakeOverTimeout))
      << "the helper's own responder did not take over\n"
      << HelperErrors();
  ASSERT_TRUE(StartAvahiDaemon());
  EXPECT_TRUE(WaitUntil([&] { return !HoldsUdpPort(helper, kMdnsPort); }, kTakeOverTimeout))
      << "the helper's own responder still runs beside avahi-daemon";

  EXPECT_TRUE(
      WaitForAvahiBrowseResolved("_touch-remote._tcp", kRemoteNameAvahiBrowse, kPublishTimeout))
      << "avahi-browse does not resolve the helper's service";
  auto player =
      Announce(PeerKind::kAvahiPublish, "_touch-able._tcp", "Studio", 3689, {"CtlN=Studio"});
  ASSERT_TRUE(player->WaitUntilAnnounced(kPublishTimeout));
  EXPECT_TRUE(helper_->WaitForStatusLine(PlayerStatusLine(DisplayNameOf(player->HostTarget()),
                                                          "Studio", "127.0.0.1", 3689, true, true),
                                         kPublishTimeout))
      << helper_->LastStatus();
}

INSTANTIATE_TEST_SUITE_P(Daemon, HelperPlayerTest,
                         ::testing::Values(PeerKind::kAvahiPublish, PeerKind::kZeroconf),
                         HelperPlayerTestName);

}  // namespace
}  // namespace vo::testing

int main(int argc, char** argv) {
  return vo::testing::RunTestsInMdnsSandbox(argc, argv, vo::testing::Responder::kAvahiDaemon);
}
