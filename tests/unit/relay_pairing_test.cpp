/*
 * Checks relay pairing: ParseRelayHost over a table of settings, the exact request targets, and
 * RelayPairingThread run on the test's own thread. RelayRoundsTest hands the thread a pause that
 * moves the FakeServices clock one second per round and lets a test change state between rounds.
 * Check spacing, giving up and closing the window can then be traced by round number. The last
 * tests start RelayPairing's own thread and check that Stop ends it both while a status check is
 * held and while it pauses.
 */
#include "pairing/relay_pairing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "pairing/pairing_window_controls.h"
#include "unit/fakes.h"

namespace vo {
namespace {

using test::FakeDialog;
using test::FakeServices;
using test::ReplyWith;
using test::Unreachable;

constexpr char kPasscode[] = "4821";
constexpr char kAddresses[] = "192.0.2.7,198.51.100.3";
const std::string kRegistration =
    "/pair/create?local_ip=192.0.2.7,198.51.100.3&app=Rerudid&passcode=4821&v=w1.66";
const std::string kStatus = "/pair/check_status?app=Rerudid&passcode=4821&v=w1.66";

struct HostCase {
  const char* name;
  const char* setting;
  std::optional<std::pair<std::string, std::uint16_t>> relay;
};

class RelayHostTest : public testing::TestWithParam<HostCase> {};

// A setting is rejected when the case holds no host and port; otherwise both must match.
TEST_P(RelayHostTest, ReadsHostAndOptionalPort) {
  const auto relay = ParseRelayHost(GetParam().setting);
  ASSERT_EQ(relay.has_value(), GetParam().relay.has_value());
  if (relay) {
    EXPECT_EQ(relay->host, GetParam().relay->first);
    EXPECT_EQ(relay->port, GetParam().relay->second);
  }
}

using HostPort = std::pair<std::string, std::uint16_t>;
// Without a port the default is 80; brackets around an IPv6 address stay in the host; the port
// must be digits only, within 1 to 65535, and nothing may follow it or the closing bracket.
INSTANTIATE_TEST_SUITE_P(
    Settings, RelayHostTest,
    testing::Values(HostCase{"NameOnly", "relay.example", HostPort{"relay.example", 80}},
                    HostCase{"NameAndPort", "relay.example:8080", HostPort{"relay.example", 8080}},
                    HostCase{"Address", "127.0.0.1:9", HostPort{"127.0.0.1", 9}},
                    HostCase{"BracketedIpv6", "[::1]:8911", HostPort{"[::1]", 8911}},
                    HostCase{"Empty", "", std::nullopt},
                    HostCase{"PortOnly", ":8080", std::nullopt},
                    HostCase{"EmptyPort", "relay.example:", std::nullopt},
                    HostCase{"PortZero", "relay.example:0", std::nullopt},
                    HostCase{"PortTooLarge", "relay.example:65536", std::nullopt},
                    HostCase{"PortNotANumber", "relay.example:80a", std::nullopt},
                    HostCase{"TwoPorts", "relay.example:80:81", std::nullopt},
                    HostCase{"UnclosedBracket", "[::1:8911", std::nullopt},
                    HostCase{"TextAfterBracket", "[::1]x", std::nullopt}),
    [](const testing::TestParamInfo<HostCase>& info) { return info.param.name; });

TEST(RelayTargets, TextsAreJoinedAsTheyAre) {
  // The address list goes in unchanged, commas included, and an empty list still yields an empty
  // local_ip.
  EXPECT_EQ(RelayRegistrationTarget(kAddresses, kPasscode), kRegistration);
  EXPECT_EQ(RelayRegistrationTarget("", kPasscode),
            "/pair/create?local_ip=&app=Rerudid&passcode=4821&v=w1.66");
  EXPECT_EQ(RelayStatusTarget(kPasscode), kStatus);
}

// The relay rounds run on the test's thread; each pause moves the clock one round on.
class RelayRoundsTest : public testing::Test {
 protected:
  // Every run starts with the wizard open on window_ and the registration answered 200 "ok".
  RelayRoundsTest() {
    state_.localAddressesList = kAddresses;
    state_.wizardOpen = true;
    state_.wizardWindow = &window_;
    http_.replies[kRegistration] = ReplyWith(200, "ok");
  }

  // Runs until the rounds end or kMaxRounds have passed; `eachRound` may change the world.
  void Run(const std::function<void(int round)>& eachRound = {}) {
    // The first callable is the pause between rounds: it adds 1000 ms, counts the round, calls
    // eachRound and asks to go on while no more than kMaxRounds have passed. The second always
    // answers false.
    const RelayRounds rounds{[&] {
                               services_.clock.now += 1000;
                               ++rounds_;
                               if (eachRound) eachRound(rounds_);
                               return rounds_ <= kMaxRounds;
                             },
                             [] { return false; }};
    // Runs to its end on this thread, against relay.example on port 8911.
    RelayPairingThread(state_, {"relay.example", 8911}, kPasscode, rounds);
  }

  int StatusChecks() const {
    int checks = 0;
    // Counts requests whose target is the status check, the bool adding 1 or 0.
    for (const HttpGetRequest& request : http_.requests) checks += request.target == kStatus;
    return checks;
  }

  static constexpr int kMaxRounds = 600;
  FakeServices services_;
  // services_ is declared before state_, so MakePlatform sees it already built.
  test::FakeHttpClient& http_ = services_.httpClient;
  HelperState state_{services_.MakePlatform()};
  FakeDialog window_;
  int rounds_ = 0;
};

TEST_F(RelayRoundsTest, UnansweredRegistrationEndsAtOnce) {
  // With no registration reply the thread ends before its first pause: no round and no refresh.
  http_.replies.clear();
  state_.wizardPage = kPhonePage;
  Run();
  EXPECT_EQ(http_.requests.size(), 1u);
  EXPECT_FALSE(state_.relayRequestSent);
  EXPECT_EQ(rounds_, 0);
  EXPECT_EQ(window_.refreshes, 0);
}

TEST_F(RelayRoundsTest, RegistrationGoesToTheRelayHostAsTheRemote) {
  http_.replies[kRegistration] = ReplyWith(404, "");
  state_.wizardOpen = false;
  Run();
  ASSERT_EQ(http_.requests.size(), 1u);
  const HttpGetRequest& request = http_.requests[0];
  EXPECT_EQ(request.host, "relay.example");
  EXPECT_EQ(request.port, 8911);
  EXPECT_EQ(request.target, kRegistration);
  EXPECT_EQ(request.headers, (decltype(request.headers){{"User-Agent", "Remote/1.2.1"}}));
  EXPECT_GT(request.connectTimeout.count(), 0);
  EXPECT_GT(request.transferTimeout.count(), 0);
  // abandoned is a callable here; the check is that one was given.
  EXPECT_TRUE(request.abandoned);
  // A 404 reply still marks the request sent and refreshes the window once.
  EXPECT_TRUE(state_.relayRequestSent) << "any answer counts as the request received";
  EXPECT_EQ(window_.refreshes, 1);
}

class RelaySpacingTest : public RelayRoundsTest,
                         public testing::WithParamInterface<std::uint32_t> {};

TEST_P(RelaySpacingTest, ChecksEveryTenSecondsAndGivesUpAfterThirtyOne) {
  // 0xFFFF0000 is 65536 ms before the tick wraps, so the wrap falls among the checks and their
  // spacing must use the unsigned difference.
  services_.clock.now = GetParam();
  state_.wizardPage = kPhonePage;
  http_.replies[kStatus] = ReplyWith(200, "waiting");
  std::vector<int> checkRounds;
  Run([&](int round) {
    // A new check seen at the pause ending round n was made in round n - 1, which is what gets
    // recorded.
    if (StatusChecks() > static_cast<int>(checkRounds.size())) checkRounds.push_back(round - 1);
  });
  // The checks stop by themselves after kMaxRelayChecks + 1 and mark checking as stopped.
  ASSERT_EQ(StatusChecks(), kMaxRelayChecks + 1);
  for (std::size_t i = 1; i < checkRounds.size(); ++i) {
    EXPECT_EQ(checkRounds[i] - checkRounds[i - 1], 10) << i;
  }
  EXPECT_EQ(state_.relayCheckCount, kMaxRelayChecks + 1);
  EXPECT_TRUE(state_.relayCheckingStopped);
  EXPECT_FALSE(state_.phoneContactedServer);
  EXPECT_LT(rounds_, kMaxRounds) << "the rounds ended by themselves";
}

INSTANTIATE_TEST_SUITE_P(StartTicks, RelaySpacingTest,
                         testing::Values(1000u, 0xFFFF0000u),  // the second wraps on the way
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                           return info.param == 1000u ? "Early" : "AcrossTheWrap";
                         });

TEST_F(RelayRoundsTest, NoCheckAwayFromThePhonePage) {
  http_.replies[kStatus] = ReplyWith(200, "checked");
  Run([&](int round) {
    // Rounds 1 to 99 are on the player page, then the manual page; no page but the phone page
    // checks.
    state_.wizardPage = round < 100 ? kPlayerPage : kManualPage;
    if (round == 200) state_.wizardOpen = false;
  });
  EXPECT_EQ(StatusChecks(), 0);
  EXPECT_EQ(state_.relayCheckCount, 0);
  // The pause that closes the window is the last round, so the thread reads wizardOpen after each
  // pause.
  EXPECT_EQ(rounds_, 200) << "the rounds end with the window";
}

struct ReplyCase {
  const char* name;
  std::string reply;
  bool contact;
};

class RelayReplyTest : public RelayRoundsTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(RelayReplyTest, OnlyTheExactWordCountsAsContact) {
  state_.wizardPage = kPhonePage;
  http_.replies[kStatus] = ReplyWith(200, GetParam().reply, 3);
  Run([&](int round) {
    // Closing the window at round 30 bounds the run for replies that never count as contact.
    if (round == 30) state_.wizardOpen = false;
  });
  EXPECT_EQ(state_.phoneContactedServer, GetParam().contact);
  // An exact "checked" ends the checks after the first; with a new line, more text, capitals, or
  // empty, checking goes on.
  EXPECT_EQ(StatusChecks(), GetParam().contact ? 1 : 3);
}

INSTANTIATE_TEST_SUITE_P(Replies, RelayReplyTest,
                         testing::Values(ReplyCase{"Checked", "checked", true},
                                         ReplyCase{"CheckedAndANewLine", "checked\n", false},
                                         ReplyCase{"CheckedAndMore", "checked, phone 2", false},
                                         ReplyCase{"Capitals", "Checked", false},
                                         ReplyCase{"Empty", "", false},
                                         ReplyCase{"LongReplyStartingWithTheWord",
                                                   "checked" + std::string(400, ' '), false}),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                           return info.param.name;
                         });

TEST_F(RelayRoundsTest, UnreachedCheckIsRetriedNextRoundWithoutCounting) {
  state_.wizardPage = kPhonePage;
  Run([&](int round) {
    // Until round 3 the status check gets no reply; such a check is made again the very next round
    // and is not counted.
    if (round == 3) http_.replies[kStatus] = ReplyWith(200, "checked");
  });
  EXPECT_EQ(StatusChecks(), 3) << "rounds 1 and 2 found no server, round 3 did";
  EXPECT_EQ(state_.relayCheckCount, 1);
  EXPECT_TRUE(state_.phoneContactedServer);
  // One refresh for the registration and one for the contact.
  EXPECT_EQ(window_.refreshes, 2);
}

TEST_F(RelayRoundsTest, PhoneReachingTheHelperDirectlyEndsTheChecks) {
  state_.wizardPage = kPhonePage;
  http_.replies[kStatus] = ReplyWith(200, "waiting");
  Run([&](int round) {
    // Contact reported directly ends the checks after two, without the give-up mark.
    if (round == 15) state_.phoneContactedServer = true;
    if (round == 100) state_.wizardOpen = false;
  });
  EXPECT_EQ(StatusChecks(), 2);
  EXPECT_FALSE(state_.relayCheckingStopped);
}

// Answers the registration, then holds every status check until it is given up.
class HoldingHttpClient : public HttpClient {
 public:
  HttpGetResult Get(const HttpGetRequest& request,
                    const std::function<bool(std::string_view)>&) override {
    // The registration is answered at once; any other request is held.
    if (request.target.rfind("/pair/create", 0) == 0) return {true, 200, {}};
    held = true;
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Holds for up to 20 s, polling every 5 ms whether the request was abandoned, and records that
    // it saw it.
    while (std::chrono::steady_clock::now() < giveUpAt) {
      if (request.abandoned()) {
        sawAbandoned = true;
        return {false, 0, "given up", true};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {false, 0, "timed out"};
  }

  // Atomic because the relay thread writes them while the test thread reads them.
  std::atomic<bool> held{false};
  std::atomic<bool> sawAbandoned{false};
};

// Waits (bounded) for a thread's progress.
bool Eventually(const std::function<bool()>& reached) {
  // Up to 2000 waits of 5 ms, about 10 s, with one last look afterwards.
  for (int i = 0; i < 2000 && !reached(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return reached();
}

TEST(RelayPairingThread, NoThreadWithoutAUsableRelayHost) {
  // An empty setting and a non-numeric port are both refused: Start returns false, Stop is still
  // called, and no request is made.
  for (const char* setting : {"", "relay.example:port"}) {
    FakeServices services;
    HelperState state{services.MakePlatform()};
    state.settings.relayHost = setting;
    RelayPairing relay;
    EXPECT_FALSE(relay.Start(state, kPasscode)) << setting;
    relay.Stop();
    EXPECT_TRUE(services.httpClient.requests.empty()) << setting;
  }
}

TEST(RelayPairingThread, StopGivesUpAHeldCheckAndJoins) {
  FakeServices services;
  HoldingHttpClient http;
  Platform platform = services.MakePlatform();
  platform.httpClient = &http;
  HelperState state{platform};
  state.settings.relayHost = "127.0.0.1:9";
  state.wizardOpen = true;
  state.wizardPage = kPhonePage;

  RelayPairing relay;
  ASSERT_TRUE(relay.Start(state, kPasscode));
  // Waits until the relay thread is inside a held status check before stopping.
  ASSERT_TRUE(Eventually([&] { return http.held.load(); }));
  // Stop must make the held Get see abandoned and return before the thread is joined.
  relay.Stop();
  EXPECT_TRUE(http.sawAbandoned);
  EXPECT_TRUE(state.relayRequestSent);
}

TEST(RelayPairingThread, StopEndsAPausingThread) {
  FakeServices services;
  HelperState state{services.MakePlatform()};
  services.httpClient.replies[kRegistration] = ReplyWith(200, "ok");
  state.localAddressesList = kAddresses;
  state.settings.relayHost = "relay.example";
  state.wizardOpen = true;
  state.wizardPage = kPlayerPage;  // no checks: the thread only pauses

  RelayPairing relay;
  ASSERT_TRUE(relay.Start(state, kPasscode));
  ASSERT_TRUE(Eventually([&] { return state.relayRequestSent.load(); }));
  // Stop has to end the thread while it pauses; only the registration was requested.
  relay.Stop();
  EXPECT_EQ(services.httpClient.requests.size(), 1u);
}

}  // namespace
}  // namespace vo
