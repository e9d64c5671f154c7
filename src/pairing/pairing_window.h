#pragma once
// The pairing window's logic: its three pages, the passcode, the phone's progress and the relay
// thread of each opening. Front ends render it: they build the widgets from
// pairing_window_controls.h, draw the header strip from header_strip.h, forward the user's
// commands and clicks here, and call RefreshPairingWindow on their user-interface thread whenever
// the window's Dialog is asked to Refresh. Everything here runs on the user-interface thread.
#include <functional>

#include "app/dialog.h"
#include "app/helper_state.h"
#include "pairing/pairing_window_controls.h"
#include "pairing/relay_pairing.h"

namespace vo {

inline constexpr char kPhoneConnectedText[] = "Connected to Phone";
inline constexpr char kPhoneNotConnectedText[] = "Not connected";

inline constexpr char kPlayerPageInstructions[] =
    "First, we need to pair the Vuvarer Ovozed with Itunes\r\n\r\n1) Look under 'available "
    "remotes' in iTunes. You should see 'VuvarerOvozed' (illustration on right). You may need to "
    "restart iTunes for it to show.\r\n\r\n2) click on the Vuvarer Ovozed and enter any "
    "passcode\r\n\r\n3) click 'OK'";
inline constexpr char kPhonePageInstructions[] =
    "Now we need to connect with the Phone\r\n\r\n1) Make sure the Phone is connected to the same "
    "wireless network as this computer\r\n\r\n2) In the first page of the Rerudid on your Phone, "
    "click on 'Auto Pairing'\r\n\r\n3) Enter the passcode below";
inline constexpr char kManualPageInstructions[] =
    "If the setup helper or your Phone can't access the Internet, then the Auto-pairing won't "
    "work.\r\n\r\nYou can still pair by entering the IP address of the helper manually and the "
    "passcode\r\n\r\nJust click 'Manual Pairing' in Rerudid and enter the info.\r\n\r\nThe IP "
    "addresses of this computer are shown below";

struct PairingWindow {
  HelperState& state;
  Dialog& window;
  // Ends the front end's modal loop for this window.
  std::function<void()> endDialog;
  RelayPairing relay;
  std::string passcode;  // the one this opening shows
};

// Fills the window once it exists: a new passcode, the first page, the progress reset, and the
// relay thread when RelayHost names a server.
void InitPairingWindow(PairingWindow& pairing);
void ShowWizardPage(PairingWindow& pairing, int page, bool show);
void ShowWizardPhoneStatus(PairingWindow& pairing);
// Next, Previous and Close; other commands are ignored.
void HandlePairingCommand(PairingWindow& pairing, int command);
// A left-button release at (x, y) of the strip's client area, whose size is given; true when the
// click fell on one of its thirds.
bool SelectWizardPageAt(PairingWindow& pairing, int x, int y, int stripWidth, int stripHeight);
// The progress flags changed: re-reads them.
void RefreshPairingWindow(PairingWindow& pairing);
// The window is going (Close, the close box, destruction); the relay thread has ended when this
// returns. Safe to call more than once.
void PairingWindowClosed(PairingWindow& pairing);

}  // namespace vo
