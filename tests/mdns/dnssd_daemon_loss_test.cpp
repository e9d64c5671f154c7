// The library when avahi-daemon goes away under it: open references hear of it, and the next
// operation goes to the embedded responder instead.
#include <gtest/gtest.h>

#include <chrono>

#include "mdns/dnssd_calls.h"
#include "mdns/mdns_sandbox.h"

namespace vo::testing {
namespace {

using namespace std::chrono_literals;

TEST(DaemonLoss, OpenReferencesAreToldAndNewOperationsGoToTheEmbeddedResponder) {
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

}  // namespace
}  // namespace vo::testing

int main(int argc, char** argv) {
  return vo::testing::RunTestsInMdnsSandbox(argc, argv, vo::testing::Responder::kAvahiDaemon);
}
