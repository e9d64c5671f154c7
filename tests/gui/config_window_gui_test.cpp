// The configuration window's widgets as a user meets them: the two layouts, the player list that
// discovery fills from its thread, the Enabled box and the ways the window hides or ends the
// helper, the port box, the forget question, the tray icon and its menu, and the connection status
// that the helper's threads report.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "app/config_window.h"
#include "app/status_display.h"
#include "gui/config_window_session.h"
#include "gui/layout_checks.h"

namespace vo {
namespace {

using namespace gui;
using gui::PrintTo;

// Every control the layouts decide on, with the mode button's caption.
struct Layout {
  std::map<int, bool> shown;
  std::string modeButton;
  bool operator==(const Layout&) const = default;
};

Layout LayoutOf(QtDialog& window) {
  Layout layout;
  for (const ControlSpec& control : kConfigWindowControls) {
    if (control.id != kStaticControl) layout.shown[control.id] = Shown(window, control.id);
  }
  layout.modeButton = ControlOf<QPushButton>(window, kModeSwitchButton)->text().toStdString();
  return layout;
}

class ConfigWindowGuiTest : public ConfigWindowSession {
 protected:
  bool AutostartEntryExists() { return std::filesystem::exists(autostartFile_); }
  // The window of a helper that starts with the desktop session: Enabled checked.
  void OpenEnabled(const std::string& settings = {}) {
    ASSERT_TRUE(autostart_.Write());
    WriteSettings(settings);
    Open();
    ASSERT_TRUE(ControlOf<QCheckBox>(Window(), kEnabledCheckBox)->isChecked());
  }
  QTreeWidget& PlayerList() { return *ControlOf<QTreeWidget>(Window(), kPlayerListControl); }
  // Rows added as discovery adds them: through the window's list, from discovery's thread.
  void AddPlayersFromAnotherThread(const std::vector<std::string>& names) {
    const int count = PlayerList().topLevelItemCount() + static_cast<int>(names.size());
    std::thread discovery([&] {
      for (const std::string& name : names) state_.playerList.load()->InsertRow(0, name);
    });
    discovery.join();
    ASSERT_TRUE(
        WaitUntil([&] { return PlayerList().topLevelItemCount() == count; }, kChangeTimeout));
  }
  void ClickRow(int row, Qt::KeyboardModifiers keys = {}) {
    QTreeWidget& list = PlayerList();
    const QRect place = list.visualItemRect(list.topLevelItem(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, keys, place.center());
  }
  std::string RowShown(int row) { return PlayerList().topLevelItem(row)->text(0).toStdString(); }
  void TriggerTrayMenu(int command) {
    QAction* action = Tray().Menu().findChild<QAction*>(QString::number(command));
    ASSERT_NE(action, nullptr) << command;
    action->trigger();
  }
};

struct ShownTexts {
  const char* name;
  const char* settings;
  bool connected;  // the player and the phone
  bool enabled;
};

class WindowLayoutTest : public ConfigWindowGuiTest,
                         public ::testing::WithParamInterface<ShownTexts> {};

TEST_P(WindowLayoutTest, ShowsEveryTextWholeAndNoControlOverAnother) {
  const ShownTexts& c = GetParam();
  state_.playerConnected = c.connected;
  state_.phoneConnected = c.connected;
  if (c.enabled) {
    ASSERT_TRUE(autostart_.Write());
  }
  WriteSettings(c.settings);
  Open();
  ASSERT_EQ(Shown(Window(), kCloseWarningLabel), !c.enabled);
  ExpectLaidOutCleanly(Window());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WindowLayoutTest,
    ::testing::Values(ShownTexts{"BasicConnected", "", true, true},
                      ShownTexts{"BasicNotConnectedWithTheWarning", "", false, false},
                      ShownTexts{"AdvancedWithTheWarning", "Mode=1\n", false, false},
                      ShownTexts{"AdvancedWithoutPairedDevices", "Mode=2\n", false, true}),
    CaseName());

class ModeSwitchTest : public ConfigWindowGuiTest,
                       public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ModeSwitchTest, SwitchingTwiceReturnsToTheFirstLayoutAndOnlyCloseStoresTheMode) {
  const std::uint32_t first = GetParam();
  const std::uint32_t other = first == 0 ? 1 : 0;
  OpenEnabled("Mode=" + std::to_string(first) + "\n");
  const Layout firstLayout = LayoutOf(Window());

  Press(Window(), kModeSwitchButton);
  EXPECT_NE(LayoutOf(Window()), firstLayout);
  EXPECT_EQ(Shown(Window(), kSetupPairingButton), other == 0);
  EXPECT_EQ(Shown(Window(), kPortEdit), other == 1);
  Press(Window(), kModeSwitchButton);
  EXPECT_EQ(LayoutOf(Window()), firstLayout);
  EXPECT_EQ(Stored("Mode"), first);

  Press(Window(), kModeSwitchButton);
  EXPECT_EQ(Stored("Mode"), first) << "stored before Close";
  Press(Window(), kCloseButton);
  EXPECT_EQ(Stored("Mode"), other);
}

INSTANTIATE_TEST_SUITE_P(FromEachLayout, ModeSwitchTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           return info.param == 0 ? "Basic" : "Advanced";
                         });

TEST_F(ConfigWindowGuiTest, SetActiveWaitsForARowOfTheListThatDiscoveryFills) {
  OpenEnabled("Mode=1\n");
  auto* setActive = ControlOf<QPushButton>(Window(), kSetActiveButton);
  EXPECT_FALSE(setActive->isEnabled());
  AddPlayersFromAnotherThread({"Study Library", "Kitchen Library"});
  EXPECT_EQ(RowShown(0), "Kitchen Library");
  EXPECT_FALSE(setActive->isEnabled()) << "no row is selected yet";

  ClickRow(1);
  EXPECT_TRUE(setActive->isEnabled());
  // A player found meanwhile goes on top; the selection stays with its row.
  AddPlayersFromAnotherThread({"Hall Library"});
  Press(Window(), kSetActiveButton);
  EXPECT_TRUE(WaitUntil([&] { return RowShown(2) == "Active: Study Library"; }, kChangeTimeout))
      << RowShown(2);
  EXPECT_EQ(RowShown(0), "Hall Library");
  EXPECT_EQ(RowShown(1), "Kitchen Library");
}

struct Departure {
  const char* name;
  int selected;               // the row the user selected
  int gone;                   // the row discovery deletes
  const char* selectedAfter;  // empty: none
  bool deselected = false;    // the user then took the selection back with Ctrl and a click
};

class PlayerDepartureTest : public ConfigWindowGuiTest,
                            public ::testing::WithParamInterface<Departure> {};

// The list shows the selection that Set Active acts on: none once the selected player has gone.
TEST_P(PlayerDepartureTest, TheSelectionShownIsTheOneSetActiveTakes) {
  const Departure& c = GetParam();
  OpenEnabled("Mode=1\n");
  AddPlayersFromAnotherThread({"Study Library", "Kitchen Library", "Hall Library"});
  ClickRow(c.selected);
  if (c.deselected) {
    ClickRow(c.selected, Qt::ControlModifier);
    ASSERT_TRUE(PlayerList().selectedItems().isEmpty());
  }
  std::thread discovery([&] { state_.playerList.load()->DeleteRow(c.gone); });
  discovery.join();
  ASSERT_TRUE(WaitUntil([&] { return PlayerList().topLevelItemCount() == 2; }, kChangeTimeout));

  const std::string expected = c.selectedAfter;
  const QList<QTreeWidgetItem*> shown = PlayerList().selectedItems();
  EXPECT_EQ(shown.isEmpty() ? "" : shown.front()->text(0).toStdString(), expected);
  EXPECT_EQ(ControlOf<QPushButton>(Window(), kSetActiveButton)->isEnabled(), !expected.empty());
  if (expected.empty()) return;
  Press(Window(), kSetActiveButton);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return PlayerList().selectedItems().front()->text(0).toStdString() == "Active: " + expected;
      },
      kChangeTimeout));
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerDepartureTest,
                         ::testing::Values(Departure{"SelectedBottomRow", 2, 2, ""},
                                           Departure{"SelectedTopRow", 0, 0, ""},
                                           Departure{"SelectedMiddleRow", 1, 1, ""},
                                           Departure{"RowAboveTheSelection", 2, 0, "Study Library"},
                                           Departure{"RowBelowTheSelection", 0, 2, "Hall Library"},
                                           Departure{"DeselectedRow", 1, 1, "", true}),
                         CaseName());

TEST_F(ConfigWindowGuiTest, UncheckingEnabledWarnsAtOnceAndCloseThenEndsTheHelper) {
  OpenEnabled();
  EXPECT_FALSE(Shown(Window(), kCloseWarningLabel));
  auto* tray = ControlOf<QCheckBox>(Window(), kTrayCheckBox);
  EXPECT_TRUE(tray->isEnabled());

  Press(Window(), kEnabledCheckBox);
  EXPECT_TRUE(Shown(Window(), kCloseWarningLabel));
  EXPECT_EQ(ControlOf<QLabel>(Window(), kCloseWarningLabel)->palette().color(QPalette::WindowText),
            QColor(255, 0, 0));
  EXPECT_FALSE(tray->isEnabled());
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(AutostartEntryExists()) << "removed before Close";

  Press(Window(), kCloseButton);
  EXPECT_GT(quits_, 0);
  EXPECT_FALSE(AutostartEntryExists());
  EXPECT_FALSE(Tray().Shown());
}

TEST_F(ConfigWindowGuiTest, EscapeHidesWithoutSavingThePortOrTheTraySetting) {
  OpenEnabled("Mode=1\nPort=8910\nTray=1\n");
  auto* port = ControlOf<QLineEdit>(Window(), kPortEdit);
  port->selectAll();
  QTest::keyClicks(port, "9001");
  Press(Window(), kTrayCheckBox);
  ASSERT_FALSE(ControlOf<QCheckBox>(Window(), kTrayCheckBox)->isChecked());

  QTest::keyClick(port, Qt::Key_Escape);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_FALSE(state_.windowMayShow);
  EXPECT_EQ(quits_, 0);
  EXPECT_EQ(Stored("Port"), 8910u);
  EXPECT_EQ(Stored("Tray"), 1u);
  EXPECT_EQ(state_.CurrentSettings().port, 8910);
  EXPECT_TRUE(Tray().Shown());
}

TEST_F(ConfigWindowGuiTest, ALaterStartBringsTheMinimisedWindowBackFromAnotherThread) {
  OpenEnabled();
  Window().showMinimized();
  ASSERT_TRUE(Window().isMinimized());
  std::thread channel([&] { config_->Post([&] { config_->ShowRequested(); }); });
  channel.join();
  EXPECT_TRUE(WaitUntil([&] { return !Window().isMinimized(); }, kChangeTimeout));
  EXPECT_TRUE(Window().isVisible());
}

TEST_F(ConfigWindowGuiTest, ABackgroundStartNeverShowsTheWindowUntilTheTrayIsDoubleClicked) {
  ASSERT_TRUE(autostart_.Write());
  WriteSettings("Tray=1\n");
  config_ = std::make_unique<QtConfigWindow>(state_, services_, [this] { ++quits_; });
  QCoreApplication::processEvents();
  // Shown and hidden again would have left its mark: nothing has shown or hidden it yet.
  EXPECT_FALSE(Window().testAttribute(Qt::WA_WState_ExplicitShowHide));
  EXPECT_FALSE(Window().isVisible());
  ASSERT_TRUE(Tray().Shown());

  emit Tray().Icon().activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(WaitUntil([&] { return Window().isVisible(); }, kChangeTimeout));
  EXPECT_TRUE(state_.windowMayShow);
}

TEST_F(ConfigWindowGuiTest, TheCloseBoxHidesTheWindowWhileEnabled) {
  OpenEnabled();
  Window().close();
  EXPECT_FALSE(Window().isVisible());
  EXPECT_FALSE(state_.windowMayShow);
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(AutostartEntryExists());
}

struct ForgetAnswer {
  const char* name;
  QMessageBox::StandardButton button;
  const char* pairedAfter;
};

class ForgetQuestionTest : public ConfigWindowGuiTest,
                           public ::testing::WithParamInterface<ForgetAnswer> {};

TEST_P(ForgetQuestionTest, ForgetsThePairedPhonesOnlyOnYes) {
  OpenEnabled("Mode=1\nRegIDs=phone-a,phone-b\n");
  state_.pairedPhoneIds = "phone-a,phone-b";
  MessageAnswerer answer(GetParam().button);
  Press(Window(), kForgetDevicesButton);
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(answer.Answered()->caption, "Vuvarer Ovozed");
  EXPECT_EQ(answer.Answered()->text, "Do you want to forget all paired devices?");
  EXPECT_EQ(answer.Answered()->buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(answer.Answered()->icon, QMessageBox::Question);

  const std::string paired = GetParam().pairedAfter;
  EXPECT_EQ(state_.pairedPhoneIds, paired);
  EXPECT_EQ(IniSettingsStore(home_.SettingsFile()).ReadText("RegIDs"),
            paired.empty() ? std::nullopt : std::optional(paired));
  EXPECT_TRUE(Window().isVisible());
}

INSTANTIATE_TEST_SUITE_P(Answers, ForgetQuestionTest,
                         ::testing::Values(ForgetAnswer{"No", QMessageBox::No, "phone-a,phone-b"},
                                           ForgetAnswer{"Yes", QMessageBox::Yes, ""}),
                         CaseName());

struct PortCase {
  const char* name;
  const char* typed;
  const char* shown;  // in the box before Close
  std::uint32_t kept;
  bool refused;
};

class PortBoxTest : public ConfigWindowGuiTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortBoxTest, TakesDigitsAndCloseRefusesAPortOutOfRange) {
  const PortCase& c = GetParam();
  OpenEnabled("Mode=1\nPort=8910\n");
  auto* port = ControlOf<QLineEdit>(Window(), kPortEdit);
  EXPECT_EQ(port->text(), "8910");
  port->setFocus();
  QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(port, Qt::Key_Backspace);
  QTest::keyClicks(port, c.typed);
  EXPECT_EQ(port->text().toStdString(), c.shown);

  MessageAnswerer answer(QMessageBox::Ok);
  Press(Window(), kCloseButton);
  EXPECT_EQ(Stored("Port"), c.kept);
  EXPECT_EQ(state_.CurrentSettings().port, static_cast<int>(c.kept));
  EXPECT_EQ(port->text().toStdString(), std::to_string(c.kept));
  ASSERT_EQ(answer.Answered().has_value(), c.refused);
  if (c.refused) {
    EXPECT_EQ(answer.Answered()->text,
              "The port must be a number from 1 to 65535; the helper keeps port 8910.");
    EXPECT_EQ(answer.Answered()->buttons, QMessageBox::Ok);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Typed, PortBoxTest,
    ::testing::Values(PortCase{"DigitsOnly", "9a0-0 1", "9001", 9001, false},
                      PortCase{"FiveDigitsAtMost", "123456", "12345", 12345, false},
                      PortCase{"Highest", "65535", "65535", 65535, false},
                      PortCase{"Zero", "0", "0", 8910, true},
                      PortCase{"AboveTheHighest", "65536", "65536", 8910, true},
                      PortCase{"Empty", "", "", 8910, true}),
    CaseName());

class TraySettingTest : public ConfigWindowGuiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TraySettingTest, ShowsTheIconExactlyWhileTheSettingIsOn) {
  OpenEnabled(std::string("Tray=") + (GetParam() ? "1" : "0") + "\n");
  EXPECT_EQ(Tray().Shown(), GetParam());
  EXPECT_EQ(ControlOf<QCheckBox>(Window(), kTrayCheckBox)->isChecked(), GetParam());
  // Close adds the icon again; the one icon stays one.
  Press(Window(), kCloseButton);
  config_->ShowRequested();
  Press(Window(), kCloseButton);
  EXPECT_EQ(Tray().Shown(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Settings, TraySettingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "On" : "Off";
                         });

TEST_F(ConfigWindowGuiTest, UncheckingDisplayTrayIconAndCloseRemovesTheIcon) {
  OpenEnabled("Mode=1\nTray=1\n");
  ASSERT_TRUE(Tray().Shown());
  Press(Window(), kTrayCheckBox);
  EXPECT_TRUE(Tray().Shown()) << "removed before Close";
  Press(Window(), kCloseButton);
  EXPECT_FALSE(Tray().Shown());
  EXPECT_EQ(Stored("Tray"), 0u);
  EXPECT_EQ(quits_, 0);
}

TEST_F(ConfigWindowGuiTest, TrayMenuOptionsShowsTheHiddenWindow) {
  OpenEnabled();
  Press(Window(), kCloseButton);
  ASSERT_FALSE(Window().isVisible());
  TriggerTrayMenu(kTrayOptionsCommand);
  EXPECT_TRUE(WaitUntil([&] { return Window().isVisible(); }, kChangeTimeout));
  EXPECT_TRUE(state_.windowMayShow);
}

TEST_F(ConfigWindowGuiTest, TrayMenuDisableEndsTheHelperAndRemovesTheAutostartEntry) {
  OpenEnabled();
  TriggerTrayMenu(kTrayDisableCommand);
  EXPECT_GT(quits_, 0);
  EXPECT_FALSE(AutostartEntryExists());
  EXPECT_FALSE(Tray().Shown());
}

struct TrayActivation {
  const char* name;
  QSystemTrayIcon::ActivationReason reason;
  bool shows;
};

class TrayActivationTest : public ConfigWindowGuiTest,
                           public ::testing::WithParamInterface<TrayActivation> {};

TEST_P(TrayActivationTest, OnlyADoubleClickShowsTheHiddenWindow) {
  OpenEnabled();
  Press(Window(), kCloseButton);
  ASSERT_FALSE(Window().isVisible());
  emit Tray().Icon().activated(GetParam().reason);
  if (GetParam().shows) {
    EXPECT_TRUE(WaitUntil([&] { return Window().isVisible(); }, kChangeTimeout));
  } else {
    QCoreApplication::processEvents();
    EXPECT_FALSE(Window().isVisible());
  }
  EXPECT_EQ(Tray().Menu().isVisible(), GetParam().reason == QSystemTrayIcon::Context);
  Tray().Menu().hide();
}

TEST_F(ConfigWindowGuiTest, ARightClickShowsTheMenuWithItsBottomEdgeAtThePointer) {
  OpenEnabled();
  const QPoint pointer = QGuiApplication::primaryScreen()->geometry().center();
  QCursor::setPos(pointer);
  ASSERT_EQ(QCursor::pos(), pointer);
  emit Tray().Icon().activated(QSystemTrayIcon::Context);
  ASSERT_TRUE(Tray().Menu().isVisible());
  const QRect menu = Tray().Menu().geometry();
  EXPECT_EQ(menu.left(), pointer.x());
  EXPECT_EQ(menu.bottom() + 1, pointer.y());
  Tray().Menu().hide();
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TrayActivationTest,
    ::testing::Values(TrayActivation{"SingleClick", QSystemTrayIcon::Trigger, false},
                      TrayActivation{"MiddleClick", QSystemTrayIcon::MiddleClick, false},
                      TrayActivation{"RightClick", QSystemTrayIcon::Context, false},
                      TrayActivation{"DoubleClick", QSystemTrayIcon::DoubleClick, true}),
    CaseName());

struct StatusCase {
  const char* name;
  std::atomic<bool> HelperState::*connected;
  int connectedIcon;
  int notConnectedIcon;
  int label;
};

class ConnectionStatusTest : public ConfigWindowGuiTest,
                             public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ConnectionStatusTest, AChangeReportedFromAnotherThreadReachesTheWindow) {
  const StatusCase& c = GetParam();
  OpenEnabled();
  auto* label = ControlOf<QLabel>(Window(), c.label);
  EXPECT_EQ(label->text(), "Not connected");
  EXPECT_TRUE(Shown(Window(), c.notConnectedIcon));
  EXPECT_FALSE(Shown(Window(), c.connectedIcon));

  std::thread worker([&] {
    (state_.*c.connected) = true;
    ShowConnectionStatus(state_);
  });
  worker.join();
  EXPECT_TRUE(WaitUntil([&] { return label->text() == "Connected"; }, kChangeTimeout));
  EXPECT_TRUE(Shown(Window(), c.connectedIcon));
  EXPECT_FALSE(Shown(Window(), c.notConnectedIcon));
}

INSTANTIATE_TEST_SUITE_P(
    Connections, ConnectionStatusTest,
    ::testing::Values(StatusCase{"Player", &HelperState::playerConnected, kPlayerConnectedIcon,
                                 kPlayerNotConnectedIcon, kPlayerStatusLabel},
                      StatusCase{"Phone", &HelperState::phoneConnected, kPhoneConnectedIcon,
                                 kPhoneNotConnectedIcon, kPhoneStatusLabel}),
    CaseName());

}  // namespace
}  // namespace vo
