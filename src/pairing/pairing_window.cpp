#include "pairing/pairing_window.h"

#include <string>

#include "app/status_display.h"
#include "platform/clock.h"

namespace vo {

namespace {

// A row of the phone page's progress: its text, its two marks and the flag it shows.
struct ProgressRow {
  int text;
  int doneMark;
  int notDoneMark;
  std::atomic<bool> HelperState::*done;
};
constexpr ProgressRow kProgressRows[] = {
    {kRelayRequestRow, kRelayRequestDoneMark, kRelayRequestNotDoneMark,
     &HelperState::relayRequestSent},
    {kServerContactRow, kServerContactDoneMark, kServerContactNotDoneMark,
     &HelperState::phoneContactedServer},
    {kHelperContactRow, kHelperContactDoneMark, kHelperContactNotDoneMark,
     &HelperState::phoneContactedHelper},
    {kPairedRow, kPairedDoneMark, kPairedNotDoneMark, &HelperState::phonePairedWithHelper},
};

constexpr std::array<const char*, kWizardPageCount> kInstructions = {
    kPlayerPageInstructions, kPhonePageInstructions, kManualPageInstructions};

bool IsPage(int page) {
  return page >= 0 && page < kWizardPageCount;
}

bool IsOpen(const PairingWindow& pairing) {
  return pairing.state.wizardWindow.load() == &pairing.window;
}

// The progress of a new opening starts from nothing; the connection flags show the state since
// the helper started and stay.
void ResetProgress(HelperState& state) {
  state.relayLastCheck = 0;
  state.relayCheckCount = 0;
  state.wizardStatusShown = false;
  state.phonePairedWithHelper = false;
  state.phoneContactedHelper = false;
  state.phoneContactedServer = false;
  state.relayRequestSent = false;
  state.relayCheckingStopped = false;
}

std::string LocalAddressesText(HelperState& state) {
  std::lock_guard lock(state.localAddressesMutex);
  return state.localAddressesText;
}

void ShowProgressRows(PairingWindow& pairing) {
  HelperState& state = pairing.state;
  Dialog& window = pairing.window;
  const bool shown = state.wizardStatusShown.load();
  for (const ProgressRow& row : kProgressRows) {
    const bool done = (state.*row.done).load();
    window.ShowControl(row.text, shown);
    window.ShowControl(row.doneMark, shown && done);
    window.ShowControl(row.notDoneMark, shown && !done);
  }
  // Once the relay thread has given up, its row says so and shows no mark.
  const bool stopped = state.relayCheckingStopped.load();
  window.SetControlText(kServerContactRow, stopped ? kStoppedCheckingText : kServerContactText);
  if (stopped) {
    window.ShowControl(kServerContactDoneMark, false);
    window.ShowControl(kServerContactNotDoneMark, false);
  }
}

void TurnToPage(PairingWindow& pairing, int page) {
  ShowWizardPage(pairing, pairing.state.wizardPage.load(), false);
  ShowWizardPage(pairing, page, true);
  // The header strip highlights the new page.
  pairing.window.Refresh();
}

}  // namespace

void ShowWizardPage(PairingWindow& pairing, int page, bool show) {
  if (!IsPage(page)) return;
  Dialog& window = pairing.window;
  const std::uint8_t bit = PageBit(page);
  if (!show) {
    // What other pages share (the passcode, the phone's status) stays until the next page decides.
    for (const PairingControlSpec& control : kPairingWindowControls) {
      if (control.pages == bit) window.ShowControl(control.id, false);
    }
    return;
  }

  pairing.state.wizardPage = page;
  for (const PairingControlSpec& control : kPairingWindowControls) {
    const bool onPage = (control.pages & bit) != 0;
    if (onPage && control.byStatus) continue;  // the status below decides
    window.ShowControl(control.id, onPage);
  }
  window.SetControlWidth(kInstructionText, kInstructionWidths[page]);
  window.SetControlText(kInstructionText, kInstructions[page]);
  if (page == kPlayerPage) {
    ShowWizardPlayerStatus(pairing.state);
  } else {
    if (page == kManualPage) {
      window.SetControlText(kAddressesText, LocalAddressesText(pairing.state));
    }
    ShowWizardPhoneStatus(pairing);
  }
}

void ShowWizardPhoneStatus(PairingWindow& pairing) {
  HelperState& state = pairing.state;
  Dialog& window = pairing.window;
  const int page = state.wizardPage.load();
  if (page != kPhonePage && page != kManualPage) return;
  const bool connected = state.phoneConnected.load();
  window.ShowControl(kPhoneConnectedMark, connected);
  window.ShowControl(kPhoneNotConnectedMark, !connected);
  window.SetControlText(kPhoneStatusText, connected ? kPhoneConnectedText : kPhoneNotConnectedText);
  if (page == kPhonePage) ShowProgressRows(pairing);
}

void InitPairingWindow(PairingWindow& pairing) {
  HelperState& state = pairing.state;
  ResetProgress(state);
  state.wizardWindow = &pairing.window;
  pairing.passcode = state.passcode.Renew(state.platform.clock->TickMs());
  pairing.window.SetControlText(kPasscodeText, pairing.passcode);

  ShowWizardPage(pairing, kPlayerPage, true);
  state.wizardStatusShown = true;
  ShowWizardPhoneStatus(pairing);

  state.wizardOpen = true;
  // Without a relay server the first progress row stays not done; pairing by address still works.
  pairing.relay.Start(state, pairing.passcode);
}

void HandlePairingCommand(PairingWindow& pairing, int command) {
  const int page = pairing.state.wizardPage.load();
  switch (command) {
    case kWizardCloseButton:
      PairingWindowClosed(pairing);
      if (pairing.endDialog) pairing.endDialog();
      break;
    case kWizardNextButton:
      if (page < kManualPage) TurnToPage(pairing, page + 1);
      break;
    case kWizardPreviousButton:
      TurnToPage(pairing, page > kPlayerPage ? page - 1 : kPlayerPage);
      break;
    default:
      break;
  }
}

bool SelectWizardPageAt(PairingWindow& pairing, int x, int y, int stripWidth, int stripHeight) {
  // Only clicks on the strip itself choose a page: a click beside it would name a page that does
  // not exist.
  if (stripWidth <= 0 || x < 0 || x >= stripWidth || y < 0 || y > stripHeight) return false;
  const int page = x * kWizardPageCount / stripWidth;
  if (page != pairing.state.wizardPage.load()) TurnToPage(pairing, page);
  return true;
}

void RefreshPairingWindow(PairingWindow& pairing) {
  // A refresh asked for just before the window closed may arrive after it.
  if (IsOpen(pairing)) ShowWizardPhoneStatus(pairing);
}

void PairingWindowClosed(PairingWindow& pairing) {
  Dialog* ours = &pairing.window;
  pairing.state.wizardWindow.compare_exchange_strong(ours, nullptr);
  pairing.state.wizardOpen = false;
  pairing.relay.Stop();
}

}  // namespace vo
