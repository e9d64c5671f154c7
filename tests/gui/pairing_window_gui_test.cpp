// The pairing window's widgets as a user meets them: its header's thirds, Next and Previous, the
// ways it closes, the passcode it shows and the progress rows, turned done from the helper's other
// threads and by our relay server on loopback.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/helper_state.h"
#include "app/status_display.h"
#include "gui/layout_checks.h"
#include "gui/pairing_window_session.h"
#include "pairing/pairing_window.h"
#include "platform/linux/curl_http_client.h"
#include "platform/portable/steady_clock.h"
#include "support/child_process.h"
#include "ui/qt/qt_pairing_window.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using namespace gui;

const std::string kToolsDir = VO_TOOLS_DIR;

class PairingWindowGuiTest : public ::testing::Test {
 protected:
  PairingWindowGuiTest() { state_.localAddressesList = "192.0.2.7"; }

  void RunWith(const std::function<void(QDialog&)>& user) {
    gui::RunWithUser(pairing_, owner_, state_, user);
  }

  void UseRelay(int port) { state_.settings.relayHost = "127.0.0.1:" + std::to_string(port); }

  testing::TempHome home_;
  CurlHttpClient http_;
  SteadyClock clock_;
  HelperState state_{Platform{nullptr, &http_, nullptr, &clock_, {}}};
  QWidget owner_;
  QtPairingWindow pairing_{state_, &owner_};
};

TEST_F(PairingWindowGuiTest, EveryPageShowsItsTextsWholeAndNothingOverlaps) {
  RunWith([&](QDialog& window) {
    for (int page = 0; page < kWizardPageCount; ++page) {
      SCOPED_TRACE(page);
      ClickHeaderThird(window, page);
      ASSERT_EQ(PageShown(window), page);
      // A text box lays its text out anew once its resizing's events are processed.
      QCoreApplication::processEvents();
      ExpectLaidOutCleanly(window);
    }
    // The longest texts of the phone page: the relay's stop and a connected phone.
    ClickHeaderThird(window, kPhonePage);
    state_.relayCheckingStopped = true;
    state_.phoneConnected = true;
    RefreshWizard(state_);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return ControlOf<QLabel>(window, kServerContactRow)->text() ==
                 QString(kStoppedCheckingText);
        },
        kShowTimeout));
    ExpectLaidOutCleanly(window);
    Press(window, kWizardCloseButton);
  });
}

struct StripClick {
  const char* name;
  int nextPresses;  // Next pressed this often before the click
  double pressAt;   // across the strip, 0 its left edge, 1 its right
  double releaseAt;
  int releaseBelow;  // pixels below the strip's bottom; 0: on the strip
  int page;          // shown afterwards
};

class HeaderStripClickTest : public PairingWindowGuiTest,
                             public ::testing::WithParamInterface<StripClick> {};

TEST_P(HeaderStripClickTest, AClickOnAThirdShowsItsPageAndOneBesideTheStripDoesNothing) {
  const StripClick& click = GetParam();
  RunWith([&](QDialog& window) {
    for (int i = 0; i < click.nextPresses; ++i) Press(window, kWizardNextButton);
    QWidget* strip = ControlOf(window, kHeaderStrip);
    ASSERT_NE(strip, nullptr);
    const int width = strip->width();
    const int height = strip->height();
    const QPoint press(static_cast<int>(click.pressAt * width), height / 2);
    const QPoint release(static_cast<int>(click.releaseAt * width),
                         click.releaseBelow ? height + click.releaseBelow : height / 2);
    QTest::mousePress(strip, Qt::LeftButton, {}, press);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, release);
    EXPECT_EQ(PageShown(window), click.page);
    Press(window, kWizardCloseButton);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, HeaderStripClickTest,
    ::testing::Values(StripClick{"LeftThirdFromThePhonePage", 1, 0.15, 0.15, 0, kPlayerPage},
                      StripClick{"MiddleThird", 0, 0.5, 0.5, 0, kPhonePage},
                      StripClick{"RightThird", 0, 0.85, 0.85, 0, kManualPage},
                      StripClick{"LeftEdgeFromThePhonePage", 1, 0, 0, 0, kPlayerPage},
                      StripClick{"RightEdge", 0, 0.999, 0.999, 0, kManualPage},
                      StripClick{"ReleasedRightOfTheStrip", 0, 0.5, 1.2, 0, kPlayerPage},
                      StripClick{"ReleasedBelowTheStrip", 1, 0.85, 0.85, 30, kPhonePage}),
    CaseName());

TEST_F(PairingWindowGuiTest, NextAndPreviousWalkThePages) {
  RunWith([&](QDialog& window) {
    EXPECT_EQ(PageShown(window), kPlayerPage);
    EXPECT_TRUE(Shown(window, kWizardNextButton));
    EXPECT_FALSE(Shown(window, kWizardPreviousButton));

    Press(window, kWizardNextButton);
    EXPECT_EQ(PageShown(window), kPhonePage);
    EXPECT_FALSE(Shown(window, kWizardNextButton));
    EXPECT_TRUE(Shown(window, kWizardPreviousButton));
    EXPECT_TRUE(Shown(window, kPasscodeText));

    Press(window, kWizardPreviousButton);
    EXPECT_EQ(PageShown(window), kPlayerPage);
    EXPECT_FALSE(Shown(window, kPasscodeText));
    Press(window, kWizardCloseButton);
  });
}

struct Closing {
  const char* name;
  std::function<void(QDialog&, QtPairingWindow&)> close;
};

class ClosingTest : public PairingWindowGuiTest, public ::testing::WithParamInterface<Closing> {};

// The relay server takes the registration and never answers it: Run only returns once the relay
// thread has given its request up and ended.
TEST_P(ClosingTest, EndsRunAndTheRelayThreadWhileItWaitsForTheServer) {
  auto silent = testing::StartListening(kToolsDir + "/dacp-player", {"--mode", "stall"}, home_);
  ASSERT_NE(silent.port, 0) << silent.process->Errors();
  UseRelay(silent.port);
  RunWith([&](QDialog& window) {
    ASSERT_TRUE(silent.process->WaitForText("GET /pair/create", kShowTimeout));
    GetParam().close(window, pairing_);
  });
  EXPECT_FALSE(state_.relayRequestSent);

  // The same window opens again, on its first page.
  RunWith([&](QDialog& window) {
    EXPECT_EQ(PageShown(window), kPlayerPage);
    GetParam().close(window, pairing_);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingTest,
    ::testing::Values(
        Closing{"CloseButton",
                [](QDialog& window, QtPairingWindow&) { Press(window, kWizardCloseButton); }},
        Closing{"Escape", [](QDialog& window,
                             QtPairingWindow&) { QTest::keyClick(&window, Qt::Key_Escape); }},
        Closing{"CloseBox", [](QDialog& window, QtPairingWindow&) { window.close(); }},
        Closing{"FrontEndClose", [](QDialog&, QtPairingWindow& pairing) { pairing.Close(); }}),
    CaseName());

TEST_F(PairingWindowGuiTest, ShowsThePasscodeThatAPhonePairsWith) {
  RunWith([&](QDialog& window) {
    Press(window, kWizardNextButton);
    auto* passcode = ControlOf<QLabel>(window, kPasscodeText);
    ASSERT_NE(passcode, nullptr);
    EXPECT_TRUE(passcode->isVisible());
    const std::string shown = passcode->text().toStdString();
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_EQ(state_.passcode.Take(shown), PasscodeCheck::kAccepted) << shown;
    Press(window, kWizardCloseButton);
  });
}

TEST_F(PairingWindowGuiTest, ARefreshFromAnotherThreadTurnsARowDone) {
  RunWith([&](QDialog& window) {
    Press(window, kWizardNextButton);
    EXPECT_TRUE(ShowsNotDone(window, kHelperContactMarks));
    std::thread helper([&] {
      state_.phoneContactedHelper = true;
      RefreshWizard(state_);
    });
    helper.join();
    EXPECT_TRUE(WaitUntil([&] { return ShowsDone(window, kHelperContactMarks); }, kShowTimeout));
    EXPECT_TRUE(ShowsNotDone(window, kServerContactMarks));
    Press(window, kWizardCloseButton);
  });
}

TEST_F(PairingWindowGuiTest, RowsFollowTheRelayServerAsThePhoneFindsTheHelperThere) {
  auto relay = testing::StartListening(kToolsDir + "/relay-server", {}, home_);
  ASSERT_NE(relay.port, 0) << relay.process->Errors();
  UseRelay(relay.port);
  RunWith([&](QDialog& window) {
    ASSERT_TRUE(relay.process->WaitForText("GET /pair/create", kShowTimeout));
    const std::string passcode = ControlOf<QLabel>(window, kPasscodeText)->text().toStdString();
    // The phone's side asks the relay for this computer's addresses.
    auto found = testing::HttpGet(relay.port, "/pair/find?passcode=" + passcode);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(testing::HttpBody(*found), "192.0.2.7");

    Press(window, kWizardNextButton);
    EXPECT_TRUE(WaitUntil([&] { return ShowsDone(window, kRelayRequestMarks); }, kShowTimeout));
    EXPECT_TRUE(WaitUntil([&] { return ShowsDone(window, kServerContactMarks); }, kRelayTimeout))
        << relay.process->Errors();
    EXPECT_TRUE(ShowsNotDone(window, kHelperContactMarks));
    Press(window, kWizardCloseButton);
  });
}

TEST_F(PairingWindowGuiTest, WithoutARelayServerTheFirstRowStaysNotDone) {
  RunWith([&](QDialog& window) {
    Press(window, kWizardNextButton);
    // Longer than a relay round: a relay thread would have registered by then.
    EXPECT_TRUE(KeepsFor([&] { return ShowsNotDone(window, kRelayRequestMarks); }, 1500ms));
    Press(window, kWizardCloseButton);
  });
}

}  // namespace
}  // namespace vo
