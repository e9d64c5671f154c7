#include "mdns/helper_discovery_behaviour.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mdns/remote_service.h"
#include "support/private_network.h"

namespace vo::testing {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

const std::string kHelper = VO_HELPER_BINARY;
const std::string kPlayerDouble = std::string(VO_TOOLS_DIR) + "/dacp-player";

// Bounds for what takes about a second on a quiet loopback: the helper's start, a peer's name
// probing and the helper's browse, resolve and address query, a login (tried once a second).
constexpr auto kStartTimeout = 10s;
constexpr auto kDiscoveryTimeout = 10s;
constexpr auto kLoginTimeout = 10s;
// A player unseen for more than 6 s is swept at the end of a 3 s browse cycle: at most about 9 s
// after the goodbye, and the last sighting may come shortly before it.
constexpr auto kSweepTimeout = 12s;
// The sweep that marks the active player gone shows the lost connection at once.
constexpr auto kStatusChangeTimeout = 2s;
// Three browse cycles of 3 s, with a player unseen for 6 s swept after the last of them.
constexpr auto kThreeBrowseCycles = 10s;
// Peers keep a service for a second after its goodbye (avahi-daemon outlives the tests), so a
// helper started sooner would find the players of the test before.
constexpr auto kGoodbyeCacheTime = 1500ms;

constexpr char kPlayerType[] = "_touch-able._tcp";
// The DACP port of announcements that nothing answers on.
constexpr int kSilentPort = 3689;
constexpr char kLocalDomain[] = ".local.";
constexpr char kPlayerConnected[] = "Player: Connected";
constexpr char kPlayerNotConnected[] = "Player: Not connected";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A player's service on 127.0.0.1; nothing when the peer did not establish it.
std::unique_ptr<Announcement> AnnouncePlayer(PeerKind kind, const std::string& name, int port,
                                             const std::vector<std::string>& txtEntries,
                                             const std::string& zeroconfHost = kZeroconfHost) {
  auto announcement = Announce(kind, kPlayerType, name, port, txtEntries, zeroconfHost);
  if (announcement->WaitUntilAnnounced(kDiscoveryTimeout)) return announcement;
  ADD_FAILURE() << PeerName(kind) << " did not announce " << name;
  return nullptr;
}

}  // namespace

std::string DisplayNameOf(const std::string& hostTarget) {
  std::string label = hostTarget;
  if (label.ends_with(kLocalDomain)) label.resize(label.size() - std::string(kLocalDomain).size());
  return label + " (" + hostTarget + ")";
}

void HelperDiscoveryTest::StartHelper(const std::string& settings) {
  port_ = FreeLoopbackPort();
  home_.WriteSettings("Port=" + std::to_string(port_) + "\n" + settings);
  std::map<std::string, std::string> environment{
      {"DBUS_SYSTEM_BUS_ADDRESS", SandboxEnvironment().at("DBUS_SYSTEM_BUS_ADDRESS")}};
  // A sanitized build's helper reports by the same options as the test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  helper_ = std::make_unique<HeadlessHelper>(kHelper, home_, environment);
  ASSERT_TRUE(helper_->Process().WaitForText("Announced to players through ", kStartTimeout))
      << HelperErrors();
  ASSERT_THAT(HelperErrors(),
              HasSubstr(std::string("Announced to players through ") + kHelperBackend + "\n"));
}

void HelperDiscoveryTest::TearDown() {
  std::this_thread::sleep_for(kGoodbyeCacheTime);
}

TEST_F(HelperDiscoveryTest, PeersSeeTheHelpersServiceWithItsTxtRecordUntilItQuits) {
  ZeroconfBrowser browser("_touch-remote._tcp");
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  auto found = browser.WaitForFound(kRemoteName, kDiscoveryTimeout);
  ASSERT_TRUE(found) << "zeroconf did not find the helper\n" << HelperErrors();
  // Players send their pairing request to the port the helper listens on.
  EXPECT_THAT(*found, HasSubstr(" port=" + std::to_string(port_) + " "));
  EXPECT_THAT(*found, EndsWith(" txt=" + Hex(std::string(kRemoteTxtWire))));

  EXPECT_EQ(RunProgram(kHelper, {"/kill"}, home_.Environment()).status, 0);
  EXPECT_EQ(helper_->Process().WaitForExit(5s), 0) << HelperErrors();
  EXPECT_TRUE(browser.WaitForRemoved(kRemoteName, 5s)) << "no goodbye when the helper quit";
}

TEST_P(HelperPlayerTest, APlayerIsFoundSweptOnceWithdrawnAndFoundAgainInItsOwnEntry) {
  // The player double takes the helper's login, so that losing the player shows.
  ListeningProcess player = StartListening(kPlayerDouble, {}, home_);
  ASSERT_NE(player.port, 0);
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  // The library name is the CtlN entry's value, whole, whatever entries come around it.
  const std::vector<std::string> txt{"txtvers=1", "CtlN=Studio Library", "Ver=131073"};
  auto announcement = AnnouncePlayer(GetParam(), "Studio", player.port, txt);
  ASSERT_NE(announcement, nullptr);
  const std::string display = DisplayNameOf(announcement->HostTarget());
  const std::string present =
      PlayerStatusLine(display, "Studio Library", "127.0.0.1", player.port, true, true);
  ASSERT_TRUE(helper_->WaitForStatusLine(present, kDiscoveryTimeout)) << helper_->LastStatus();
  ASSERT_TRUE(helper_->Process().WaitForText(kPlayerConnected, kLoginTimeout)) << HelperErrors();
  const std::size_t lossesBefore = Occurrences(HelperErrors(), kPlayerNotConnected);

  announcement->Withdraw();
  EXPECT_TRUE(helper_->WaitForStatusLine(
      PlayerStatusLine(display, "Studio Library", "127.0.0.1", player.port, true, false),
      kSweepTimeout))
      << helper_->LastStatus();
  EXPECT_TRUE(
      WaitUntil([&] { return Occurrences(HelperErrors(), kPlayerNotConnected) > lossesBefore; },
                kStatusChangeTimeout))
      << HelperErrors();

  announcement = AnnouncePlayer(GetParam(), "Studio", player.port, txt);
  ASSERT_NE(announcement, nullptr);
  EXPECT_TRUE(helper_->WaitForStatusLine(present, kDiscoveryTimeout)) << helper_->LastStatus();
  EXPECT_EQ(Occurrences(helper_->LastStatus(), display), 1u) << helper_->LastStatus();
  EXPECT_TRUE(
      WaitUntil([&] { return Occurrences(HelperErrors(), kPlayerConnected) >= 2; }, kLoginTimeout))
      << HelperErrors();
}

// Services whose hosts have no address, as players that left without a goodbye leave behind,
// neither hold up the player beside them nor make it count as gone.
TEST_P(HelperPlayerTest, AnnouncementsWithoutAnAddressLeaveAPresentPlayerPresent) {
  ListeningProcess player = StartListening(kPlayerDouble, {}, home_);
  ASSERT_NE(player.port, 0);
  ASSERT_NO_FATAL_FAILURE(StartHelper());
  auto announcement = AnnouncePlayer(GetParam(), "Studio", player.port, {"CtlN=Studio Library"});
  ASSERT_NE(announcement, nullptr);
  // Announced after the player, so that browses list them first: Avahi lists the services it
  // knows newest first.
  std::vector<std::unique_ptr<Announcement>> ghosts;
  for (const char* name : {"Left 1", "Left 2"}) {
    const std::string host = std::string("gone-") + name[5] + ".local.";
    ghosts.push_back(AnnounceWithoutAddress(GetParam(), kPlayerType, name, kSilentPort, host));
    ASSERT_TRUE(ghosts.back()->WaitUntilAnnounced(kDiscoveryTimeout)) << name;
  }
  const std::string present =
      PlayerStatusLine(DisplayNameOf(announcement->HostTarget()), "Studio Library", "127.0.0.1",
                       player.port, true, true);
  ASSERT_TRUE(helper_->WaitForStatusLine(present, kDiscoveryTimeout)) << helper_->LastStatus();
  ASSERT_TRUE(helper_->Process().WaitForText(kPlayerConnected, kLoginTimeout)) << HelperErrors();
  const std::size_t lossesBefore = Occurrences(HelperErrors(), kPlayerNotConnected);

  EXPECT_TRUE(helper_->KeepsStatusLine(present, kThreeBrowseCycles)) << helper_->LastStatus();
  EXPECT_EQ(Occurrences(HelperErrors(), kPlayerNotConnected), lossesBefore) << HelperErrors();
}

struct TakeoverCase {
  const char* name;
  const char* remembered;  // the RegITunes setting; none when empty
  bool secondActive;
};

void PrintTo(const TakeoverCase& c, std::ostream* os) {
  *os << c.name;
}

class TakeoverTest : public HelperDiscoveryTest,
                     public ::testing::WithParamInterface<TakeoverCase> {};

TEST_P(TakeoverTest, ALaterPlayerBecomesActiveOnlyWhenItIsTheRememberedOne) {
  const TakeoverCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      StartHelper(*c.remembered ? std::string("RegITunes=") + c.remembered + "\n" : ""));
  // No player listens on these ports: the helper's login attempts fail, which changes nothing here.
  constexpr int kFirstPort = 3689, kSecondPort = 3690;
  auto first = AnnouncePlayer(PeerKind::kZeroconf, "First", kFirstPort, {"CtlN=First Library"},
                              "first-pc.local.");
  ASSERT_NE(first, nullptr);
  const std::string firstDisplay = DisplayNameOf("first-pc.local.");
  ASSERT_TRUE(helper_->WaitForStatusLine(
      PlayerStatusLine(firstDisplay, "First Library", "127.0.0.1", kFirstPort, true, true),
      kDiscoveryTimeout))
      << helper_->LastStatus();

  auto second = AnnouncePlayer(PeerKind::kZeroconf, "Second", kSecondPort, {"CtlN=Second Library"},
                               "second-pc.local.");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(helper_->WaitForStatusLine(
      PlayerStatusLine(DisplayNameOf("second-pc.local."), "Second Library", "127.0.0.1",
                       kSecondPort, c.secondActive, true),
      kDiscoveryTimeout))
      << helper_->LastStatus();
  EXPECT_TRUE(
      HasLine(helper_->LastStatus(), PlayerStatusLine(firstDisplay, "First Library", "127.0.0.1",
                                                      kFirstPort, !c.secondActive, true)))
      << helper_->LastStatus();
}

// The remembered player is its library name followed by its host label, compared whole and
// case-sensitively.
const TakeoverCase kTakeoverCases[] = {
    {"NothingRemembered", "", false},
    {"SecondRemembered", "Second Librarysecond-pc", true},
    {"SecondRememberedInOtherCase", "second librarysecond-pc", false},
    {"OnlyTheLibraryRemembered", "Second Library", false},
};

INSTANTIATE_TEST_SUITE_P(Players, TakeoverTest, ::testing::ValuesIn(kTakeoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace vo::testing
