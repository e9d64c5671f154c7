#pragma once
// The operations that the logic calls whenever the connection state or the choice of player
// changes. They address the windows through HelperState; a window that does not exist is skipped.
#include <cstddef>

#include "app/config_window_controls.h"
#include "app/helper_state.h"

namespace vo {

// Control ids of the pairing window's first page.
inline constexpr int kWizardConnectedIcon = 1047;
inline constexpr int kWizardNotConnectedIcon = 1034;
inline constexpr int kWizardStatusLabel = 1033;

inline constexpr char kActiveMarker[] = "Active: ";
// The first page's player status while connected, its longest text.
inline constexpr char kWizardConnectedText[] = "Connected to iTunes";

void ShowConnectionStatus(HelperState& state);
void ShowWizardPlayerStatus(HelperState& state);
void SetActivePlayer(HelperState& state, std::size_t row, bool remember);
// Asks the pairing window, when open, to re-read its progress flags.
void RefreshWizard(HelperState& state);

}  // namespace vo
