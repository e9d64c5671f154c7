#include "ui/control_row.h"

#include "app/helper_state.h"
#include "pairing/pairing_window.h"

namespace vo {

std::vector<ControlRow> ControlRowsOf(std::span<const ControlSpec> table) {
  std::vector<ControlRow> rows;
  for (const ControlSpec& spec : table) {
    rows.push_back({spec.id, spec.kind, spec.text, spec.rect, spec.font, spec.picture, spec.style,
                    spec.shownIn == ShownIn::kNever});
  }
  return rows;
}

std::vector<ControlRow> ControlRowsOf(std::span<const PairingControlSpec> table) {
  std::vector<ControlRow> rows;
  for (const PairingControlSpec& spec : table) {
    // The window logic shows each page's controls when it turns to the page.
    rows.push_back(
        {spec.id, spec.kind, spec.text, spec.rect, spec.font, spec.picture, spec.style, true});
  }
  return rows;
}

std::map<int, std::string> LongestConfigWindowTexts() {
  return {
      {kModeSwitchButton, kSwitchToAdvancedText},
      {kPlayerStatusLabel, "Not connected"},
      {kPhoneStatusLabel, "Not connected"},
      {kVersionLabel, std::string("Version ") + kHelperVersion},
      {kBuildLabel, "Built on Sep 30 2026 23:59:59"},
  };
}

std::map<int, std::string> LongestPairingWindowTexts() {
  return {
      {kWizardStatusLabel, kWizardConnectedText},
      {kPhoneStatusText, kPhoneConnectedText},
      {kPasscodeText, "0000"},
      {kServerContactRow, kStoppedCheckingText},
  };
}

}  // namespace vo
