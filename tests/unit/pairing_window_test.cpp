#include "pairing/pairing_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "unit/control_table_checks.h"
#include "unit/fakes.h"

namespace vo {
namespace {

using test::FakeDialog;
using test::FakeServices;

struct MarkPair {
  int done;
  int notDone;
};
constexpr MarkPair kRowMarks[] = {{kRelayRequestDoneMark, kRelayRequestNotDoneMark},
                                  {kServerContactDoneMark, kServerContactNotDoneMark},
                                  {kHelperContactDoneMark, kHelperContactNotDoneMark},
                                  {kPairedDoneMark, kPairedNotDoneMark}};
constexpr int kRowTexts[] = {kRelayRequestRow, kServerContactRow, kHelperContactRow, kPairedRow};

constexpr int kStripWidth = 300;
constexpr int kStripHeight = 40;

class PairingWindowTest : public testing::Test {
 protected:
  void Open() { InitPairingWindow(pairing_); }
  void Press(int command) { HandlePairingCommand(pairing_, command); }
  bool ClickStrip(int x, int y = kStripHeight / 2) {
    return SelectWizardPageAt(pairing_, x, y, kStripWidth, kStripHeight);
  }
  int Page() const { return state_.wizardPage.load(); }
  bool Visible(int id) { return window_.visible[id]; }

  // What the table says the page shows, and for each status pair exactly one mark.
  void ExpectPageShown(int page) {
    EXPECT_EQ(Page(), page);
    for (const PairingControlSpec& control : kPairingWindowControls) {
      if (control.byStatus) continue;
      EXPECT_EQ(Visible(control.id), (control.pages & PageBit(page)) != 0)
          << "control " << control.id << " on page " << page;
    }
    EXPECT_EQ(window_.widths[kInstructionText], kInstructionWidths[page]);
    const bool phonePages = page != kPlayerPage;
    if (phonePages) {
      EXPECT_FALSE(Visible(kWizardConnectedIcon) || Visible(kWizardNotConnectedIcon));
    } else {
      EXPECT_NE(Visible(kWizardConnectedIcon), Visible(kWizardNotConnectedIcon));
    }
    EXPECT_EQ(Visible(kPhoneConnectedMark) || Visible(kPhoneNotConnectedMark), phonePages);
    for (int row : kRowTexts) EXPECT_EQ(Visible(row), page == kPhonePage) << row;
    for (const MarkPair& marks : kRowMarks) {
      EXPECT_EQ(Visible(marks.done) + Visible(marks.notDone), page == kPhonePage ? 1 : 0)
          << marks.done;
    }
  }

  FakeServices services_;
  HelperState state_{services_.MakePlatform()};
  FakeDialog window_;
  int ends_ = 0;
  PairingWindow pairing_{state_, window_, [this] { ++ends_; }, {}, {}};
};

TEST(PairingWindowControls, EachIdOnceAndEveryControlInsideTheWindow) {
  test::ExpectSoundControlTable(kPairingWindowControls, kPairingWindow);
  for (int width : kInstructionWidths) {
    EXPECT_LE(FindPairingControl(kInstructionText)->rect.x + width, kPairingWindow.width);
  }
  EXPECT_EQ(FindPairingControl(kStartPairingButton)->pages, 0) << "never shown";
  EXPECT_EQ(FindPairingControl(kHeaderStrip)->rect.width, kPairingWindow.width);
}

TEST_F(PairingWindowTest, OpeningShowsTheFirstPageWithANewPasscode) {
  Open();
  ExpectPageShown(kPlayerPage);
  EXPECT_EQ(window_.texts[kInstructionText], kPlayerPageInstructions);
  EXPECT_EQ(window_.texts[kWizardStatusLabel], "Not connected");
  EXPECT_EQ(state_.wizardWindow.load(), &window_);
  EXPECT_TRUE(state_.wizardOpen);
  EXPECT_TRUE(state_.wizardStatusShown);

  const std::string first = window_.texts[kPasscodeText];
  ASSERT_EQ(first.size(), 4u);
  EXPECT_GE(std::stoi(first), 1000);
  EXPECT_EQ(state_.passcode.Current(), first) << "the shown passcode is the one that pairs";

  PairingWindowClosed(pairing_);
  services_.clock.now += 7919;
  Open();
  EXPECT_NE(window_.texts[kPasscodeText], first);
  EXPECT_EQ(state_.passcode.Current(), window_.texts[kPasscodeText]);
}

TEST_F(PairingWindowTest, OpeningStartsTheProgressAgainButKeepsTheConnections) {
  state_.phoneConnected = true;
  state_.playerConnected = true;
  for (auto flag : {&HelperState::relayRequestSent, &HelperState::phoneContactedServer,
                    &HelperState::phoneContactedHelper, &HelperState::phonePairedWithHelper,
                    &HelperState::relayCheckingStopped}) {
    (state_.*flag) = true;
  }
  state_.relayCheckCount = 12;
  state_.relayLastCheck = 5000;
  Open();
  EXPECT_EQ(window_.texts[kWizardStatusLabel], "Connected to iTunes");
  EXPECT_TRUE(Visible(kWizardConnectedIcon));

  Press(kWizardNextButton);
  EXPECT_EQ(window_.texts[kPhoneStatusText], "Connected to Phone");
  EXPECT_TRUE(Visible(kPhoneConnectedMark));
  for (const MarkPair& marks : kRowMarks) EXPECT_TRUE(Visible(marks.notDone)) << marks.notDone;
  EXPECT_EQ(window_.texts[kServerContactRow], kServerContactText);
  EXPECT_EQ(state_.relayCheckCount, 0);
  EXPECT_EQ(state_.relayLastCheck, 0u);
}

struct PageRoute {
  const char* name;
  std::vector<int> clicks;  // commands, or a negative x for a click on the strip at -x
  int page;
};

class PageRouteTest : public PairingWindowTest, public testing::WithParamInterface<PageRoute> {};

TEST_P(PageRouteTest, EndsOnThePageWithItsControls) {
  state_.localAddressesText = "192.0.2.7\r\n198.51.100.3";
  Open();
  const int refreshes = window_.refreshes;
  for (int click : GetParam().clicks) {
    if (click < 0) {
      EXPECT_TRUE(ClickStrip(-click));
    } else {
      Press(click);
    }
  }
  ExpectPageShown(GetParam().page);
  constexpr const char* kTexts[] = {kPlayerPageInstructions, kPhonePageInstructions,
                                    kManualPageInstructions};
  EXPECT_EQ(window_.texts[kInstructionText], kTexts[GetParam().page]);
  if (GetParam().page == kManualPage) {
    EXPECT_EQ(window_.texts[kAddressesText], "192.0.2.7\r\n198.51.100.3");
  }
  if (GetParam().page != kPlayerPage) {
    EXPECT_GT(window_.refreshes, refreshes) << "the strip shows the new page";
  }
  EXPECT_EQ(ends_, 0);
}

constexpr int kLeft = -1;
constexpr int kMiddle = -150;
constexpr int kRight = -299;
INSTANTIATE_TEST_SUITE_P(
    Routes, PageRouteTest,
    testing::Values(
        PageRoute{"Next", {kWizardNextButton}, kPhonePage},
        PageRoute{"NextThenPrevious", {kWizardNextButton, kWizardPreviousButton}, kPlayerPage},
        PageRoute{"PreviousOnTheFirstPage", {kWizardPreviousButton}, kPlayerPage},
        PageRoute{"MiddleThird", {kMiddle}, kPhonePage},
        PageRoute{"RightThird", {kRight}, kManualPage},
        PageRoute{"RightThenLeft", {kRight, kLeft}, kPlayerPage},
        PageRoute{"RightThenMiddle", {kRight, kMiddle}, kPhonePage},
        PageRoute{"NextOnTheLastPageStays", {kRight, kWizardNextButton}, kManualPage},
        PageRoute{"SamePageClickedAgain", {kMiddle, kMiddle}, kPhonePage}),
    [](const testing::TestParamInfo<PageRoute>& info) { return info.param.name; });

struct StripClick {
  const char* name;
  int x;
  int y;
  int width;
  std::optional<int> page;  // empty: the click is not the strip's
};

class StripClickTest : public PairingWindowTest, public testing::WithParamInterface<StripClick> {};

TEST_P(StripClickTest, ThirdsChooseThePagesAndOtherClicksAreNotTaken) {
  const StripClick& c = GetParam();
  Open();
  EXPECT_EQ(SelectWizardPageAt(pairing_, c.x, c.y, c.width, kStripHeight), c.page.has_value());
  EXPECT_EQ(Page(), c.page.value_or(kPlayerPage));
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, StripClickTest,
    testing::Values(StripClick{"LeftEdge", 0, 0, 300, kPlayerPage},
                    StripClick{"EndOfFirstThird", 99, 10, 300, kPlayerPage},
                    StripClick{"StartOfSecondThird", 100, 10, 300, kPhonePage},
                    StripClick{"EndOfSecondThird", 199, 10, 300, kPhonePage},
                    StripClick{"StartOfLastThird", 200, 10, 300, kManualPage},
                    StripClick{"RightEdge", 299, 10, 300, kManualPage},
                    StripClick{"OnTheBottomLine", 150, kStripHeight, 300, kPhonePage},
                    StripClick{"BelowTheStrip", 150, kStripHeight + 1, 300, std::nullopt},
                    StripClick{"RightOfTheStrip", 300, 10, 300, std::nullopt},
                    StripClick{"LeftOfTheStrip", -1, 10, 300, std::nullopt},
                    StripClick{"AboveTheStrip", 150, -1, 300, std::nullopt},
                    StripClick{"StripWithoutWidth", 0, 10, 0, std::nullopt}),
    [](const testing::TestParamInfo<StripClick>& info) { return info.param.name; });

struct ProgressCase {
  const char* name;
  std::atomic<bool> HelperState::*flag;
  int row;  // index into kRowMarks
};

class ProgressRowTest : public PairingWindowTest,
                        public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressRowTest, ARefreshShowsTheRowDoneAndTheOthersNot) {
  Open();
  Press(kWizardNextButton);
  state_.*GetParam().flag = true;
  RefreshPairingWindow(pairing_);
  for (int row = 0; row < 4; ++row) {
    const bool done = row == GetParam().row;
    EXPECT_EQ(Visible(kRowMarks[row].done), done) << row;
    EXPECT_EQ(Visible(kRowMarks[row].notDone), !done) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressRowTest,
    testing::Values(ProgressCase{"RelayRequest", &HelperState::relayRequestSent, 0},
                    ProgressCase{"ServerContact", &HelperState::phoneContactedServer, 1},
                    ProgressCase{"HelperContact", &HelperState::phoneContactedHelper, 2},
                    ProgressCase{"Paired", &HelperState::phonePairedWithHelper, 3}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

TEST_F(PairingWindowTest, PhoneStatusFollowsTheConnectionOnBothPhonePages) {
  Open();
  for (int x : {150, 250}) {
    ClickStrip(x);
    state_.phoneConnected = true;
    RefreshPairingWindow(pairing_);
    EXPECT_EQ(window_.texts[kPhoneStatusText], "Connected to Phone");
    EXPECT_TRUE(Visible(kPhoneConnectedMark) && !Visible(kPhoneNotConnectedMark));
    state_.phoneConnected = false;
    RefreshPairingWindow(pairing_);
    EXPECT_EQ(window_.texts[kPhoneStatusText], "Not connected");
    EXPECT_TRUE(!Visible(kPhoneConnectedMark) && Visible(kPhoneNotConnectedMark));
  }
}

TEST_F(PairingWindowTest, RefreshOnTheFirstPageChangesNothing) {
  Open();
  const auto visible = window_.visible;
  const auto texts = window_.texts;
  state_.phoneConnected = true;
  state_.relayRequestSent = true;
  state_.relayCheckingStopped = true;
  RefreshPairingWindow(pairing_);
  EXPECT_EQ(window_.visible, visible);
  EXPECT_EQ(window_.texts, texts);
}

TEST_F(PairingWindowTest, GivenUpRelaySaysSoOnEveryShowingOfThePhonePage) {
  Open();
  Press(kWizardNextButton);
  state_.relayCheckingStopped = true;
  state_.phoneContactedServer = true;
  RefreshPairingWindow(pairing_);
  Press(kWizardPreviousButton);
  Press(kWizardNextButton);
  RefreshPairingWindow(pairing_);
  EXPECT_EQ(window_.texts[kServerContactRow], kStoppedCheckingText);
  EXPECT_FALSE(Visible(kServerContactDoneMark));
  EXPECT_FALSE(Visible(kServerContactNotDoneMark));
  EXPECT_TRUE(Visible(kRelayRequestNotDoneMark)) << "the other rows go on";

  PairingWindowClosed(pairing_);
  Open();
  Press(kWizardNextButton);
  EXPECT_EQ(window_.texts[kServerContactRow], kServerContactText);
  EXPECT_TRUE(Visible(kServerContactNotDoneMark));
}

TEST_F(PairingWindowTest, CloseEndsTheWindowAndLateRefreshesChangeNothing) {
  Open();
  const std::string passcode = state_.passcode.Current();
  Press(kWizardNextButton);
  Press(kWizardCloseButton);
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(state_.wizardWindow.load(), nullptr);
  EXPECT_FALSE(state_.wizardOpen);
  EXPECT_EQ(state_.passcode.Current(), passcode) << "the passcode still pairs after closing";

  const auto visible = window_.visible;
  state_.phoneConnected = true;
  RefreshPairingWindow(pairing_);
  EXPECT_EQ(window_.visible, visible);
}

TEST_F(PairingWindowTest, EachOpeningRegistersItsOwnPasscodeAndCloseEndsTheRelayThread) {
  state_.settings.relayHost = "relay.example:8911";
  services_.httpClient.otherTargets = test::ReplyWith(200, "ok");
  std::vector<std::string> passcodes;
  for (int opening = 0; opening < 2; ++opening) {
    services_.clock.now += 7919;
    state_.relayRequestSent = false;
    Open();
    passcodes.push_back(pairing_.passcode);
    // The thread refreshes the window; the test leaves the window alone until it has ended.
    for (int wait = 0; wait < 2000 && !state_.relayRequestSent; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(state_.relayRequestSent);
    Press(kWizardCloseButton);
  }
  ASSERT_EQ(services_.httpClient.requests.size(), 2u) << "the first page makes no status checks";
  for (int opening = 0; opening < 2; ++opening) {
    EXPECT_NE(services_.httpClient.requests[opening].target.find("passcode=" + passcodes[opening]),
              std::string::npos);
  }
  EXPECT_NE(passcodes[0], passcodes[1]);
}

}  // namespace
}  // namespace vo
