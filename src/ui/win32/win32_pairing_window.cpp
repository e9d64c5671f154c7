#include "ui/win32/win32_pairing_window.h"

#include "pairing/pairing_window.h"
#include "pairing/pairing_window_controls.h"
#include "ui/control_row.h"
#include "ui/win32/win32_dialog.h"

namespace vo {

Win32PairingWindow::Win32PairingWindow(HINSTANCE module, HelperState& state,
                                       const WindowFonts& fonts, GradientFillFunction gradientFill)
    : state_(state),
      window_(std::make_unique<Win32Dialog>(module, kPairingDialog,
                                            ControlRowsOf(kPairingWindowControls), fonts,
                                            gradientFill, LongestPairingWindowTexts())) {
  Win32DialogEvents events;
  events.initialised = [this] {
    if (opening_) InitPairingWindow(*opening_);
  };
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
  events.destroyed = [this] {
    if (opening_) PairingWindowClosed(*opening_);
  };
  events.message = [this](UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (message != kPairingRefreshMessage) return std::nullopt;
    if (opening_) RefreshPairingWindow(*opening_);
    return TRUE;
  };
  window_->SetEvents(std::move(events));
}

Win32PairingWindow::~Win32PairingWindow() {
  if (opening_) PairingWindowClosed(*opening_);
}

void Win32PairingWindow::Command(int command) {
  if (opening_) HandlePairingCommand(*opening_, command);
}

void Win32PairingWindow::Run(HWND owner) {
  if (opening_) {
    window_->ShowWindowInFront();
    return;
  }
  Win32Dialog& window = *window_;
  opening_.reset(new PairingWindow{state_, window, [&window] { window.EndModal(); }, {}, {}});
  // The opening's logic runs when the window exists (events.initialised), before it shows.
  window.RunModal(owner);
  // The window may have gone another way than through the logic (a quit request ending it).
  PairingWindowClosed(*opening_);
  opening_.reset();
}

void Win32PairingWindow::Close() {
  Command(kWizardCloseButton);
}

}  // namespace vo
