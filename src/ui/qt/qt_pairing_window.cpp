#include "ui/qt/qt_pairing_window.h"

#include <map>
#include <string>

#include "app/status_display.h"
#include "pairing/pairing_window.h"
#include "pairing/pairing_window_controls.h"
#include "ui/control_row.h"
#include "ui/qt/qt_dialog.h"

namespace vo {

QtPairingWindow::QtPairingWindow(HelperState& state, QWidget* owner)
    : state_(state),
      window_(new QtDialog(kPairingWindow, ControlRowsOf(kPairingWindowControls), owner,
                           LongestPairingWindowTexts())) {
  QtDialogEvents events;
  // Escape arrives as kCancelCommand, which is the Close button's id.
  events.command = [this](int command) { Command(command); };
  events.closeBox = [this] { Command(kWizardCloseButton); };
  events.headerClicked = [this](int x, int y, int width, int height) {
    if (opening_) SelectWizardPageAt(*opening_, x, y, width, height);
  };
  events.headerPage = [this] { return state_.wizardPage.load(); };
  events.refreshed = [this] {
    if (opening_) RefreshPairingWindow(*opening_);
  };
  window_->SetEvents(std::move(events));
}

QtPairingWindow::~QtPairingWindow() {
  if (opening_) PairingWindowClosed(*opening_);
  delete window_.data();
}

void QtPairingWindow::Command(int command) {
  if (opening_) HandlePairingCommand(*opening_, command);
}

void QtPairingWindow::Run() {
  if (!window_) return;
  if (opening_) {
    window_->ShowWindowInFront();
    return;
  }
  QtDialog& window = *window_;
  opening_.reset(
      new PairingWindow{state_, window, [&window] { window.done(QDialog::Rejected); }, {}, {}});
  InitPairingWindow(*opening_);
  // The first page is in place before the window shows.
  window.ApplyChanges();
  window.exec();
  // The window may have gone another way than through the logic (its owner closing it).
  PairingWindowClosed(*opening_);
  opening_.reset();
}

void QtPairingWindow::Close() {
  Command(kWizardCloseButton);
}

}  // namespace vo
