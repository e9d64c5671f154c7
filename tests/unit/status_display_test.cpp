/*
 * Tests how connection state and the chosen player appear in the helper's windows. FakeDialog and
 * FakePlayerList objects record texts, shown controls, refreshes and rows. The fixture keeps these
 * windows but attaches them to HelperState only when a test calls OpenWindows, so the same
 * functions can also be checked with no windows open. SetActivePlayer moves the marker between
 * list rows and the active flag between foundPlayers entries, which run in opposite orders: row 0
 * is the newest entry. Two further tests check a layout switch made during a status report and
 * that outside calls are made without the players' lock held.
 */
#include "app/status_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "unit/fakes.h"

namespace vo {
namespace {

using test::FakeDialog;
using test::FakePlayerList;
using test::FakeServices;

// With the label "den" this gives the display name "den (den.local.)", and a library name and host
// label that the remember tests concatenate.
PlayerEntry Player(const std::string& label, bool active = false, bool present = true) {
  PlayerEntry entry;
  entry.displayName = label + " (" + label + ".local.)";
  entry.libraryName = "Library of " + label;
  entry.hostLabel = label;
  entry.present = present;
  entry.active = active;
  return entry;
}

std::string Marked(const PlayerEntry& entry) {
  return std::string(kActiveMarker) + entry.displayName;
}

class StatusDisplayTest : public testing::Test {
 protected:
  void OpenWindows() {
    state_.configWindow = &window_;
    state_.playerList = &list_;
  }
  // Goes through ReplaceSettings so that the code under test reads the new mode as it would any
  // settings change.
  void SetMode(std::uint32_t mode) {
    Settings settings = state_.CurrentSettings();
    settings.mode = mode;
    state_.ReplaceSettings(settings);
  }
  // Flags follow foundPlayers order, oldest first, which is the reverse of the list rows.
  std::vector<bool> ActiveFlags() const {
    std::vector<bool> flags;
    for (const PlayerEntry& entry : state_.foundPlayers.Snapshot()) flags.push_back(entry.active);
    return flags;
  }
  std::string RememberedPlayer() {
    std::lock_guard lock(state_.rememberedPlayerMutex);
    return state_.rememberedPlayer;
  }
  // Appends the players and shows them as discovery does: the newest row at the top.
  void AddPlayers(const std::vector<PlayerEntry>& players) {
    // Each row is inserted at 0, so den, attic, kitchen appear as kitchen, attic, den.
    for (const PlayerEntry& player : players) {
      state_.foundPlayers.Append(player);
      list_.InsertRow(0, player.active ? Marked(player) : player.displayName);
    }
  }

  FakeServices services_;
  HelperState state_{services_.MakePlatform()};
  FakeDialog window_;
  FakeDialog wizard_;
  FakePlayerList list_;
};

// With no window pointers set, all three display calls return without touching either fake.
TEST_F(StatusDisplayTest, NoWindowsNoCrash) {
  state_.playerConnected = true;
  ShowConnectionStatus(state_);
  ShowWizardPlayerStatus(state_);
  RefreshWizard(state_);
  EXPECT_TRUE(window_.texts.empty());
  EXPECT_TRUE(wizard_.texts.empty());
}

struct ConnectionCase {
  const char* name;
  std::uint32_t mode;
  bool player;
  bool phone;
};

void PrintTo(const ConnectionCase& c, std::ostream* os) {
  *os << c.name;
}

class ConnectionStatusTest : public StatusDisplayTest,
                             public testing::WithParamInterface<ConnectionCase> {};

// In mode 0, exactly one icon of each pair is shown. Modes 1 and 2 show none, and each report
// refreshes the window once.
TEST_P(ConnectionStatusTest, ShowsBothStatuses) {
  const ConnectionCase& c = GetParam();
  OpenWindows();
  SetMode(c.mode);
  state_.playerConnected = c.player;
  state_.phoneConnected = c.phone;

  ShowConnectionStatus(state_);

  EXPECT_EQ(window_.texts[kPlayerStatusLabel], c.player ? "Connected" : "Not connected");
  EXPECT_EQ(window_.texts[kPhoneStatusLabel], c.phone ? "Connected" : "Not connected");
  if (c.mode == 0) {
    const std::map<int, bool> icons = {{kPlayerConnectedIcon, c.player},
                                       {kPlayerNotConnectedIcon, !c.player},
                                       {kPhoneConnectedIcon, c.phone},
                                       {kPhoneNotConnectedIcon, !c.phone}};
    EXPECT_EQ(window_.visible, icons);
  } else {
    EXPECT_TRUE(window_.visible.empty()) << "the advanced layout keeps its icons hidden";
  }
  EXPECT_EQ(window_.refreshes, 1);
}

INSTANTIATE_TEST_SUITE_P(ModesAndFlags, ConnectionStatusTest,
                         testing::Values(ConnectionCase{"BasicNeither", 0, false, false},
                                         ConnectionCase{"BasicPlayerOnly", 0, true, false},
                                         ConnectionCase{"BasicPhoneOnly", 0, false, true},
                                         ConnectionCase{"BasicBoth", 0, true, true},
                                         ConnectionCase{"Mode1AdvancedPlayerOnly", 1, true, false},
                                         ConnectionCase{"Mode2AdvancedPhoneOnly", 2, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user switches to the advanced layout while a worker's report is between its look at the
// layout and its changes to the icons: the window applies the layout's hiding, then the report's
// showing.
class SwitchedMidReport : public FakeDialog {
 public:
  // The switch runs on the first request to show a control. It is moved out and cleared before
  // being called, so any later show request passes straight through.
  void ShowControl(int id, bool shown) override {
    FakeDialog::ShowControl(id, shown);
    if (!shown || !switchToAdvanced) return;
    auto switchNow = std::move(switchToAdvanced);
    switchToAdvanced = nullptr;
    switchNow();
  }
  std::function<void()> switchToAdvanced;
};

TEST_F(StatusDisplayTest, ASwitchToAdvancedDuringAReportLeavesNoIconShown) {
  SwitchedMidReport window;
  state_.configWindow = &window;
  state_.playerConnected = true;
  window.switchToAdvanced = [&] {
    SetMode(1);
    for (int icon : {kPlayerConnectedIcon, kPlayerNotConnectedIcon, kPhoneConnectedIcon,
                     kPhoneNotConnectedIcon}) {
      window.FakeDialog::ShowControl(icon, false);
    }
  };

  // The switch's hiding overwrites the first icon shown before it, so this passes only if no show
  // request made after the switch leaves an icon visible.
  ShowConnectionStatus(state_);

  for (const auto& [id, shown] : window.visible) EXPECT_FALSE(shown) << "icon " << id;
  EXPECT_EQ(window.texts[kPlayerStatusLabel], "Connected");
}

TEST_F(StatusDisplayTest, WizardShowsPlayerStatusOnFirstPageOnly) {
  state_.wizardWindow = &wizard_;
  for (bool connected : {true, false}) {
    state_.playerConnected = connected;
    ShowWizardPlayerStatus(state_);
    EXPECT_EQ(wizard_.texts[kWizardStatusLabel],
              connected ? "Connected to iTunes" : "Not connected");
    const std::map<int, bool> icons = {{kWizardConnectedIcon, connected},
                                       {kWizardNotConnectedIcon, !connected}};
    EXPECT_EQ(wizard_.visible, icons);
  }

  // With wizardPage 1, the wizard window is left completely untouched.
  FakeDialog otherPage;
  state_.wizardWindow = &otherPage;
  state_.wizardPage = 1;
  ShowWizardPlayerStatus(state_);
  EXPECT_TRUE(otherPage.texts.empty());
  EXPECT_TRUE(otherPage.visible.empty());
}

TEST_F(StatusDisplayTest, RefreshWizardRefreshesOpenWizard) {
  state_.wizardWindow = &wizard_;
  RefreshWizard(state_);
  EXPECT_EQ(wizard_.refreshes, 1);
}

TEST_F(StatusDisplayTest, MarkerMovesToTheChosenRow) {
  OpenWindows();
  PlayerEntry den = Player("den", true);
  PlayerEntry attic = Player("attic");
  PlayerEntry kitchen = Player("kitchen");
  AddPlayers({den, attic, kitchen});
  ASSERT_EQ(list_.rows,
            (std::vector<std::string>{kitchen.displayName, attic.displayName, Marked(den)}));

  // Row 1 is attic, which is also the middle entry of foundPlayers. The old marker is removed from
  // den's row in the same call.
  SetActivePlayer(state_, 1, false);
  EXPECT_EQ(list_.rows,
            (std::vector<std::string>{kitchen.displayName, Marked(attic), den.displayName}));
  EXPECT_EQ(ActiveFlags(), (std::vector<bool>{false, true, false}));

  SetActivePlayer(state_, 1, false);  // again: still one marker, not two
  EXPECT_EQ(list_.rows[1], Marked(attic));

  // Row 0 is kitchen, the newest and last entry, so the last flag becomes true.
  SetActivePlayer(state_, 0, false);
  EXPECT_EQ(list_.rows,
            (std::vector<std::string>{Marked(kitchen), attic.displayName, den.displayName}));
  EXPECT_EQ(ActiveFlags(), (std::vector<bool>{false, false, true}));
}

TEST_F(StatusDisplayTest, RowsNoLongerThanTheMarkerStayUnmarked) {
  OpenWindows();
  for (const std::string text : {"12345678", "123456789"}) {
    list_.rows = {text};
    SetActivePlayer(state_, 0, false);
    // The eight-character text stays unmarked and the nine-character one gains the marker.
    EXPECT_EQ(list_.rows[0], text.size() > 8 ? std::string(kActiveMarker) + text : text);
  }
}

TEST_F(StatusDisplayTest, MarkerLettersInsideANameAreKept) {
  OpenWindows();
  PlayerEntry radio = Player("Radio Active: FM");
  PlayerEntry den = Player("den");
  AddPlayers({radio, den});
  // Removing the previous marker must not cut text out of a name that merely resembles it. Row 0
  // is den, and radio's row stays whole.
  SetActivePlayer(state_, 0, false);
  EXPECT_EQ(list_.rows, (std::vector<std::string>{Marked(den), radio.displayName}));
}

TEST_F(StatusDisplayTest, ChoosingWhileConnectedShowsNotConnectedAtOnce) {
  OpenWindows();
  state_.wizardWindow = &wizard_;
  state_.playerConnected = true;
  AddPlayers({Player("den", true), Player("attic")});

  // Choosing a player drops playerConnected and shows "Not connected" in both windows at once,
  // with one refresh of the settings window.
  SetActivePlayer(state_, 0, false);

  EXPECT_FALSE(state_.playerConnected);
  EXPECT_EQ(window_.texts[kPlayerStatusLabel], "Not connected");
  EXPECT_EQ(window_.refreshes, 1);
  EXPECT_EQ(wizard_.texts[kWizardStatusLabel], "Not connected");
}

TEST_F(StatusDisplayTest, ChoosingWhileNotConnectedLeavesStatusAlone) {
  OpenWindows();
  AddPlayers({Player("den")});
  SetActivePlayer(state_, 0, false);
  EXPECT_EQ(window_.refreshes, 0);
  EXPECT_TRUE(window_.texts.empty());
}

TEST_F(StatusDisplayTest, RememberStoresLibraryAndHostLabel) {
  OpenWindows();
  AddPlayers({Player("den"), Player("attic")});
  // With two players, row 1 is den. The stored value is its library name followed by its host
  // label, both in memory and under RegITunes.
  SetActivePlayer(state_, 1, true);
  EXPECT_EQ(RememberedPlayer(), "Library of denden");
  EXPECT_EQ(services_.settingsStore.texts["RegITunes"], "Library of denden");
}

TEST_F(StatusDisplayTest, WithoutRememberNothingIsStored) {
  OpenWindows();
  state_.rememberedPlayer = "earlier";
  services_.settingsStore.texts["RegITunes"] = "earlier";
  AddPlayers({Player("den"), Player("attic")});
  SetActivePlayer(state_, 1, false);
  // The active flag moves, but the remembered name and the stored text stay "earlier".
  EXPECT_EQ(ActiveFlags(), (std::vector<bool>{true, false}));
  EXPECT_EQ(RememberedPlayer(), "earlier");
  EXPECT_EQ(services_.settingsStore.texts["RegITunes"], "earlier");
}

TEST_F(StatusDisplayTest, RowThatIsNotThereChangesNothing) {
  OpenWindows();
  state_.playerConnected = true;
  PlayerEntry den = Player("den", true);
  AddPlayers({den});
  // Row 1 does not exist with one player, and SIZE_MAX is far out of range. Neither call changes
  // the rows, the flags, the connection or the remembered name.
  SetActivePlayer(state_, 1, true);
  SetActivePlayer(state_, static_cast<std::size_t>(-1), true);
  EXPECT_TRUE(state_.playerConnected);
  EXPECT_EQ(list_.rows, std::vector<std::string>{Marked(den)});
  EXPECT_EQ(ActiveFlags(), std::vector<bool>{true});
  EXPECT_EQ(RememberedPlayer(), "");
}

TEST_F(StatusDisplayTest, EntryWithoutNameIsNeverChosen) {
  OpenWindows();
  PlayerEntry nameless = Player("x");
  nameless.displayName.clear();
  // This entry has no row, so row 0 maps to den, the last entry, and the nameless entry keeps a
  // false flag.
  state_.foundPlayers.Append(nameless);
  AddPlayers({Player("den")});
  SetActivePlayer(state_, 0, false);
  EXPECT_EQ(ActiveFlags(), (std::vector<bool>{false, true}));
}

TEST_F(StatusDisplayTest, WithoutListTheNewestPlayerIsRowZero) {
  state_.foundPlayers.Append(Player("den", true));
  state_.foundPlayers.Append(Player("attic"));
  state_.foundPlayers.Append(Player("kitchen"));

  // With no list window, row n maps to entry size - 1 - n: row 0 is kitchen and row 2 is den. Row
  // 3 is beyond the three entries and changes nothing.
  SetActivePlayer(state_, 0, false);
  EXPECT_EQ(ActiveFlags(), (std::vector<bool>{false, false, true}));
  SetActivePlayer(state_, 2, false);
  EXPECT_EQ(ActiveFlags(), (std::vector<bool>{true, false, false}));
  SetActivePlayer(state_, 3, false);
  EXPECT_EQ(ActiveFlags(), (std::vector<bool>{true, false, false}));
}

// The list window and the settings may read the players themselves: nothing of them is called
// while the players' lock is held, or this would never return.
TEST_F(StatusDisplayTest, CallsOutWithoutHoldingThePlayersLock) {
  OpenWindows();
  AddPlayers({Player("den", true), Player("attic")});
  // onUse runs on every list call, and Size takes the players' lock, so this passes only if the
  // list is used after that lock is released. The settings write checked below is made the same
  // way.
  list_.onUse = [this] { state_.foundPlayers.Size(); };
  SetActivePlayer(state_, 0, true);
  EXPECT_EQ(ActiveFlags(), (std::vector<bool>{false, true}));
  EXPECT_EQ(services_.settingsStore.texts["RegITunes"], "Library of atticattic");
}

}  // namespace
}  // namespace vo
