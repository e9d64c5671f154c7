// The library with avahi-daemon on the system bus: it goes through the daemon, against Avahi's own
// tools and python3-zeroconf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "mdns/dnssd_behaviour.h"
#include "mdns/dnssd_calls.h"
#include "mdns/mdns_sandbox.h"

namespace vo::testing {

// The daemon serves every operation; the embedded responder's interfaces do not apply.
const ExpectedBackend kExpectedBackend{"avahi-daemon", kDNSServiceErr_NoError};

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(DaemonBackend, AvahiBrowseSeesTheRemoteServiceWithItsTxtEntriesInOrder) {
  OwnedReference ref;
  ReplyLog<RegisterReply> log;
  ASSERT_EQ(RegisterRemote(ref, log), kDNSServiceErr_NoError);
  const RegisterReply* registered = WaitForFirst(ref.get(), log, 10s);
  ASSERT_NE(registered, nullptr);
  ASSERT_EQ(registered->error, kDNSServiceErr_NoError);

  std::string seen;
  for (const std::string& line : AvahiBrowseResolved("_touch-remote._tcp")) {
    if (line.find(kRemoteNameAvahiBrowse) != std::string::npos) seen = line;
  }
  ASSERT_FALSE(seen.empty()) << "avahi-browse did not resolve the remote service";
  EXPECT_THAT(seen, HasSubstr(";_touch-remote._tcp;local;"));
  EXPECT_THAT(seen, HasSubstr(";8910;"));
  // Zeroconf checks the wire bytes.
  EXPECT_THAT(seen, HasSubstr(kRemoteTxtAvahiBrowse));
}

INSTANTIATE_TEST_SUITE_P(Daemon, PeerTest,
                         ::testing::Values(PeerKind::kAvahiPublish, PeerKind::kZeroconf),
                         PeerTestName);

}  // namespace
}  // namespace vo::testing

int main(int argc, char** argv) {
  return vo::testing::RunTestsInMdnsSandbox(argc, argv, vo::testing::Responder::kAvahiDaemon);
}
