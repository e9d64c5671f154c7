#include "bridge/player_client.h"

#include <gtest/gtest.h>

#include "app/status_display.h"
#include "bridge/dmap_xml.h"
#include "fakes.h"

namespace vo {
namespace {

using test::DmapRecord;
using test::FakeDialog;
using test::FakeReply;
using test::FakeServices;
using test::ReplyWith;
using test::Unreachable;

const std::string kLoginReply =
    DmapRecord("mlog", DmapRecord("mstt", std::string("\0\0\0\xC8", 4)) +
                           DmapRecord("mlid", std::string("\0\0\x12\x34", 4)));
const std::string kPlainPath = std::string("/login?pairing-guid=") + kPairingGuid;
const std::string kPrefixedPath = std::string("/login?pairing-guid=0x") + kPairingGuid;

class PlayerClientTest : public ::testing::Test {
 protected:
  PlayerClientTest() : state(services.MakePlatform()) {
    PlayerEntry player;
    player.address = "192.0.2.7";
    player.libraryName = "Home Library";
    player.present = true;
    player.active = true;
    playerIndex = state.foundPlayers.Append(player);
  }

  void PlayerAnswers(const std::string& path, FakeReply reply) {
    services.httpClient.replies[path] = std::move(reply);
  }
  std::vector<std::string> SentTargets() const {
    std::vector<std::string> targets;
    for (const auto& request : services.httpClient.requests) targets.push_back(request.target);
    return targets;
  }
  GuidForm RememberedForm() const { return state.foundPlayers.At(playerIndex)->loginForm; }

  FakeServices services;
  HelperState state;
  std::size_t playerIndex = 0;
};

TEST_F(PlayerClientTest, DacpRequestCarriesTheRemotesHeadersAndBoundedWaits) {
  PlayerEntry player;
  player.address = "192.0.2.9";
  player.dacpPort = 3690;
  const HttpGetRequest request = MakeDacpRequest(player, "/ctrl-int/1/playpause?session-id=5");
  EXPECT_EQ(request.host, "192.0.2.9");
  EXPECT_EQ(request.port, 3690);
  EXPECT_EQ(request.target, "/ctrl-int/1/playpause?session-id=5");
  const std::vector<std::pair<std::string, std::string>> headers = {{"User-Agent", "Remote/1.2.1"},
                                                                    {"Viewer-Only-Client", "1"}};
  EXPECT_EQ(request.headers, headers);
  EXPECT_GT(request.connectTimeout.count(), 0);
  EXPECT_GT(request.transferTimeout.count(), 0);
}

struct GuidFormCase {
  const char* name;
  GuidForm remembered;
  std::vector<std::pair<std::string, FakeReply>> player;  // what the player answers per path
  std::vector<std::string> sent;
  bool loggedIn;
  GuidForm rememberedAfter;
};

void PrintTo(const GuidFormCase& c, std::ostream* os) {
  *os << c.name;
}

class LoginGuidFormTest : public PlayerClientTest,
                          public ::testing::WithParamInterface<GuidFormCase> {};

TEST_P(LoginGuidFormTest, TriesTheOtherFormOnceAndRemembersTheOneThatWorked) {
  const GuidFormCase& c = GetParam();
  state.foundPlayers.SetLoginForm(playerIndex, c.remembered);
  for (const auto& [path, reply] : c.player) PlayerAnswers(path, reply);

  EXPECT_EQ(LoginToPlayer(state, playerIndex, nullptr, false), c.loggedIn);
  EXPECT_EQ(SentTargets(), c.sent);
  EXPECT_EQ(state.playerConnected.load(), c.loggedIn);
  EXPECT_EQ(RememberedForm(), c.rememberedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LoginGuidFormTest,
    ::testing::Values(
        GuidFormCase{"PlainAccepted",
                     GuidForm::kUnknown,
                     {{kPlainPath, ReplyWith(200, kLoginReply)}},
                     {kPlainPath},
                     true,
                     GuidForm::kPlain},
        GuidFormCase{
            "PlainRefusedPrefixedAccepted",
            GuidForm::kUnknown,
            {{kPlainPath, ReplyWith(403, "")}, {kPrefixedPath, ReplyWith(200, kLoginReply)}},
            {kPlainPath, kPrefixedPath},
            true,
            GuidForm::kPrefixed},
        GuidFormCase{
            "PlainEmptyBodyPrefixedAccepted",
            GuidForm::kPlain,
            {{kPlainPath, ReplyWith(200, "")}, {kPrefixedPath, ReplyWith(200, kLoginReply)}},
            {kPlainPath, kPrefixedPath},
            true,
            GuidForm::kPrefixed},
        GuidFormCase{"RememberedPrefixedGoesFirst",
                     GuidForm::kPrefixed,
                     {{kPrefixedPath, ReplyWith(200, kLoginReply)},
                      {kPlainPath, ReplyWith(200, kLoginReply)}},
                     {kPrefixedPath},
                     true,
                     GuidForm::kPrefixed},
        GuidFormCase{"RefusedBodyWithErrorStatusIsNoLogin",
                     GuidForm::kUnknown,
                     {{kPlainPath, ReplyWith(503, kLoginReply)},
                      {kPrefixedPath, ReplyWith(403, kLoginReply)}},
                     {kPlainPath, kPrefixedPath},
                     false,
                     GuidForm::kUnknown},
        GuidFormCase{"BothEmptyIsNoLogin",
                     GuidForm::kUnknown,
                     {{kPlainPath, ReplyWith(200, "")}, {kPrefixedPath, ReplyWith(200, "")}},
                     {kPlainPath, kPrefixedPath},
                     false,
                     GuidForm::kUnknown},
        GuidFormCase{"UnreachablePlayerIsAskedOnce",
                     GuidForm::kUnknown,
                     {{kPlainPath, Unreachable()}, {kPrefixedPath, ReplyWith(200, kLoginReply)}},
                     {kPlainPath},
                     false,
                     GuidForm::kUnknown}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerClientTest, LoginGoesToThePlayersAddressAndPort) {
  state.foundPlayers.Update([](auto& entries) { entries[0].dacpPort = 3777; });
  PlayerAnswers(kPlainPath, ReplyWith(200, kLoginReply));
  ASSERT_TRUE(LoginToPlayer(state, playerIndex, nullptr, false));
  ASSERT_EQ(services.httpClient.requests.size(), 1u);
  EXPECT_EQ(services.httpClient.requests[0].host, "192.0.2.7");
  EXPECT_EQ(services.httpClient.requests[0].port, 3777);
}

TEST_F(PlayerClientTest, AcceptedLoginAnswersTheRequestWithTheConvertedReply) {
  PlayerAnswers(kPlainPath, ReplyWith(200, kLoginReply, 5));
  HttpRequest request;
  ASSERT_TRUE(LoginToPlayer(state, playerIndex, &request, false));
  EXPECT_EQ(request.body, ConvertDmapToXml(kLoginReply));
  EXPECT_NE(request.body.find("mlog"), std::string::npos);
  EXPECT_TRUE(request.sendTextHeader);
}

TEST_F(PlayerClientTest, RefusedLoginLeavesTheRequestAndTheFlagsAlone) {
  PlayerAnswers(kPlainPath, ReplyWith(403, ""));
  PlayerAnswers(kPrefixedPath, ReplyWith(403, ""));
  HttpRequest request;
  EXPECT_FALSE(LoginToPlayer(state, playerIndex, &request, true));
  EXPECT_TRUE(request.body.empty());
  EXPECT_FALSE(request.sendTextHeader);
  EXPECT_FALSE(state.playerConnected);
  EXPECT_FALSE(state.phoneConnected);
  EXPECT_FALSE(state.phonePairedWithHelper);
}

TEST_F(PlayerClientTest, OnlyTheFirstPartOfALongLoginReplyIsConverted) {
  std::string longReply = kLoginReply;
  while (longReply.size() <= 3 * kLoginReplyLimit) longReply += DmapRecord("minm", "Some Name");
  PlayerAnswers(kPlainPath, ReplyWith(200, longReply, 1000));
  HttpRequest request;
  ASSERT_TRUE(LoginToPlayer(state, playerIndex, &request, false));
  EXPECT_EQ(request.body, ConvertDmapToXml(longReply.substr(0, kLoginReplyLimit)));
  EXPECT_TRUE(services.httpClient.stoppedBySink);
}

TEST_F(PlayerClientTest, IndexBeyondTheListIsRefusedWithoutARequest) {
  EXPECT_FALSE(LoginToPlayer(state, playerIndex + 1, nullptr, false));
  EXPECT_TRUE(services.httpClient.requests.empty());
}

struct StatusCase {
  const char* name;
  bool forPhone;
  bool playerWasConnected;
  bool phoneWasConnected;
  bool phoneFlagsAfter;
  bool statusShown;  // the configuration window's status texts were rewritten
  int wizardRefreshes;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class LoginStatusTest : public PlayerClientTest,
                        public ::testing::WithParamInterface<StatusCase> {};

TEST_P(LoginStatusTest, UpdatesFlagsAndWindowsOnlyWhenSomethingChanged) {
  const StatusCase& c = GetParam();
  FakeDialog configWindow, wizardWindow;
  state.configWindow = &configWindow;
  state.wizardWindow = &wizardWindow;
  state.playerConnected = c.playerWasConnected;
  state.phoneConnected = c.phoneWasConnected;
  PlayerAnswers(kPlainPath, ReplyWith(200, kLoginReply));

  ASSERT_TRUE(LoginToPlayer(state, playerIndex, nullptr, c.forPhone));
  EXPECT_TRUE(state.playerConnected);
  EXPECT_EQ(state.phoneConnected.load(), c.phoneFlagsAfter);
  EXPECT_EQ(state.phonePairedWithHelper.load(), c.forPhone);
  EXPECT_EQ(configWindow.textChanges > 0, c.statusShown);
  if (c.statusShown) {
    EXPECT_EQ(configWindow.ControlText(kPlayerStatusLabel), "Connected");
  }
  EXPECT_EQ(wizardWindow.ControlText(kWizardStatusLabel),
            c.playerWasConnected ? "" : "Connected to iTunes");
  EXPECT_EQ(wizardWindow.refreshes > 0, c.wizardRefreshes > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LoginStatusTest,
    ::testing::Values(StatusCase{"FirstLoginOfTheLoop", false, false, false, false, true, 0},
                      StatusCase{"RepeatedLoopLogin", false, true, false, false, false, 0},
                      StatusCase{"FirstPhoneLogin", true, true, false, true, true, 1},
                      StatusCase{"SecondPhoneLogin", true, true, true, true, false, 1},
                      StatusCase{"PhoneLoginConnectsBoth", true, false, false, true, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerClientTest, PlayerProcessIsCheckedOnlyWhenANameIsConfigured) {
  services.processes.runningNames = {"/usr/bin/x-music-player"};
  EXPECT_FALSE(IsPlayerRunning(state));
  EXPECT_TRUE(services.processes.checkedNames.empty());

  Settings settings = state.CurrentSettings();
  settings.playerProcess = "music-player";
  state.ReplaceSettings(settings);
  EXPECT_TRUE(IsPlayerRunning(state));
  settings.playerProcess = "Music-Player";
  state.ReplaceSettings(settings);
  EXPECT_FALSE(IsPlayerRunning(state));
}

struct LaunchCase {
  const char* name;
  std::uint32_t firstTick;
  std::uint32_t secondTick;
  bool secondLaunches;
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
  *os << c.name;
}

class LaunchPlayerTest : public PlayerClientTest {
 protected:
  void SetUp() override {
    Settings settings = state.CurrentSettings();
    settings.playerLaunch = "music-player --background";
    state.ReplaceSettings(settings);
  }
};

class LaunchIntervalTest : public LaunchPlayerTest,
                           public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchIntervalTest, LaunchesAtMostOncePerRetryInterval) {
  const LaunchCase& c = GetParam();
  services.clock.now = c.firstTick;
  LaunchPlayer(state);
  services.clock.now = c.secondTick;
  LaunchPlayer(state);
  const std::vector<std::string> once = {"music-player --background"};
  const std::vector<std::string> twice = {"music-player --background", "music-player --background"};
  EXPECT_EQ(services.processes.launches, c.secondLaunches ? twice : once);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, LaunchIntervalTest,
    ::testing::Values(LaunchCase{"SameTick", 5000, 5000, false},
                      LaunchCase{"AtTheInterval", 5000, 5000 + kLaunchRetryMs, false},
                      LaunchCase{"PastTheInterval", 5000, 5000 + kLaunchRetryMs + 1, true},
                      LaunchCase{"AcrossTheTickWrap", 0xFFFFF000u, 0x00001000u, false},
                      LaunchCase{"PastTheIntervalAcrossTheWrap", 0xFFFFF000u, kLaunchRetryMs, true},
                      LaunchCase{"FirstLaunchAtTickZeroStillCounts", 0, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchPlayerTest, FailedLaunchStillWaitsForTheInterval) {
  services.processes.launchWorks = false;
  services.clock.now = 7000;
  LaunchPlayer(state);
  EXPECT_NE(state.lastPlayerLaunch.load(), 0u);
  services.clock.now = 8000;
  LaunchPlayer(state);
  EXPECT_EQ(services.processes.launches.size(), 1u);
}

TEST_F(PlayerClientTest, NoLaunchCommandLaunchesNothing) {
  LaunchPlayer(state);
  EXPECT_TRUE(services.processes.launches.empty());
  EXPECT_EQ(state.lastPlayerLaunch.load(), 0u);
}

TEST_F(PlayerClientTest, OwnPlayerStartsWithoutCommandAtMostOncePerInterval) {
  services.processes.ownPlayer = "Player.exe";
  services.processes.launchWorks = false;
  services.clock.now = 7000;
  LaunchPlayer(state);
  services.clock.now = 8000;
  LaunchPlayer(state);
  EXPECT_EQ(services.processes.launches,
            std::vector<std::string>{test::FakeProcessControl::kOwnPlayerLaunch});
  EXPECT_EQ(PlayerProcessName(state), "Player.exe");
}

}  // namespace
}  // namespace vo
