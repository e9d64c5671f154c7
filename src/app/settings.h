#pragma once
// Copies the helper's settings between the settings store and the mirrors in HelperState.
// Names and defaults are the helper's own: "Port" 8910, "Log" 0, "Tray" 1, "Mode" 0, "RegIDs",
// "RegITunes", "FirstRunPassed", and the platform's "PlayerProcess", "PlayerLaunch",
// "MdnsInterfaces", "RelayHost", "UpdateUrl".
#include "app/helper_state.h"

namespace vo {

void LoadSettings(HelperState& state);
bool SaveSettings(HelperState& state);
void LoadPairedPhoneIds(HelperState& state);
bool SavePairedPhoneIds(HelperState& state);
void LoadRememberedPlayer(HelperState& state);
void SaveRememberedPlayer(HelperState& state);

// Paired-phone identifiers: a comma-joined list, matched item by item.
bool IsValidPhoneId(std::string_view id);
bool PhoneIdListContains(std::string_view list, std::string_view id);

}  // namespace vo
