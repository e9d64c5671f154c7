#pragma once
// The operations that the logic calls whenever the connection state or the choice of player
// changes. They address the windows through HelperState; a window that does not exist is skipped.
#include <cstddef>

#include "app/helper_state.h"

namespace vo {

// Control ids of the configuration window.
inline constexpr int kPlayerConnectedIcon = 1047;
inline constexpr int kPlayerNotConnectedIcon = 1056;
inline constexpr int kPhoneConnectedIcon = 1048;
inline constexpr int kPhoneNotConnectedIcon = 1057;
inline constexpr int kPlayerStatusLabel = 1020;
inline constexpr int kPhoneStatusLabel = 1018;
// Control ids of the pairing window's first page.
inline constexpr int kWizardConnectedIcon = 1047;
inline constexpr int kWizardNotConnectedIcon = 1034;
inline constexpr int kWizardStatusLabel = 1033;

inline constexpr char kActiveMarker[] = "Active: ";

void ShowConnectionStatus(HelperState& state);
void ShowWizardPlayerStatus(HelperState& state);
void SetActivePlayer(HelperState& state, std::size_t row, bool remember);
// Asks the pairing window, when open, to re-read its progress flags.
void RefreshWizard(HelperState& state);

}  // namespace vo
