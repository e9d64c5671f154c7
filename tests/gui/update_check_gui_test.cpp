// "Check for Updates" as a user meets it: the configuration window asks a stub update site on
// loopback for its version file, says what it found, and on an accepted offer opens the download
// folder in the browser and ends the helper. The window keeps answering while the site is slow.
#include <gtest/gtest.h>

#include <QPushButton>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/config_window.h"
#include "app/update_check.h"
#include "gui/config_window_session.h"
#include "support/loopback_server.h"

namespace vo {
namespace {

using namespace gui;
using gui::PrintTo;
using testing::Answer;
using testing::LoopbackServer;
using testing::Response;

constexpr char kVersionFileRequest[] = "GET /Downloads/VuvarerOvozed/win-ver HTTP/1.1\r\n";
// The texts themselves are the unit tests' to check; here they tell which message showed.
constexpr const char* kCouldNotCheck = kCouldNotCheckText;
constexpr const char* kUpToDate = kUpToDateText;

std::string Offer(const std::string& version) {
  return NewVersionText(version);
}

std::string SiteOf(int port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

class UpdateCheckGuiTest : public ConfigWindowSession {
 protected:
  void OpenWithSite(int port) {
    WriteSettings("UpdateUrl=" + SiteOf(port) + "\n");
    Open();
  }
  QPushButton& CheckButton() { return *ControlOf<QPushButton>(Window(), kCheckUpdatesButton); }
};

struct VersionFileCase {
  const char* name;
  std::optional<std::string> file;  // empty: nothing listens at the site
  QMessageBox::StandardButton press;
  std::string text;
  bool offer;
};

class VersionFileTest : public UpdateCheckGuiTest,
                        public ::testing::WithParamInterface<VersionFileCase> {};

TEST_P(VersionFileTest, SaysWhatTheSiteHoldsAndOpensTheDownloadOnlyForAnAcceptedOffer) {
  const VersionFileCase& c = GetParam();
  std::unique_ptr<LoopbackServer> site;
  int port = testing::FreeLoopbackPort();
  if (c.file) {
    site = std::make_unique<LoopbackServer>(Answer(Response(200, "OK", *c.file)));
    port = site->Port();
  }
  OpenWithSite(port);
  ASSERT_TRUE(CheckButton().isEnabled());

  MessageAnswerer answer(c.press);
  Press(Window(), kCheckUpdatesButton);
  ASSERT_TRUE(answer.WaitForAnswer(kChangeTimeout));
  const ShownMessage& shown = *answer.Answered();
  EXPECT_EQ(shown.text, c.text);
  EXPECT_EQ(shown.caption, c.offer ? kUpdateCaption : kMessageCaption);
  EXPECT_EQ(shown.buttons, c.offer ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
  if (site) {
    ASSERT_EQ(site->Requests().size(), 1u);
    EXPECT_TRUE(site->Requests()[0].starts_with(kVersionFileRequest)) << site->Requests()[0];
  }

  const bool accepted = c.offer && c.press == QMessageBox::Ok;
  if (accepted) {
    EXPECT_EQ(shell_.Opened(), std::vector{SiteOf(port) + "/Downloads/VuvarerOvozed/"});
    EXPECT_GT(quits_, 0);
  } else {
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a second message";
    EXPECT_TRUE(shell_.Opened().empty());
    EXPECT_EQ(quits_, 0);
    EXPECT_TRUE(Window().isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, VersionFileTest,
    ::testing::Values(
        VersionFileCase{"Same", "1.66", QMessageBox::Ok, kUpToDate, false},
        VersionFileCase{"NewerMinorAccepted", "1.67", QMessageBox::Ok, Offer("1.67"), true},
        VersionFileCase{"NewerMinorCancelled", "1.67", QMessageBox::Cancel, Offer("1.67"), true},
        VersionFileCase{"NewerWithLineEnd", "1.67\n", QMessageBox::Ok, Offer("1.67"), true},
        VersionFileCase{"NewerMajor", "2.0", QMessageBox::Ok, Offer("2.0"), true},
        VersionFileCase{"ShorterMinorIsOlder", "1.7", QMessageBox::Ok, kUpToDate, false},
        VersionFileCase{"Older", "0.99", QMessageBox::Ok, kUpToDate, false},
        VersionFileCase{"NoDot", "166", QMessageBox::Ok, kCouldNotCheck, false},
        VersionFileCase{"EmptyFile", "", QMessageBox::Ok, kCouldNotCheck, false},
        VersionFileCase{"NothingAfterTheDot", "1.", QMessageBox::Ok, kCouldNotCheck, false},
        VersionFileCase{"NothingListens", std::nullopt, QMessageBox::Ok, kCouldNotCheck, false}),
    CaseName());

TEST_F(UpdateCheckGuiTest, WithoutASiteTheButtonIsDisabledAndSaysWhy) {
  WriteSettings("");
  Open();
  EXPECT_FALSE(CheckButton().isEnabled());
  EXPECT_EQ(CheckButton().toolTip().toStdString(), kNoUpdateSiteTooltip);
}

TEST_F(UpdateCheckGuiTest, TheWindowKeepsAnsweringWhileTheSiteStalls) {
  std::atomic<bool> asked{false};
  LoopbackServer site([&](int, const std::atomic<bool>& stop) {
    asked = true;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  OpenWithSite(site.Port());
  Press(Window(), kCheckUpdatesButton);
  ASSERT_TRUE(WaitUntil([&] { return asked.load(); }, kChangeTimeout));

  const std::string before =
      ControlOf<QPushButton>(Window(), kModeSwitchButton)->text().toStdString();
  Press(Window(), kModeSwitchButton);
  EXPECT_NE(ControlOf<QPushButton>(Window(), kModeSwitchButton)->text().toStdString(), before);
  EXPECT_TRUE(Shown(Window(), kPortEdit));
  // One check at a time: a second press while the first waits asks the site nothing.
  Press(Window(), kCheckUpdatesButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Closing the window gives the download up; the site's stall does not hold it.
  config_.reset();
  EXPECT_EQ(quits_, 1);
}

}  // namespace
}  // namespace vo
