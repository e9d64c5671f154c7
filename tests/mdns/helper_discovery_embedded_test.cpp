// The helper program with no avahi-daemon in reach: its DNS-SD library runs the embedded
// responder, against python3-zeroconf.
#include "mdns/helper_discovery_behaviour.h"
#include "mdns/mdns_sandbox.h"

namespace vo::testing {

const char kHelperBackend[] = "embedded";

INSTANTIATE_TEST_SUITE_P(Embedded, HelperPlayerTest, ::testing::Values(PeerKind::kZeroconf),
                         HelperPlayerTestName);

}  // namespace vo::testing

int main(int argc, char** argv) {
  return vo::testing::RunTestsInMdnsSandbox(argc, argv, vo::testing::Responder::kNone);
}
