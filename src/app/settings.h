#pragma once
// Copies the helper's settings between the settings store and the mirrors in HelperState.
// Names and defaults are the helper's own: "Port" 8910, "Log" 0, "Tray" 1, "Mode" 0, "RegIDs",
// "RegITunes", "FirstRunPassed", and the platform's "PlayerProcess", "PlayerLaunch",
// "MdnsInterfaces", "RelayHost", "UpdateUrl".
#include "app/helper_state.h"

namespace vo {

void LoadSettings(HelperState& state);
bool SaveSettings(HelperState& state);
// Reads the paired phones again when the store changed since they were last read (or cannot
// tell), so that a change made outside the helper counts from the next request on, at the cost
// of one look at the store when nothing changed. A missing value leaves the list as it was.
void RefreshPairedPhoneIds(HelperState& state);
// Pairs the phone: true when it is paired afterwards, having been paired already or now stored.
// False, with nothing changed, when the store could not keep the new list. When the list is full
// the earliest paired phones make room: they are refused at their next login and pair again.
bool AddPairedPhone(HelperState& state, std::string_view id);
// Forgets every paired phone: they must pair again.
void ForgetPairedPhones(HelperState& state);
// True on the first run of the helper for this user (also without a settings store), which is
// then recorded as passed.
bool TakeFirstRun(HelperState& state);
void LoadRememberedPlayer(HelperState& state);
void SaveRememberedPlayer(HelperState& state);

// A household pairs a handful of phones, and each new installation of the phone app pairs
// again under a new identifier; the list must not grow with those for ever. 100 of the longest
// identifiers that the phone router accepts (259 bytes) make a 26 kB value, which every store
// reads back (the settings file's lines go to 64 KiB).
inline constexpr std::size_t kMaxPairedPhones = 100;

// Paired-phone identifiers: a comma-joined list, matched item by item.
bool IsValidPhoneId(std::string_view id);
bool PhoneIdListContains(std::string_view list, std::string_view id);

}  // namespace vo
