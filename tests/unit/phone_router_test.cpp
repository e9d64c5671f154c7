#include "bridge/phone_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/status_display.h"
#include "bridge/dmap_xml.h"
#include "bridge/player_client.h"
#include "fakes.h"

namespace vo {
namespace {

using test::DmapRecord;
using test::FakeDialog;
using test::FakeReply;
using test::FakeServices;
using test::FakeSocket;
using test::ReplyWith;
using test::Unreachable;

const std::string kLoginReply =
    DmapRecord("mlog", DmapRecord("mlid", std::string("\0\0\x12\x34", 4)));
const std::string kStatusReply = DmapRecord(
    "cmst", DmapRecord("caps", std::string("\x04", 1)) + DmapRecord("minm", "Song & <Title>"));
const std::string kLoginPath = std::string("/login?pairing-guid=") + kPairingGuid;
constexpr char kLibrary[] = "Home Library";
constexpr char kPlayerAddress[] = "192.0.2.7";

std::string PairText(bool paired, bool connected, const std::string& name) {
  return std::string("<pairResponse><paired>") + (paired ? "1" : "0") +
         "</paired><vuvarerOvozedVersion>1.0</vuvarerOvozedVersion><connectedToItunes>" +
         (connected ? "1" : "0") + "</connectedToItunes><remoteName>" + name +
         "</remoteName></pairResponse>";
}

std::string TestText(bool phone, bool player, const std::string& name) {
  return std::string("<testResponse><paired>") + (phone ? "1" : "0") +
         "</paired><vuvarerOvozedVersion>1.66</vuvarerOvozedVersion><connectedToItunes>" +
         (player ? "1" : "0") + "</connectedToItunes><remoteName>" + name +
         "</remoteName></testResponse>";
}

const std::string kHtmlPage =
    "<html><head><meta name=\"viewport\" content=\"width=320\" /></head><body><h1>This is the "
    "Rerudid.</h1></body></html>";

class PhoneRouterTest : public ::testing::Test {
 protected:
  PhoneRouterTest() : state(services.MakePlatform()) {
    services.httpClient.replies[kLoginPath] = ReplyWith(200, kLoginReply);
  }

  static PlayerEntry Player(const std::string& address, bool active) {
    PlayerEntry player;
    player.address = address;
    player.libraryName = kLibrary;
    player.present = true;
    player.active = active;
    return player;
  }
  std::size_t AddPlayer(const std::string& address, bool active = true) {
    return state.foundPlayers.Append(Player(address, active));
  }
  bool Handle(const std::string& target) {
    request = HttpRequest{};
    request.connection = &socket;
    request.target = target;
    return HandlePhoneRequest(state, request);
  }

  std::vector<std::string> TargetsSentToPlayer() const {
    std::vector<std::string> targets;
    for (const auto& sent : services.httpClient.requests) targets.push_back(sent.target);
    return targets;
  }

  void PairPhones(const std::string& ids) { services.settingsStore.texts["RegIDs"] = ids; }
  std::string StoredPhones() {
    auto& texts = services.settingsStore.texts;
    return texts.count("RegIDs") ? texts["RegIDs"] : "(none)";
  }
  std::string MakePasscode() { return state.passcode.Renew(4242); }
  void SetPlayerCommands(const std::string& process, const std::string& launch) {
    Settings settings = state.CurrentSettings();
    settings.playerProcess = process;
    settings.playerLaunch = launch;
    state.ReplaceSettings(settings);
  }

  FakeServices services;
  HelperState state;
  FakeSocket socket;
  HttpRequest request;
};

struct RouteCase {
  const char* name;
  std::string target;
  bool answered;
  std::string body;
  bool textHeader;
  std::vector<std::string> sentToPlayer;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
  *os << c.name;
}

class RouteTableTest : public PhoneRouterTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTableTest, FirstMatchingRouteAnswers) {
  const RouteCase& c = GetParam();
  AddPlayer(kPlayerAddress);
  services.httpClient.otherTargets = ReplyWith(200, kStatusReply);

  EXPECT_EQ(Handle(c.target), c.answered);
  EXPECT_EQ(request.body, c.body);
  EXPECT_EQ(request.sendTextHeader, c.textHeader);
  EXPECT_EQ(TargetsSentToPlayer(), c.sentToPlayer);
}

const std::string kPlayerPairingAnswer =
    std::string("HTTP/1.1 200 OK\r\nContent-Length: 54\r\n\r\n") +
    std::string(
        "cmpa\0\0\0\x2e"
        "cmpg\0\0\0\x08"
        "\x72\x18\x84\x38\x74\x27\x42\xC8"
        "cmnm\0\0\0\x0a"
        "devicename"
        "cmty\0\0\0\x04"
        "ipod",
        54);

INSTANTIATE_TEST_SUITE_P(
    Targets, RouteTableTest,
    ::testing::Values(
        RouteCase{"ConnectionTestLogsIn",
                  "/testItunesConnectionInternally",
                  true,
                  ConvertDmapToXml(kLoginReply),
                  true,
                  {kLoginPath}},
        RouteCase{"TestAnywhere", "/testx", true, TestText(false, false, kLibrary), true, {}},
        RouteCase{"TestWinsOverLogin",
                  "/login?hs_pairingId=x/test",
                  true,
                  TestText(false, false, kLibrary),
                  true,
                  {}},
        RouteCase{"ShortT", "/t", true, kHtmlPage, true, {}},
        RouteCase{"TWithoutTest", "/tea", true, kHtmlPage, true, {}},
        RouteCase{"LoginWinsOverPairing",
                  "/login?hs_pairingId=AB&pair?passcode=1&hs_pairingId=A",
                  true,
                  "denied",
                  true,
                  {}},
        RouteCase{"PairingWithoutPasscode",
                  "/pair?passcode=1234&hs_pairingId=ABC",
                  true,
                  PairText(false, false, ""),
                  true,
                  {}},
        RouteCase{"PairingNeedsBothLiterals",
                  "/pair?passcode=1234",
                  true,
                  ConvertDmapToXml(kStatusReply),
                  false,
                  {"/pair?passcode=1234"}},
        RouteCase{"Favicon", "/favicon.ico", false, "", false, {}},
        RouteCase{"PlayerPairing",
                  "/pair?pairingcode=0123456789ABCDEF&servicename=XYZ",
                  true,
                  kPlayerPairingAnswer,
                  false,
                  {}},
        RouteCase{"Forward",
                  "/ctrl-int/1/playstatusupdate?revision-number=1&session-id=9",
                  true,
                  ConvertDmapToXml(kStatusReply),
                  false,
                  {"/ctrl-int/1/playstatusupdate?revision-number=1&session-id=9"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TestAnswerCase {
  const char* name;
  bool phoneConnected;
  bool playerConnected;
  bool activePlayer;
  std::string answer;
};

void PrintTo(const TestAnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class TestAnswerTest : public PhoneRouterTest,
                       public ::testing::WithParamInterface<TestAnswerCase> {};

TEST_P(TestAnswerTest, ReportsTheConnectionsAndThePlayersName) {
  const TestAnswerCase& c = GetParam();
  state.phoneConnected = c.phoneConnected;
  state.playerConnected = c.playerConnected;
  AddPlayer(kPlayerAddress, c.activePlayer);
  ASSERT_TRUE(Handle("/test"));
  EXPECT_EQ(request.body, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, TestAnswerTest,
    ::testing::Values(TestAnswerCase{"Nothing", false, false, false, TestText(false, false, "")},
                      TestAnswerCase{"PhoneOnly", true, false, false, TestText(true, false, "")},
                      TestAnswerCase{"Both", true, true, true, TestText(true, true, kLibrary)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhoneRouterTest, PlayerPresentButNotActiveIsNoActivePlayer) {
  AddPlayer("192.0.2.1", false);
  state.foundPlayers.Update([](auto& entries) {
    PlayerEntry gone = entries[0];
    gone.active = true;
    gone.present = false;
    entries.push_back(gone);
  });
  EXPECT_TRUE(Handle("/testItunesConnectionInternally"));
  EXPECT_EQ(request.body, "not connected to itunes");
  EXPECT_FALSE(Handle("/ctrl-int/1/playpause"));
  EXPECT_TRUE(services.httpClient.requests.empty());
}

struct DeniedLoginCase {
  const char* name;
  std::string pairedPhones;
  std::string target;
};

void PrintTo(const DeniedLoginCase& c, std::ostream* os) {
  *os << c.name;
}

class DeniedLoginTest : public PhoneRouterTest,
                        public ::testing::WithParamInterface<DeniedLoginCase> {};

TEST_P(DeniedLoginTest, OnlyAWholeStoredIdentifierLogsIn) {
  const DeniedLoginCase& c = GetParam();
  if (!c.pairedPhones.empty()) PairPhones(c.pairedPhones);
  AddPlayer(kPlayerAddress);
  state.playerConnected = true;
  ASSERT_TRUE(Handle(c.target));
  EXPECT_EQ(request.body, "denied");
  EXPECT_TRUE(state.phoneContactedServer);
  EXPECT_TRUE(state.phoneContactedHelper);
  EXPECT_FALSE(state.phoneConnected);
  EXPECT_TRUE(services.httpClient.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, DeniedLoginTest,
    ::testing::Values(DeniedLoginCase{"NoPhonePaired", "", "/login?hs_pairingId=ABC"},
                      DeniedLoginCase{"Unknown", "ABC,DEF", "/login?hs_pairingId=XYZ"},
                      DeniedLoginCase{"PartOfAStoredOne", "ABCDEF", "/login?hs_pairingId=BCD"},
                      DeniedLoginCase{"SpansAComma", "ABC,DEF", "/login?hs_pairingId=C,D"},
                      DeniedLoginCase{"Empty", "ABC", "/login?hs_pairingId="},
                      DeniedLoginCase{"TargetEndsEarly", "ABC", "login?hs_pairingId="},
                      DeniedLoginCase{"ReadFromAFixedPlace", "ABC", "//login?hs_pairingId=ABC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhoneRouterTest, KnownPhoneGetsThePlayersLoginReply) {
  PairPhones("0000000000000001,00000000000000AB");
  AddPlayer(kPlayerAddress);
  state.playerConnected = true;
  FakeDialog wizard;
  state.wizardWindow = &wizard;

  ASSERT_TRUE(Handle("/login?hs_pairingId=00000000000000AB"));
  EXPECT_EQ(request.body, ConvertDmapToXml(kLoginReply));
  EXPECT_TRUE(request.sendTextHeader);
  EXPECT_TRUE(state.phoneConnected);
  EXPECT_TRUE(state.phonePairedWithHelper);
  EXPECT_GT(wizard.refreshes, 0);
}

TEST_F(PhoneRouterTest, KnownPhoneIsRefusedWithoutAnswerWhenThePlayerRefusesTheLogin) {
  PairPhones("ABC");
  AddPlayer(kPlayerAddress);
  state.playerConnected = true;
  services.httpClient.replies.clear();
  EXPECT_FALSE(Handle("/login?hs_pairingId=ABC"));
  EXPECT_TRUE(request.body.empty());
  EXPECT_FALSE(state.phoneConnected);
}

TEST_F(PhoneRouterTest, LoginWhileThePlayerIsAwayStartsItAtMostOncePerInterval) {
  PairPhones("ABC");
  SetPlayerCommands("music-player", "music-player --hidden");
  for (std::uint32_t tick : {1000u, 2000u, 1000u + kLaunchRetryMs, 1001u + kLaunchRetryMs}) {
    services.clock.now = tick;
    ASSERT_TRUE(Handle("/login?hs_pairingId=ABC"));
    EXPECT_EQ(request.body, "not connected to itunes");
  }
  EXPECT_EQ(services.processes.launches,
            std::vector<std::string>({"music-player --hidden", "music-player --hidden"}));
}

struct LaunchDecisionCase {
  const char* name;
  std::string process;
  std::string launch;
  std::vector<std::string> running;
  std::vector<std::string> launched;  // the commands started
  std::string ownPlayer;              // the platform's own player's process name
};

void PrintTo(const LaunchDecisionCase& c, std::ostream* os) {
  *os << c.name;
}

class LaunchDecisionTest : public PhoneRouterTest,
                           public ::testing::WithParamInterface<LaunchDecisionCase> {};

TEST_P(LaunchDecisionTest, StartsThePlayerOnlyWhenItsProcessIsKnownAndMissing) {
  const LaunchDecisionCase& c = GetParam();
  PairPhones("ABC");
  SetPlayerCommands(c.process, c.launch);
  services.processes.runningNames = c.running;
  services.processes.ownPlayer = c.ownPlayer;
  ASSERT_TRUE(Handle("/login?hs_pairingId=ABC"));
  EXPECT_EQ(request.body, "not connected to itunes");
  EXPECT_EQ(services.processes.launches, c.launched);
}

constexpr const char* kOwn = test::FakeProcessControl::kOwnPlayerLaunch;

INSTANTIATE_TEST_SUITE_P(
    Settings, LaunchDecisionTest,
    ::testing::Values(
        LaunchDecisionCase{"NoProcessNameNoLaunch", "", "music-player", {}, {}, ""},
        LaunchDecisionCase{"NoLaunchCommand", "music-player", "", {}, {}, ""},
        LaunchDecisionCase{
            "AlreadyRunning", "music-player", "music-player", {"music-player"}, {}, ""},
        LaunchDecisionCase{
            "Missing", "music-player", "music-player", {"other"}, {"music-player"}, ""},
        // A platform that knows its player checks and starts it without any setting.
        LaunchDecisionCase{"OwnPlayerMissing", "", "", {"other"}, {kOwn}, "Player.exe"},
        LaunchDecisionCase{"OwnPlayerRunning", "", "", {"Player.exe"}, {}, "Player.exe"},
        LaunchDecisionCase{"OwnPlayerCheckedButCommandGiven",
                           "",
                           "other-player",
                           {},
                           {"other-player"},
                           "Player.exe"},
        // Its own way of starting fits its own player only.
        LaunchDecisionCase{
            "AnotherPlayerNamedWithoutCommand", "other.exe", "", {}, {}, "Player.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhoneRouterTest, KnownPhoneWithAConnectedPlayerThatIsNoLongerActiveIsNotForwarded) {
  PairPhones("ABC");
  state.playerConnected = true;
  ASSERT_TRUE(Handle("/login?hs_pairingId=ABC"));
  EXPECT_EQ(request.body, "not connected to itunes");
  EXPECT_TRUE(services.httpClient.requests.empty());
}

struct PairingCase {
  const char* name;
  bool passcodeMade;
  std::string before;  // stored identifiers before the request
  std::string target;  // "%" stands for the passcode
  std::string answer;  // "accepted", "refused" or a literal text
  std::string after;   // stored identifiers after the request
};

void PrintTo(const PairingCase& c, std::ostream* os) {
  *os << c.name;
}

class PairingTest : public PhoneRouterTest, public ::testing::WithParamInterface<PairingCase> {};

TEST_P(PairingTest, StoresTheIdentifierOfAPhoneThatKnowsThePasscode) {
  const PairingCase& c = GetParam();
  if (!c.before.empty()) PairPhones(c.before);
  std::string target = c.target;
  if (c.passcodeMade) {
    const std::string passcode = MakePasscode();
    if (const auto at = target.find('%'); at != std::string::npos) target.replace(at, 1, passcode);
  }
  ASSERT_TRUE(Handle(target));
  const bool accepted = c.answer == "accepted";
  const std::string expected = accepted                ? PairText(true, false, "")
                               : c.answer == "refused" ? PairText(false, false, "")
                                                       : c.answer;
  EXPECT_EQ(request.body, expected);
  EXPECT_TRUE(request.sendTextHeader);
  EXPECT_TRUE(state.phoneContactedServer);
  EXPECT_EQ(state.phoneConnected.load(), accepted);
  EXPECT_EQ(state.phonePairedWithHelper.load(), accepted);
  EXPECT_EQ(StoredPhones(), c.after);
  // Only a pairing spends the passcode.
  EXPECT_EQ(state.passcode.Current().empty(), accepted || !c.passcodeMade);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PairingTest,
    ::testing::Values(PairingCase{"Accepted", true, "",
                                  "/pair?passcode=%&hs_pairingId=00000000000000AB", "accepted",
                                  "00000000000000AB"},
                      PairingCase{"AppendedInPairingOrder", true, "XYZ",
                                  "/pair?passcode=%&hs_pairingId=ABC", "accepted", "XYZ,ABC"},
                      PairingCase{"LeadingZeroIsTheSameNumber", true, "",
                                  "/pair?passcode=0%&hs_pairingId=ABC", "accepted", "ABC"},
                      PairingCase{"StoredOnce", true, "ABC", "/pair?passcode=%&hs_pairingId=ABC",
                                  "accepted", "ABC"},
                      PairingCase{"PartOfAStoredOneIsANewPhone", true, "ABC",
                                  "/pair?passcode=%&hs_pairingId=AB", "accepted", "ABC,AB"},
                      PairingCase{"Utf8KeptAsBytes", true, "",
                                  "/pair?passcode=%&hs_pairingId=T\xC3\xA9l", "accepted",
                                  "T\xC3\xA9l"},
                      PairingCase{"LongestIdentifier", true, "",
                                  "/pair?passcode=%&hs_pairingId=" + std::string(259, 'F'),
                                  "accepted", std::string(259, 'F')},
                      PairingCase{"NoPasscodeMade", false, "", "/pair?passcode=&hs_pairingId=ABC",
                                  "refused", "(none)"},
                      PairingCase{"NoPasscodeMadeEvenForZero", false, "",
                                  "/pair?passcode=0&hs_pairingId=ABC", "refused", "(none)"},
                      PairingCase{"WrongPasscode", true, "",
                                  "/pair?passcode=99999&hs_pairingId=ABC", "refused", "(none)"},
                      PairingCase{"EmptyIdentifier", true, "",
                                  "/pair?passcode=%&hs_pairingId=", "no pairing id", "(none)"},
                      PairingCase{"EndsWithinTheSkippedText", true, "",
                                  "hs_pairingId/pair?passcode=%&hs_pa", "no pairing id", "(none)"},
                      PairingCase{"IdentifierWithAComma", true, "XYZ",
                                  "/pair?passcode=%&hs_pairingId=A,B", "no pairing id", "XYZ"},
                      PairingCase{"IdentifierTooLong", true, "",
                                  "/pair?passcode=%&hs_pairingId=" + std::string(260, 'F'),
                                  "no pairing id", "(none)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhoneRouterTest, PasscodeIsSpentAfterTooManyWrongTries) {
  const std::string passcode = MakePasscode();
  for (int i = 0; i < kMaxWrongPasscodeTries; ++i) {
    ASSERT_TRUE(Handle("/pair?passcode=1&hs_pairingId=ABC"));
  }
  ASSERT_TRUE(Handle("/pair?passcode=" + passcode + "&hs_pairingId=ABC"));
  EXPECT_EQ(request.body, PairText(false, false, ""));
  EXPECT_EQ(StoredPhones(), "(none)");
}

TEST_F(PhoneRouterTest, PasscodeIsSpentOnceAPhoneHasPairedWithIt) {
  for (const std::string before : {"", "ABC"}) {
    if (!before.empty()) PairPhones(before);
    const std::string passcode = MakePasscode();
    ASSERT_TRUE(Handle("/pair?passcode=" + passcode + "&hs_pairingId=ABC"));
    EXPECT_EQ(request.body, PairText(true, false, "")) << "paired before: " << before;
    ASSERT_TRUE(Handle("/pair?passcode=" + passcode + "&hs_pairingId=XYZ"));
    EXPECT_EQ(request.body, PairText(false, false, "")) << "paired before: " << before;
    EXPECT_EQ(StoredPhones(), "ABC");
  }
}

TEST_F(PhoneRouterTest, PasscodeSentByPhonesAtOncePairsOne) {
  const std::string passcode = MakePasscode();
  const std::vector<std::string> ids = {"P0", "P1", "P2", "P3"};
  std::vector<std::string> answers(ids.size());
  std::vector<std::thread> phones;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    phones.emplace_back([&, i] {
      HttpRequest own;
      own.target = "/pair?passcode=" + passcode + "&hs_pairingId=" + ids[i];
      HandlePhoneRequest(state, own);
      answers[i] = own.body;
    });
  }
  for (std::thread& phone : phones) phone.join();
  const auto paired = std::find(answers.begin(), answers.end(), PairText(true, false, ""));
  ASSERT_NE(paired, answers.end());
  EXPECT_EQ(std::count(answers.begin(), answers.end(), PairText(false, false, "")),
            static_cast<std::ptrdiff_t>(ids.size() - 1));
  EXPECT_EQ(StoredPhones(), ids[paired - answers.begin()]);
}

TEST_F(PhoneRouterTest, PhoneThatCannotBeStoredIsToldItIsNotPaired) {
  PairPhones("ABC");
  const std::string passcode = MakePasscode();
  services.settingsStore.failWrites = true;
  ASSERT_TRUE(Handle("/pair?passcode=" + passcode + "&hs_pairingId=XYZ"));
  EXPECT_EQ(request.body, PairText(false, false, ""));
  EXPECT_FALSE(state.phoneConnected);
  EXPECT_FALSE(state.phonePairedWithHelper);
  ASSERT_TRUE(Handle("/login?hs_pairingId=XYZ"));
  EXPECT_EQ(request.body, "denied");
  EXPECT_EQ(StoredPhones(), "ABC");

  // Once the settings can be written again, the same passcode pairs the phone.
  services.settingsStore.failWrites = false;
  ASSERT_TRUE(Handle("/pair?passcode=" + passcode + "&hs_pairingId=XYZ"));
  EXPECT_EQ(request.body, PairText(true, false, ""));
  ASSERT_TRUE(Handle("/login?hs_pairingId=XYZ"));
  EXPECT_EQ(request.body, "not connected to itunes");
  EXPECT_EQ(StoredPhones(), "ABC,XYZ");
}

TEST_F(PhoneRouterTest, NewPhoneInAFullListPushesOutTheEarliestPaired) {
  std::string full = "P0";
  for (std::size_t i = 1; i < kMaxPairedPhones; ++i) {
    full += ",P";
    full += std::to_string(i);
  }
  PairPhones(full);
  ASSERT_TRUE(Handle("/pair?passcode=" + MakePasscode() + "&hs_pairingId=new"));
  EXPECT_EQ(request.body, PairText(true, false, ""));
  for (const auto& [id, answer] : {std::pair{"P0", "denied"},
                                   {"P1", "not connected to itunes"},
                                   {"new", "not connected to itunes"}}) {
    ASSERT_TRUE(Handle(std::string("/login?hs_pairingId=") + id));
    EXPECT_EQ(request.body, answer) << id;
  }
}

TEST_F(PhoneRouterTest, ChangedPairedListCountsFromTheNextRequestAndIsReadOnlyThen) {
  PairPhones("ABC");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Handle("/login?hs_pairingId=ABC"));
    EXPECT_EQ(request.body, "not connected to itunes");
  }
  EXPECT_EQ(services.settingsStore.textReads, 1);

  PairPhones("XYZ");  // changed outside the helper
  ASSERT_TRUE(Handle("/login?hs_pairingId=ABC"));
  EXPECT_EQ(request.body, "denied");
  ASSERT_TRUE(Handle("/test"));
  EXPECT_EQ(services.settingsStore.textReads, 2);
}

TEST_F(PhoneRouterTest, PairAnswerNamesTheConnectedPlayer) {
  AddPlayer(kPlayerAddress);
  state.playerConnected = true;
  ASSERT_TRUE(Handle("/pair?passcode=" + MakePasscode() + "&hs_pairingId=ABC"));
  EXPECT_EQ(request.body, PairText(true, true, kLibrary));
  ASSERT_TRUE(Handle("/pair?passcode=1&hs_pairingId=ABC"));
  EXPECT_EQ(request.body, PairText(false, true, kLibrary));
}

TEST_F(PhoneRouterTest, LibraryNameIsEscapedInTheTestAndPairAnswers) {
  PlayerEntry player = Player(kPlayerAddress, true);
  player.libraryName = "Tom & Jerry's <Music>";
  state.foundPlayers.Append(player);
  state.playerConnected = true;
  const std::string escaped = "Tom &amp; Jerry's &lt;Music&gt;";
  ASSERT_TRUE(Handle("/test"));
  EXPECT_EQ(request.body, TestText(false, true, escaped));
  ASSERT_TRUE(Handle("/pair?passcode=" + MakePasscode() + "&hs_pairingId=ABC"));
  EXPECT_EQ(request.body, PairText(true, true, escaped));
}

TEST_F(PhoneRouterTest, PairedPhoneCanLogInNext) {
  AddPlayer(kPlayerAddress);
  state.playerConnected = true;
  ASSERT_TRUE(Handle("/pair?passcode=" + MakePasscode() + "&hs_pairingId=00000000000000AB"));
  ASSERT_TRUE(Handle("/login?hs_pairingId=00000000000000AB"));
  EXPECT_EQ(request.body, ConvertDmapToXml(kLoginReply));
}

TEST_F(PhoneRouterTest, PlayerPairingMakesThePlayerOnThatAddressActive) {
  AddPlayer("192.0.2.1", true);
  AddPlayer("192.0.2.2", false);
  socket.localAddress = "192.0.2.2";
  FakeDialog wizard;
  state.wizardWindow = &wizard;

  ASSERT_TRUE(Handle("/pair?pairingcode=0123456789ABCDEF&servicename=XYZ"));
  EXPECT_EQ(request.body, kPlayerPairingAnswer);
  EXPECT_FALSE(request.sendTextHeader);
  EXPECT_TRUE(state.playerConnected);
  EXPECT_EQ(state.foundPlayers.FindActivePlayer(), 1u);
  EXPECT_EQ(wizard.ControlText(kWizardStatusLabel), "Connected to iTunes");
}

TEST_F(PhoneRouterTest, PlayerPairingWithoutALocalAddressKeepsTheActivePlayer) {
  AddPlayer("192.0.2.1", true);
  AddPlayer("192.0.2.2", false);
  ASSERT_TRUE(Handle("/pair?pairingcode=0123456789ABCDEF"));
  EXPECT_EQ(request.body, kPlayerPairingAnswer);
  EXPECT_EQ(state.foundPlayers.FindActivePlayer(), 0u);
}

TEST_F(PhoneRouterTest, ForwardsRawBytesWhenDecodeIsOff) {
  AddPlayer(kPlayerAddress);
  const std::string target = "/databases/1/items?session-id=9&decode=0";
  const std::string bytes("\0\x01\xFFraw\0bytes", 12);
  services.httpClient.replies[target] = ReplyWith(200, bytes, 3);
  ASSERT_TRUE(Handle(target));
  EXPECT_EQ(request.body, bytes);
  EXPECT_FALSE(request.sendTextHeader);
  ASSERT_EQ(services.httpClient.requests.size(), 1u);
  EXPECT_EQ(services.httpClient.requests[0].target, target);
  EXPECT_EQ(services.httpClient.requests[0].host, kPlayerAddress);
}

// Large answers go to the phone piece by piece as the reply arrives, so that the helper never
// holds a whole listing; small ones are written whole by the server.
TEST_F(PhoneRouterTest, LargeAnswerGoesToThePhoneAsTheReplyArrives) {
  AddPlayer(kPlayerAddress);
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i) bytes += static_cast<char>(i * 7);
  std::string listing;
  for (int i = 0; listing.size() < 300000; ++i) {
    listing += DmapRecord("mlit", DmapRecord("minm", "Song & <" + std::to_string(i) + ">"));
  }
  listing = DmapRecord("adbs", DmapRecord("mlcl", listing));
  const struct {
    std::string target;
    std::string reply;
    std::string answer;
  } cases[] = {
      {"/databases/1/containers?session-id=9&decode=0", bytes, bytes},
      {"/databases/1/containers/1/items?session-id=9", listing, ConvertDmapToXml(listing)},
  };
  for (const auto& c : cases) {
    services.httpClient.replies[c.target] = ReplyWith(200, c.reply, 16384);
    socket.sent.clear();
    ASSERT_TRUE(Handle(c.target));
    EXPECT_TRUE(request.answerWritten);
    EXPECT_TRUE(request.body.empty());
    // Compared as a whole: a mismatch would print hundreds of kilobytes.
    EXPECT_TRUE(socket.sent == c.answer) << socket.sent.size() << " of " << c.answer.size();
    EXPECT_FALSE(socket.aborted);
  }
}

// Deep nesting followed by thousands of empty containers grows about seventeen times in XML: the
// answer still goes out in pieces, so the helper holds little of it at any time.
TEST_F(PhoneRouterTest, AnswerThatGrowsManyTimesOverGoesOutInBoundedPieces) {
  AddPlayer(kPlayerAddress);
  std::string empties;
  for (int i = 0; i < 100000; ++i) empties += DmapRecord("mlcl", "");
  std::string hostile = empties;
  for (int depth = 0; depth < kMaxDmapDepth - 1; ++depth) hostile = DmapRecord("mlcl", hostile);
  services.httpClient.otherTargets = ReplyWith(200, hostile, 16384);
  ASSERT_TRUE(Handle("/databases/1/containers/1/items?session-id=9"));
  const std::size_t expected = ConvertDmapToXml(hostile).size();
  EXPECT_GT(expected, 15 * hostile.size());
  EXPECT_EQ(socket.sent.size(), expected);
  EXPECT_LT(socket.largestSend, std::size_t(1) << 20);
}

TEST_F(PhoneRouterTest, PlayerBreakingOffAfterPartOfTheAnswerResetsThePhone) {
  AddPlayer(kPlayerAddress);
  services.httpClient.otherTargets =
      FakeReply{false, 200, {std::string(300000, 'a')}, "connection reset by peer"};
  EXPECT_FALSE(Handle("/databases/1/items?session-id=9&decode=0"));
  EXPECT_FALSE(socket.sent.empty());
  EXPECT_TRUE(socket.aborted);
}

TEST_F(PhoneRouterTest, PhoneThatWentAwayEndsTheWaitForThePlayer) {
  AddPlayer(kPlayerAddress);
  const std::string target = "/ctrl-int/1/playstatusupdate?revision-number=12&session-id=9";
  services.httpClient.replies[target] = ReplyWith(200, kStatusReply);
  ASSERT_TRUE(Handle(target));
  // A long poll lasts as long as the player holds it, bounded by the phone's own patience.
  const HttpGetRequest& sent = services.httpClient.requests.back();
  EXPECT_EQ(sent.transferTimeout.count(), 0);
  ASSERT_TRUE(sent.abandoned);
  EXPECT_FALSE(sent.abandoned());

  socket.peerGone = true;
  EXPECT_FALSE(Handle(target));
  EXPECT_TRUE(request.body.empty());
  EXPECT_TRUE(socket.sent.empty());
}

TEST_F(PhoneRouterTest, StoppingHelperEndsTheWaitForThePlayer) {
  AddPlayer(kPlayerAddress);
  services.httpClient.otherTargets = ReplyWith(200, kStatusReply);
  state.running = false;
  EXPECT_FALSE(Handle("/ctrl-int/1/playstatusupdate?revision-number=12&session-id=9"));
}

TEST_F(PhoneRouterTest, EachForwardAnswersWithItsOwnReply) {
  AddPlayer(kPlayerAddress);
  services.httpClient.replies["/a?session-id=9&decode=0"] = ReplyWith(200, std::string(1000, 'a'));
  services.httpClient.replies["/b?session-id=9&decode=0"] = ReplyWith(200, "bb");
  ASSERT_TRUE(Handle("/a?session-id=9&decode=0"));
  ASSERT_TRUE(Handle("/b?session-id=9&decode=0"));
  EXPECT_EQ(request.body, "bb");
}

TEST_F(PhoneRouterTest, ReplyAboveTheCapIsRefusedAndItsTransferStopped) {
  AddPlayer(kPlayerAddress);
  FakeReply huge{true, 200, {"x", std::string(kMaxForwardedReplyBytes, 'y')}, {}};
  services.httpClient.otherTargets = huge;
  EXPECT_FALSE(Handle("/databases/1/items?session-id=9&decode=0"));
  EXPECT_TRUE(request.body.empty());
  EXPECT_TRUE(services.httpClient.stoppedBySink);
}

struct ForwardCase {
  const char* name;
  FakeReply reply;
  bool answered;
};

void PrintTo(const ForwardCase& c, std::ostream* os) {
  *os << c.name;
}

class ForwardOutcomeTest : public PhoneRouterTest,
                           public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(ForwardOutcomeTest, OnlyABodyFromThePlayerIsForwarded) {
  AddPlayer(kPlayerAddress);
  services.httpClient.otherTargets = GetParam().reply;
  EXPECT_EQ(Handle("/ctrl-int/1/nowplayingartwork?mw=320&mh=320&decode=0"), GetParam().answered);
  EXPECT_EQ(request.body, GetParam().answered ? "body" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ForwardOutcomeTest,
    ::testing::Values(ForwardCase{"Unreachable", Unreachable(), false},
                      ForwardCase{"EmptyBody", ReplyWith(200, ""), false},
                      ForwardCase{"NoContent", ReplyWith(204, ""), false},
                      ForwardCase{"TruncatedBody", FakeReply{false, 200, {"bo"}, "partial"}, false},
                      ForwardCase{"ErrorStatusWithABody", ReplyWith(404, "body"), true},
                      ForwardCase{"Ok", ReplyWith(200, "body"), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vo
