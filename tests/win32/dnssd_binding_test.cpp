// The DNS-SD binding on Windows: "dnssd" loaded by name, driven by the helper's discovery and
// registration, against a scripted dnssd.dll whose replies arrive on real sockets.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "discovery/player_discovery.h"
#include "discovery/remote_registration.h"
#include "mdns/remote_service.h"
#include "platform/dnssd/loaded_dnssd_api.h"
#include "support/hex_text.h"
#include "unit/fakes.h"
#include "win32/dnssd_double/dnssd_double.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::DnsSdDouble;

// Rounds of waiting for replies that are already queued: far more than the few a test needs.
constexpr int kMaxServeRounds = 100;
constexpr auto kReplyWait = 1000ms;

std::string Service(const std::string& name, const std::string& host, const std::string& address,
                    const std::string& fields) {
  return "service\tname=" + name + "\ttype=_touch-able._tcp.\tdomain=local.\thost=" + host +
         "\taddress=" + address + "\tinterface=2\t" + fields;
}

long CountOf(const std::vector<std::string>& calls, const std::string& prefix) {
  return std::count_if(calls.begin(), calls.end(),
                       [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
}

// Runs first in this program: once any test has loaded the library, the process keeps it, and
// ctest runs each test in a process of its own.
TEST(DnsSdLibraryLoad, FailsWhereNoDnssdLibraryIsOnTheSearchPath) {
  if (GetModuleHandleW(L"dnssd")) GTEST_SKIP() << "a test before this one loaded the library";
  std::string error;
  EXPECT_EQ(LoadedDnsSdApi::Load(&error), nullptr);
  EXPECT_EQ(error, "dnssd.dll cannot be loaded (error 126)");
}

class WindowsDnsSd : public ::testing::Test {
 protected:
  WindowsDnsSd() : state(services.MakePlatform()) {
    state.configWindow = &window;
    state.playerList = &rows;
  }
  void SetUp() override {
    ASSERT_TRUE(DnsSdDouble::PutOnSearchPath());
    std::string error;
    api = LoadedDnsSdApi::Load(&error);
    ASSERT_NE(api, nullptr) << error;
  }

  // Every reference the binding opened was released once, and none was used after its release.
  void ExpectEachReferenceReleasedOnce() {
    auto calls = dnsSd.Calls();
    long opened = CountOf(calls, "browse ") + CountOf(calls, "resolve ") +
                  CountOf(calls, "query ") + CountOf(calls, "register ");
    EXPECT_EQ(CountOf(calls, "deallocate"), opened);
    EXPECT_EQ(CountOf(calls, "bad-reference"), 0);
  }

  DnsSdDouble dnsSd;
  std::unique_ptr<LoadedDnsSdApi> api;
  test::FakeServices services;
  test::FakeDialog window;
  test::FakePlayerList rows;
  HelperState state;
};

TEST_F(WindowsDnsSd, DiscoveryFindsResolvesAndAddressesEachPlayer) {
  dnsSd.Announce({
      Service("Studio", "studio-pc.local.", "10.0.0.7",
              "port=3690\ttxt=txtvers=1\ttxt=CtlN=Studio Library\ttxt=DbId=0123456789ABCDEF"),
      Service("Den", "den.local.", "192.168.1.254", "port=3689\ttxt=CtlN=Den"),
  });
  {
    PlayerDiscovery discovery(state, *api);
    std::int32_t error = -1;
    auto browse = discovery.StartBrowse(&error);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(error, kDnsSdNoError);
    for (int round = 0; round < kMaxServeRounds && state.foundPlayers.Size() < 2; ++round) {
      discovery.ServeReplies(browse.get(), kReplyWait);
    }
    EXPECT_EQ(discovery.PendingLookups(), 0u);
  }

  auto players = state.foundPlayers.Snapshot();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].displayName, "studio-pc (studio-pc.local.)");
  EXPECT_EQ(players[0].libraryName, "Studio Library");
  EXPECT_EQ(players[0].address, "10.0.0.7");
  EXPECT_EQ(players[0].dacpPort, 3690);
  EXPECT_EQ(players[1].libraryName, "Den");
  EXPECT_EQ(players[1].address, "192.168.1.254");
  EXPECT_EQ(players[1].dacpPort, 3689);

  auto calls = dnsSd.Calls();
  const std::string asked[] = {
      "browse flags=0 interface=0 type=_touch-able._tcp. domain=(null)",
      "resolve flags=1024 interface=2 name=Studio type=_touch-able._tcp. domain=local.",
      "query flags=256 interface=2 name=studio-pc.local. rrtype=1 rrclass=1",
      "resolve flags=1024 interface=2 name=Den type=_touch-able._tcp. domain=local.",
      "query flags=256 interface=2 name=den.local. rrtype=1 rrclass=1",
  };
  for (const auto& call : asked) {
    EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
  }
  ExpectEachReferenceReleasedOnce();
}

TEST_F(WindowsDnsSd, RegistrationAnnouncesTheRemoteWithTheLibrarysTxtRecord) {
  {
    PlayerDiscovery discovery(state, *api);
    auto registration =
        RegisterRemoteService(state, *api, discovery, testing::kRemotePort, {"10.0.0.5"});
    EXPECT_TRUE(registration.started);
    // The registration's own reply arrives on its socket and reports no failure.
    ASSERT_TRUE(registration.service->WaitForReply(kReplyWait));
    KeepRemoteServiceRegistered(state, *api, registration);
    EXPECT_FALSE(*registration.failed);
  }

  // Built with the library's TXT record functions, even though it lacks the one that frees a
  // record.
  EXPECT_EQ(api->EntryPoint("TXTRecordDeallocate"), nullptr);
  auto calls = dnsSd.Calls();
  const std::string registered =
      std::string("register flags=0 interface=0 name=") + testing::kRemoteName +
      " type=" + testing::kRemoteType +
      " domain=(null) host=(null) port=" + std::to_string(testing::kRemotePort) +
      " txt=" + testing::Hex(testing::kRemoteTxtWire);
  EXPECT_EQ(CountOf(calls, "register "), 1);
  EXPECT_NE(std::find(calls.begin(), calls.end(), registered), calls.end());
  ExpectEachReferenceReleasedOnce();
}

TEST_F(WindowsDnsSd, ASocketIsReadableExactlyWhileAReplyWaits) {
  dnsSd.Announce({Service("Studio", "studio-pc.local.", "10.0.0.7", "port=3689"),
                  Service("Den", "den.local.", "10.0.0.8", "port=3689")});
  std::vector<BrowseReply> found;
  auto browse = api->Browse(
      0, 0, kPlayerServiceType, [&](const BrowseReply& reply) { found.push_back(reply); }, nullptr);
  // An instance the network does not have: its resolve never answers.
  auto silent = api->Resolve(
      0, 0, "Gone", kPlayerServiceType, "local.", [](const ResolveReply&) {}, nullptr);
  ASSERT_NE(browse, nullptr);
  ASSERT_NE(silent, nullptr);
  EXPECT_GE(browse->Socket(), 0);

  EXPECT_EQ(api->WaitForReplies({silent.get(), nullptr, browse.get()}, kReplyWait),
            std::vector<std::size_t>{2});
  EXPECT_EQ(browse->ProcessResult(), kDnsSdNoError);
  EXPECT_TRUE(browse->WaitForReply(0ms)) << "the second instance still waits";
  EXPECT_EQ(browse->ProcessResult(), kDnsSdNoError);
  EXPECT_FALSE(browse->WaitForReply(50ms));
  EXPECT_TRUE(api->WaitForReplies({silent.get(), browse.get()}, 50ms).empty());
  EXPECT_TRUE(api->WaitForReplies({}, 10ms).empty());

  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "Studio");
  EXPECT_EQ(found[0].flags, kDnsSdFlagAdd | 0x1u) << "more coming";
  EXPECT_EQ(found[1].name, "Den");
  EXPECT_EQ(found[1].interfaceIndex, 2u);
  EXPECT_EQ(found[1].domain, "local.");

  // What only our Linux library offers is missing here, and never called.
  EXPECT_FALSE(api->SetAllowedInterfaces("lo"));
  EXPECT_EQ(api->BackendName(), std::nullopt);
  browse.reset();
  silent.reset();
  ExpectEachReferenceReleasedOnce();
}

}  // namespace
}  // namespace vo
