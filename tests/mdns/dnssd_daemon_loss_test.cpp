// The library when avahi-daemon goes away under it and comes back: open references hear of the
// loss, new operations go to the embedded responder meanwhile, and once the daemon answers again
// it serves every reference and the embedded responder stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "mdns/dnssd_calls.h"
#include "mdns/mdns_sandbox.h"
#include "support/child_process.h"
#include "support/mdns_peers.h"

namespace vo::testing {
namespace {

using namespace std::chrono_literals;

// A daemon answers on the bus within a second of its start and probes its host name for about a
// second more; the library looks for it once a second.
constexpr auto kReturnTimeout = 10s;
constexpr auto kReplyTimeout = 10s;

bool EmbeddedResponderRuns() {
  return HoldsUdpPort(::getpid(), kMdnsPort);
}

// Every test starts with the daemon serving the library.
class DaemonLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartAvahiDaemon());
    ASSERT_TRUE(WaitUntil([] { return std::string(BackendOfFirstOperation()) == "avahi-daemon"; },
                          kReturnTimeout, 200ms))
        << "the library is not back on avahi-daemon";
  }
};

TEST_F(DaemonLoss, OpenReferencesAreToldAndNewOperationsGoToTheEmbeddedResponder) {
  OwnedReference browse;
  ReplyLog<BrowseReply> browsed;
  ASSERT_EQ(Browse(browse, browsed, "_touch-able._tcp."), kDNSServiceErr_NoError);
  ASSERT_STREQ(VoDnsSdBackendName(), "avahi-daemon");

  StopAvahiDaemon();
  const BrowseReply* told = WaitForFirst(browse.get(), browsed, 10s);
  ASSERT_NE(told, nullptr) << "the open browse was not told that the daemon went";
  EXPECT_EQ(told->error, kDNSServiceErr_ServiceNotRunning);

  OwnedReference registration;
  ReplyLog<RegisterReply> registered;
  ASSERT_EQ(RegisterRemote(registration, registered), kDNSServiceErr_NoError);
  EXPECT_STREQ(VoDnsSdBackendName(), "embedded");
  const RegisterReply* reply = WaitForFirst(registration.get(), registered, 10s);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->error, kDNSServiceErr_NoError);
  EXPECT_EQ(reply->name, kRemoteName);
}

TEST_F(DaemonLoss, ADaemonBackBeforeTheNextOperationServesItWithoutTheEmbeddedResponder) {
  OwnedReference browse;
  ReplyLog<BrowseReply> browsed;
  ASSERT_EQ(Browse(browse, browsed, "_touch-able._tcp."), kDNSServiceErr_NoError);
  StopAvahiDaemon();
  ASSERT_NE(WaitForFirst(browse.get(), browsed, 10s), nullptr);
  ASSERT_TRUE(StartAvahiDaemon());

  OwnedReference registration;
  ReplyLog<RegisterReply> registered;
  ASSERT_EQ(RegisterRemote(registration, registered), kDNSServiceErr_NoError);
  EXPECT_STREQ(VoDnsSdBackendName(), "avahi-daemon");
  EXPECT_FALSE(EmbeddedResponderRuns());
  const RegisterReply* reply = WaitForFirst(registration.get(), registered, kReplyTimeout);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->error, kDNSServiceErr_NoError);
}

TEST_F(DaemonLoss, OnceTheDaemonIsBackItServesTheOpenReferencesAndTheEmbeddedResponderStops) {
  StopAvahiDaemon();
  OwnedReference browse;
  ReplyLog<BrowseReply> browsed;
  ASSERT_EQ(Browse(browse, browsed, "_touch-able._tcp."), kDNSServiceErr_NoError);
  OwnedReference registration;
  ReplyLog<RegisterReply> registered;
  ASSERT_EQ(RegisterRemote(registration, registered), kDNSServiceErr_NoError);
  ASSERT_STREQ(VoDnsSdBackendName(), "embedded");
  ASSERT_NE(WaitForFirst(registration.get(), registered, kReplyTimeout), nullptr);
  ASSERT_TRUE(EmbeddedResponderRuns());

  ASSERT_TRUE(StartAvahiDaemon());
  EXPECT_TRUE(WaitUntil([] { return !EmbeddedResponderRuns(); }, kReturnTimeout))
      << "the embedded responder still runs beside avahi-daemon";
  EXPECT_STREQ(VoDnsSdBackendName(), "avahi-daemon");

  // The registration, established again by the daemon and seen by Avahi's own browser.
  ProcessUntil(registration.get(), kReplyTimeout, [&] { return registered.replies.size() >= 2; });
  ASSERT_GE(registered.replies.size(), 2u) << "the daemon did not take over the registration";
  EXPECT_EQ(registered.replies.back().error, kDNSServiceErr_NoError);
  EXPECT_EQ(registered.replies.back().name, kRemoteName);
  EXPECT_TRUE(
      WaitForAvahiBrowseResolved("_touch-remote._tcp", kRemoteNameAvahiBrowse, kReplyTimeout))
      << "avahi-browse does not resolve the registration";

  // The browse, now the daemon's: with the embedded responder gone, only the daemon can tell of a
  // player announced now.
  auto player = Announce(PeerKind::kAvahiPublish, "_touch-able._tcp", "Returned", 3689, {});
  ASSERT_TRUE(player->WaitUntilAnnounced(kReplyTimeout));
  EXPECT_TRUE(ProcessUntil(browse.get(), kReplyTimeout, [&] {
    for (const BrowseReply& reply : browsed.replies) {
      if (reply.name == "Returned" && (reply.flags & kDNSServiceFlagsAdd)) return true;
    }
    return false;
  })) << "the browse did not report a player announced after the daemon's return";
}

}  // namespace
}  // namespace vo::testing

int main(int argc, char** argv) {
  return vo::testing::RunTestsInMdnsSandbox(argc, argv, vo::testing::Responder::kAvahiDaemon);
}
