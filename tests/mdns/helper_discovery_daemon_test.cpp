// The helper program with avahi-daemon on the system bus: its DNS-SD library goes through the
// daemon, against Avahi's own tools and python3-zeroconf.
#include <gmock/gmock.h>

#include <chrono>

#include "mdns/helper_discovery_behaviour.h"
#include "mdns/mdns_sandbox.h"
#include "mdns/remote_service.h"

namespace vo::testing {

const char kHelperBackend[] = "avahi-daemon";

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The daemon publishes the helper's service once it has probed the name, about a second.
constexpr auto kPublishTimeout = 10s;

TEST_F(HelperDiscoveryTest, AvahiBrowseSeesTheHelpersServiceWithItsTxtEntriesInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  std::string seen;
  WaitUntil(
      [&] {
        for (const std::string& line : AvahiBrowseResolved("_touch-remote._tcp")) {
          if (line.find(kRemoteNameAvahiBrowse) != std::string::npos) {
            seen = line;
          }
        }
        return !seen.empty();
      },
      kPublishTimeout, 200ms);
  ASSERT_FALSE(seen.empty()) << "avahi-browse did not resolve the helper's service";
  // Built piece by piece: GCC 12 at -O3 misreads ";" + number as an overlapping copy.
  std::string portField = ";";
  portField += std::to_string(port_);
  portField += ';';
  EXPECT_THAT(seen, HasSubstr(portField));
  EXPECT_THAT(seen, HasSubstr(kRemoteTxtAvahiBrowse));
}

INSTANTIATE_TEST_SUITE_P(Daemon, HelperPlayerTest,
                         ::testing::Values(PeerKind::kAvahiPublish, PeerKind::kZeroconf),
                         HelperPlayerTestName);

}  // namespace
}  // namespace vo::testing

int main(int argc, char** argv) {
  return vo::testing::RunTestsInMdnsSandbox(argc, argv, vo::testing::Responder::kAvahiDaemon);
}
