#pragma once
// A user's session with the Qt pairing window, shared by its widget tests and the end-to-end
// pairing test: the window run modally while the user acts, and what the user sees of its pages
// and progress rows.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "app/helper_state.h"
#include "gui/gui_session.h"
#include "pairing/pairing_window_controls.h"
#include "ui/qt/qt_pairing_window.h"

namespace vo::gui {

// Time for a window change posted from another thread, or a relay round's, to show.
inline constexpr std::chrono::seconds kShowTimeout{10};
// The relay thread checks a round after the phone page shows; once it has checked, ten seconds
// later.
inline constexpr std::chrono::seconds kRelayTimeout{30};

// The page whose caption shows; -1 when none or more than one does.
inline int PageShown(QDialog& window) {
  constexpr int kCaptions[] = {kPlayerPageCaption, kPhonePageCaption, kManualPageCaption};
  int shown = -1;
  for (int page = 0; page < kWizardPageCount; ++page) {
    if (!Shown(window, kCaptions[page])) continue;
    if (shown != -1) return -1;
    shown = page;
  }
  return shown;
}

// A click in the middle of the page's third of the header strip.
inline void ClickHeaderThird(QDialog& window, int page) {
  QWidget* strip = ControlOf(window, kHeaderStrip);
  QTest::mouseClick(
      strip, Qt::LeftButton, {},
      QPoint(strip->width() * (2 * page + 1) / (2 * kWizardPageCount), strip->height() / 2));
}

// A progress row's two marks: exactly the one for its state shows.
struct RowMarks {
  int done;
  int notDone;
};
inline constexpr RowMarks kRelayRequestMarks{kRelayRequestDoneMark, kRelayRequestNotDoneMark};
inline constexpr RowMarks kServerContactMarks{kServerContactDoneMark, kServerContactNotDoneMark};
inline constexpr RowMarks kHelperContactMarks{kHelperContactDoneMark, kHelperContactNotDoneMark};
inline constexpr RowMarks kPairedMarks{kPairedDoneMark, kPairedNotDoneMark};

inline bool ShowsDone(QDialog& window, RowMarks row) {
  return Shown(window, row.done) && !Shown(window, row.notDone);
}
inline bool ShowsNotDone(QDialog& window, RowMarks row) {
  return Shown(window, row.notDone) && !Shown(window, row.done);
}

// Runs the window of `owner` and lets the user act while it is open. Run must end by what the
// user did: if the window is still open afterwards, the test fails and the window is closed for
// them. Afterwards no thread reaches the window any more.
inline void RunWithUser(QtPairingWindow& pairing, QWidget& owner, HelperState& state,
                        const std::function<void(QDialog&)>& user) {
  bool stillOpen = false;
  QTimer::singleShot(0, [&] {
    QDialog* window = owner.findChild<QDialog*>();
    auto session = [&] {
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(WaitUntil([&] { return window->isVisible(); }, kShowTimeout));
      user(*window);
    };
    session();
    stillOpen = window && window->isVisible();
    if (stillOpen) pairing.Close();
  });
  pairing.Run();
  EXPECT_FALSE(stillOpen) << "the window stayed open after the user's session";
  EXPECT_EQ(state.wizardWindow.load(), nullptr);
  EXPECT_FALSE(state.wizardOpen);
}

}  // namespace vo::gui
