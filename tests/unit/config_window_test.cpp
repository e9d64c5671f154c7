#include "app/config_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/port_text.h"
#include "app/status_display.h"
#include "unit/control_table_checks.h"
#include "unit/fakes.h"
#include "unit/temp_folder.h"

namespace vo {
namespace {

using test::FakeAutostartEntry;
using test::FakeDialog;
using test::FakePlayerList;
using test::FakeServices;
using test::FakeTrayIcon;

constexpr int kBasicOnly[] = {kConnectionStatusHeading, kPlayerConnectionHeading,
                              kPhoneConnectionHeading,  kPhoneStatusLabel,
                              kSetupPairingButton,      kPlayerStatusLabel};
constexpr int kAdvancedOnly[] = {kTrayCheckBox,  kPlayerListControl, kSetActiveButton,
                                 kPortEditLabel, kPortDefaultLabel,  kPortEdit};
constexpr int kModeOneOnly[] = {kPairedDevicesHeading, kForgetDevicesButton};
constexpr int kStatusIcons[] = {kPlayerConnectedIcon, kPlayerNotConnectedIcon, kPhoneConnectedIcon,
                                kPhoneNotConnectedIcon};

// The texts of the log's lines, without their time of day.
std::vector<std::string> LogTexts(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> texts;
  for (std::string line; std::getline(file, line);) texts.push_back(line.substr(9));
  return texts;
}

class ConfigWindowTest : public testing::Test {
 protected:
  ConfigWindowTest() {
    config_.actions.quit = [this] { ++quits_; };
    config_.actions.runPairingWindow = [this] { ran_.push_back("pairing window"); };
    config_.actions.checkForUpdates = [this] { ran_.push_back("update check"); };
    config_.actions.showLog = [this] { ran_.push_back("log"); };
  }

  // A helper that has run before, without an autostart entry, unless a test says otherwise.
  void Open() {
    if (!store_.numbers.count("FirstRunPassed")) store_.numbers["FirstRunPassed"] = 1;
    InitConfigWindow(config_);
  }
  void Press(int command) { HandleConfigCommand(config_, command); }
  void Click(int checkBox, bool checked) {
    window_.SetControlChecked(checkBox, checked);
    Press(checkBox);
  }
  std::uint32_t Mode() const { return state_.CurrentSettings().mode; }
  std::string PairedPhones() {
    std::lock_guard lock(state_.pairedPhonesMutex);
    return state_.pairedPhoneIds;
  }

  test::TempFolder temp_;
  FakeServices services_;
  test::FakeSettingsStore& store_ = services_.settingsStore;
  HelperState state_{services_.MakePlatform(), temp_.File("log.txt")};
  FakeDialog window_;
  FakePlayerList players_;
  FakeTrayIcon tray_;
  FakeAutostartEntry autostart_;
  ConfigWindow config_{state_, window_, players_, tray_, &autostart_, {}};
  int quits_ = 0;
  std::vector<std::string> ran_;
};

TEST(ConfigWindowControls, EachIdOnceAndEveryControlInsideTheWindow) {
  test::ExpectSoundControlTable(kConfigWindowControls, kConfigWindow);
  EXPECT_FALSE(FindConfigControl(kCancelCommand)) << "Escape is a command, not a control";
}

struct LayoutCase {
  std::uint32_t mode;
  bool playerConnected;
  const char* modeButton;
};

class ModeLayoutTest : public ConfigWindowTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(ModeLayoutTest, ShowsTheControlsOfTheMode) {
  const LayoutCase& c = GetParam();
  store_.numbers["Mode"] = c.mode;
  state_.playerConnected = c.playerConnected;
  Open();

  const bool basic = c.mode == 0;
  EXPECT_EQ(window_.texts[kModeSwitchButton], c.modeButton);
  for (int id : kBasicOnly) EXPECT_EQ(window_.visible[id], basic) << id;
  for (int id : kAdvancedOnly) EXPECT_EQ(window_.visible[id], !basic) << id;
  for (int id : kModeOneOnly) EXPECT_EQ(window_.visible[id], c.mode == 1) << id;
  for (int id : {kLogCheckBox, kShowLogButton}) EXPECT_FALSE(window_.visible[id]) << id;
  EXPECT_TRUE(window_.visible[kEnabledCheckBox]);
  if (basic) {
    EXPECT_EQ(window_.visible[kPlayerConnectedIcon], c.playerConnected);
    EXPECT_EQ(window_.visible[kPlayerNotConnectedIcon], !c.playerConnected);
    EXPECT_EQ(window_.texts[kPlayerStatusLabel], c.playerConnected ? "Connected" : "Not connected");
  } else {
    for (int id : kStatusIcons) EXPECT_FALSE(window_.visible[id]) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(StoredModes, ModeLayoutTest,
                         testing::Values(LayoutCase{0, true, "Switch to Advanced Mode"},
                                         LayoutCase{0, false, "Switch to Advanced Mode"},
                                         LayoutCase{1, true, "Switch to Basic Mode"},
                                         LayoutCase{2, false, "Switch to Basic Mode"}));

TEST_F(ConfigWindowTest, SwitchingModeTwiceReturnsToTheFirstLayout) {
  Open();
  const auto visible = window_.visible;
  const auto texts = window_.texts;

  Press(kModeSwitchButton);
  EXPECT_EQ(Mode(), 1u);
  EXPECT_TRUE(window_.visible[kForgetDevicesButton]);
  Press(kModeSwitchButton);

  EXPECT_EQ(Mode(), 0u);
  EXPECT_EQ(window_.visible, visible);
  EXPECT_EQ(window_.texts, texts);
}

TEST_F(ConfigWindowTest, StoredModeTwoSwitchesToBasic) {
  store_.numbers["Mode"] = 2;
  Open();
  Press(kModeSwitchButton);
  EXPECT_EQ(Mode(), 0u);
  EXPECT_TRUE(window_.visible[kSetupPairingButton]);
}

TEST_F(ConfigWindowTest, ModeIsStoredByCloseOnly) {
  Open();
  window_.SetControlChecked(kEnabledCheckBox, true);
  Press(kModeSwitchButton);
  Press(kCancelCommand);
  EXPECT_EQ(store_.numbers.count("Mode"), 0u);

  Press(kCloseButton);
  EXPECT_EQ(store_.numbers["Mode"], 1u);
}

TEST_F(ConfigWindowTest, OpeningFillsTheBoxesAndLabelsFromTheSettings) {
  store_.numbers = {{"Port", 9123}, {"Tray", 0}, {"Log", 1}};
  Open();
  EXPECT_EQ(window_.texts[kPortEdit], "9123");
  EXPECT_FALSE(window_.ControlChecked(kTrayCheckBox));
  EXPECT_TRUE(window_.ControlChecked(kLogCheckBox));
  EXPECT_EQ(window_.texts[kVersionLabel], "Version 1.66");
  EXPECT_EQ(window_.texts[kBuildLabel].rfind("Built on ", 0), 0u);
  EXPECT_EQ(window_.texts[kBuildLabel].size(), std::string("Built on Jan 21 2010 16:14:40").size());
  EXPECT_EQ(state_.configWindow.load(), &window_);
  EXPECT_EQ(state_.playerList.load(), &players_);
}

struct StartCase {
  const char* name;
  bool hasAutostart;  // the platform keeps autostart entries
  std::optional<std::uint32_t> firstRunPassed;
  bool entryExists;
  bool enabled;
};

class EnabledAtStartTest : public ConfigWindowTest,
                           public testing::WithParamInterface<StartCase> {};

TEST_P(EnabledAtStartTest, EnabledOnFirstRunOrWhileTheEntryExists) {
  const StartCase& c = GetParam();
  if (c.firstRunPassed) store_.numbers["FirstRunPassed"] = *c.firstRunPassed;
  autostart_.exists = c.entryExists;
  if (!c.hasAutostart) config_.autostart = nullptr;

  InitConfigWindow(config_);

  EXPECT_EQ(window_.ControlChecked(kEnabledCheckBox), c.enabled);
  EXPECT_EQ(window_.visible[kCloseWarningLabel], !c.enabled);
  EXPECT_EQ(window_.enabled[kTrayCheckBox], c.enabled);
  if (c.hasAutostart) {
    EXPECT_EQ(store_.numbers.count("FirstRunPassed"), 1u) << "the first run is recorded";
  }
  EXPECT_EQ(autostart_.writes + autostart_.removals, 0) << "opening changes no entry";
}

INSTANTIATE_TEST_SUITE_P(Starts, EnabledAtStartTest,
                         testing::Values(StartCase{"FirstRun", true, std::nullopt, false, true},
                                         StartCase{"LaterRunWithoutEntry", true, 1, false, false},
                                         StartCase{"LaterRunWithEntry", true, 1, true, true},
                                         StartCase{"NoAutostartOnThePlatform", false, std::nullopt,
                                                   true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigWindowTest, FirstRunWithoutSettingsStoreIsEnabled) {
  Platform platform = services_.MakePlatform();
  platform.settingsStore = nullptr;
  HelperState state(platform);
  ConfigWindow config{state, window_, players_, tray_, &autostart_, {}};
  InitConfigWindow(config);
  EXPECT_TRUE(window_.ControlChecked(kEnabledCheckBox));
}

TEST_F(ConfigWindowTest, UncheckingEnabledShowsTheWarningAtOnce) {
  autostart_.exists = true;
  Open();
  ASSERT_FALSE(window_.visible[kCloseWarningLabel]);

  Click(kEnabledCheckBox, false);
  EXPECT_TRUE(window_.visible[kCloseWarningLabel]);
  EXPECT_FALSE(window_.enabled[kTrayCheckBox]);

  Click(kEnabledCheckBox, true);
  EXPECT_FALSE(window_.visible[kCloseWarningLabel]);
  EXPECT_TRUE(window_.enabled[kTrayCheckBox]);
}

TEST_F(ConfigWindowTest, TrayIconAtOpeningFollowsTheSetting) {
  for (std::uint32_t tray : {1u, 0u}) {
    store_.numbers["Tray"] = tray;
    Open();
    EXPECT_EQ(tray_.icons, static_cast<int>(tray)) << "Tray=" << tray;
  }
}

TEST_F(ConfigWindowTest, CloseWhileEnabledSavesAndHides) {
  Open();
  window_.SetControlChecked(kEnabledCheckBox, true);
  window_.SetControlChecked(kTrayCheckBox, false);
  window_.texts[kPortEdit] = "9001";

  Press(kCloseButton);

  EXPECT_TRUE(autostart_.exists);
  EXPECT_EQ(store_.numbers["Port"], 9001u);
  EXPECT_EQ(store_.numbers["Tray"], 0u);
  EXPECT_EQ(state_.CurrentSettings().port, 9001);
  EXPECT_EQ(tray_.icons, 0) << "unchecking the tray box removes the icon at once";
  EXPECT_EQ(window_.windowShown, false);
  EXPECT_FALSE(state_.windowMayShow);
  EXPECT_EQ(quits_, 0);
  EXPECT_EQ(state_.configWindow.load(), &window_);
}

TEST_F(ConfigWindowTest, CloseWhileNotEnabledRemovesTheEntryAndEndsTheHelper) {
  autostart_.exists = true;
  Open();
  Click(kEnabledCheckBox, false);

  Press(kCloseButton);

  EXPECT_FALSE(autostart_.exists);
  EXPECT_EQ(tray_.icons, 0);
  EXPECT_GE(quits_, 1);
  EXPECT_EQ(state_.configWindow.load(), nullptr);
  EXPECT_EQ(state_.playerList.load(), nullptr);
}

TEST_F(ConfigWindowTest, EscapeWhileEnabledHidesWithoutSaving) {
  Open();
  const auto stored = store_.numbers;
  window_.SetControlChecked(kEnabledCheckBox, true);
  window_.SetControlChecked(kTrayCheckBox, false);
  window_.texts[kPortEdit] = "9001";

  Press(kCancelCommand);

  EXPECT_EQ(store_.numbers, stored);
  EXPECT_EQ(state_.CurrentSettings().port, 8910);
  EXPECT_EQ(tray_.icons, 1);
  EXPECT_EQ(autostart_.writes, 0);
  EXPECT_EQ(window_.windowShown, false);
  EXPECT_EQ(quits_, 0);
}

TEST_F(ConfigWindowTest, EscapeWhileNotEnabledEndsTheHelperWithoutSaving) {
  Open();
  const auto stored = store_.numbers;
  Press(kCancelCommand);
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(store_.numbers, stored);
  EXPECT_EQ(autostart_.removals, 0);
}

TEST_F(ConfigWindowTest, TrayBoxCheckedAndClosedTwiceShowsOneIcon) {
  store_.numbers["Tray"] = 0;
  Open();
  window_.SetControlChecked(kEnabledCheckBox, true);
  window_.SetControlChecked(kTrayCheckBox, true);
  Press(kCloseButton);
  ShowConfigWindow(config_);
  Press(kCloseButton);
  EXPECT_EQ(tray_.icons, 1);
}

TEST_F(ConfigWindowTest, LogSwitchedOnInTheSettingsSurvivesClose) {
  store_.numbers["Log"] = 1;
  Open();
  window_.SetControlChecked(kEnabledCheckBox, true);
  Press(kCloseButton);
  EXPECT_EQ(store_.numbers["Log"], 1u);
  EXPECT_TRUE(state_.log.Enabled());
}

TEST(PortText, DigitsFromOneTo65535Only) {
  struct Case {
    const char* text;
    std::optional<int> port;
  };
  const Case cases[] = {
      {"8910", 8910},  {"1", 1},           {"65535", 65535},
      {"08910", 8910}, {"", {}},           {"0", {}},
      {"65536", {}},   {"4294975206", {}}, {"99999999999999999999999", {}},
      {"-8910", {}},   {"+8910", {}},      {" 8910", {}},
      {"8910 ", {}},   {"89l0", {}},       {"0x22ce", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePortText(c.text), c.port) << '"' << c.text << '"';
}

TEST_F(ConfigWindowTest, RefusedPortKeepsTheOldOneAndTheWindowAndSaysSo) {
  store_.numbers["Port"] = 9123;
  Open();
  window_.SetControlChecked(kEnabledCheckBox, true);
  window_.SetControlChecked(kTrayCheckBox, false);
  for (const char* text : {"0", "70000", ""}) {
    window_.texts[kPortEdit] = text;
    window_.asked.clear();

    Press(kCloseButton);

    EXPECT_EQ(store_.numbers["Port"], 9123u) << text;
    EXPECT_EQ(state_.CurrentSettings().port, 9123) << text;
    EXPECT_EQ(window_.texts[kPortEdit], "9123") << text;
    ASSERT_EQ(window_.asked.size(), 1u) << text;
    EXPECT_EQ(window_.asked[0].text,
              "The port must be a number from 1 to 65535; the helper keeps port 9123.");
    EXPECT_EQ(window_.asked[0].buttons, MessageButtons::kOk);
    EXPECT_NE(window_.windowShown, std::optional(false)) << text << ": the window stays open";
  }
  EXPECT_EQ(store_.numbers["Tray"], 0u) << "the other settings are applied";

  window_.texts[kPortEdit] = "9124";
  Press(kCloseButton);
  EXPECT_EQ(window_.windowShown, std::optional(false)) << "a port corrected, Close hides";
}

TEST_F(ConfigWindowTest, CloseBoxWhileEnabledOnlyHides) {
  autostart_.exists = true;
  Open();
  CloseBoxPressed(config_);
  EXPECT_EQ(window_.windowShown, false);
  EXPECT_EQ(tray_.icons, 1);
  EXPECT_EQ(quits_, 0);
}

TEST_F(ConfigWindowTest, CloseBoxWhileNotEnabledEndsTheHelperOnce) {
  Open();
  state_.log.SetEnabled(true);

  CloseBoxPressed(config_);
  // The front end then destroys its window and reports it: the end sequence does not run twice.
  ConfigWindowDestroyed(config_);

  EXPECT_EQ(tray_.icons, 0);
  EXPECT_GE(quits_, 1);
  EXPECT_EQ(LogTexts(state_.log.Path()),
            (std::vector<std::string>{"DeleteTray", "DeleteTray", "DeleteTray", "WM_DESTROY event",
                                      "WM_CLOSE event"}));
}

TEST_F(ConfigWindowTest, KillEndsTheHelperAndTheIconGoesWithTheWindow) {
  Open();
  state_.log.SetEnabled(true);
  KillRequested(config_);
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(tray_.icons, 1);
  ConfigWindowDestroyed(config_);
  EXPECT_EQ(tray_.icons, 0);
  EXPECT_EQ(LogTexts(state_.log.Path()),
            (std::vector<std::string>{"WM_KILL", "DeleteTray", "WM_DESTROY event"}));
}

TEST_F(ConfigWindowTest, ForgetAsksAndOnlyYesForgets) {
  store_.numbers["Mode"] = 1;
  Open();
  state_.pairedPhoneIds = "phone-a,phone-b";
  store_.texts["RegIDs"] = "phone-a,phone-b";

  window_.answer = MessageAnswer::kNo;
  Press(kForgetDevicesButton);
  ASSERT_EQ(window_.asked.size(), 1u);
  EXPECT_EQ(window_.asked[0].caption, "Vuvarer Ovozed");
  EXPECT_EQ(window_.asked[0].text, "Do you want to forget all paired devices?");
  EXPECT_EQ(window_.asked[0].buttons, MessageButtons::kYesNo);
  EXPECT_EQ(window_.asked[0].icon, MessageIcon::kQuestion);
  EXPECT_EQ(PairedPhones(), "phone-a,phone-b");
  EXPECT_EQ(store_.texts["RegIDs"], "phone-a,phone-b");

  window_.answer = MessageAnswer::kYes;
  Press(kForgetDevicesButton);
  EXPECT_EQ(PairedPhones(), "");
  EXPECT_EQ(store_.texts.count("RegIDs"), 0u);
}

TEST_F(ConfigWindowTest, SetActiveWaitsForASelectedRow) {
  Open();
  PlayerEntry den;
  den.displayName = "den (den.local.)";
  den.libraryName = "Den Library";
  den.hostLabel = "den";
  den.present = true;
  state_.foundPlayers.Append(den);
  players_.rows = {den.displayName};
  EXPECT_FALSE(window_.enabled[kSetActiveButton]);

  Press(kSetActiveButton);  // a front end that let the press through: still nothing happens
  EXPECT_FALSE(state_.foundPlayers.FindActivePlayer());

  players_.selected = 0;
  PlayerSelectionChanged(config_);
  EXPECT_TRUE(window_.enabled[kSetActiveButton]);
  Press(kSetActiveButton);
  EXPECT_EQ(players_.rows[0], std::string(kActiveMarker) + den.displayName);
  EXPECT_EQ(state_.foundPlayers.FindActivePlayer(), 0u);
  EXPECT_EQ(store_.texts["RegITunes"], "Den Libraryden") << "the choice is remembered";

  players_.selected.reset();
  PlayerSelectionChanged(config_);
  EXPECT_FALSE(window_.enabled[kSetActiveButton]);
}

TEST_F(ConfigWindowTest, ButtonsHandOverToTheFrontEnd) {
  Open();
  state_.wizardPage = 2;
  Press(kSetupPairingButton);
  EXPECT_EQ(state_.wizardPage, 0) << "the pairing window opens on its first page";
  Press(kCheckUpdatesButton);
  Press(kShowLogButton);
  Press(4242);
  EXPECT_EQ(ran_, (std::vector<std::string>{"pairing window", "update check", "log"}));
}

TEST_F(ConfigWindowTest, TrayClicks) {
  Open();

  TrayClicked(config_, TrayClick::kLeftSingle);
  TrayClicked(config_, TrayClick::kOther);
  EXPECT_TRUE(window_.windowEvents.empty());
  EXPECT_EQ(tray_.menusShown, 0);

  TrayClicked(config_, TrayClick::kRight);
  EXPECT_EQ(tray_.menusShown, 1);

  TrayClicked(config_, TrayClick::kLeftDouble);
  EXPECT_EQ(window_.windowEvents, std::vector<std::string>{"show in front"});
  EXPECT_TRUE(state_.windowMayShow);
}

TEST_F(ConfigWindowTest, TrayMenuOptionsShowsTheHiddenWindow) {
  Open();
  window_.SetControlChecked(kEnabledCheckBox, true);
  CloseBoxPressed(config_);
  ASSERT_FALSE(state_.windowMayShow);
  Press(kTrayOptionsCommand);
  EXPECT_EQ(window_.windowShown, true);
  EXPECT_TRUE(state_.windowMayShow);
}

TEST_F(ConfigWindowTest, TrayMenuDisableRemovesIconAndEntryAndEndsTheHelper) {
  autostart_.exists = true;
  Open();
  Press(kTrayDisableCommand);
  EXPECT_EQ(tray_.icons, 0);
  EXPECT_FALSE(autostart_.exists);
  EXPECT_EQ(quits_, 1);
}

TEST_F(ConfigWindowTest, TrayMenuDisableKeepsRunningWhenTheEntryStays) {
  autostart_.exists = true;
  autostart_.failChanges = true;
  Open();
  Press(kTrayDisableCommand);
  EXPECT_EQ(tray_.icons, 0);
  EXPECT_EQ(quits_, 0);
}

TEST(TrayIconRules, NeverTwoIconsAndRemovingNoneIsHarmless) {
  FakeServices services;
  HelperState state(services.MakePlatform());
  FakeTrayIcon tray;
  DeleteTrayIcon(state, tray);
  EXPECT_EQ(tray.icons, 0);
  AddTrayIcon(state, tray);
  AddTrayIcon(state, tray);
  EXPECT_EQ(tray.icons, 1);
  DeleteTrayIcon(state, tray);
  EXPECT_EQ(tray.icons, 0);
}

}  // namespace
}  // namespace vo
