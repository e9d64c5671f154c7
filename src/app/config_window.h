#pragma once
// The configuration window's logic: what it shows in which layout, what each command does, what
// Close saves, and how the window hides or ends the helper. Front ends render it: they build the
// widgets from config_window_controls.h, forward the user's commands here and do what
// ConfigWindowActions asks. Everything here runs on the user-interface thread.
#include <functional>
#include <optional>
#include <string_view>

#include "app/config_window_controls.h"
#include "app/dialog.h"
#include "app/helper_state.h"
#include "app/tray_icon.h"
#include "platform/autostart_entry.h"

namespace vo {

inline constexpr char kMessageCaption[] = "Vuvarer Ovozed";
inline constexpr char kForgetQuestion[] = "Do you want to forget all paired devices?";

// What only the front end can do.
struct ConfigWindowActions {
  // Ends the front end's loop; the helper then stops its threads and the DNS-SD registration in
  // order. May be asked more than once.
  std::function<void()> quit;
  // Runs the pairing window modally, owned by the configuration window.
  std::function<void()> runPairingWindow;
  std::function<void()> checkForUpdates;
  // Opens the diagnostic log's file for the user.
  std::function<void()> showLog;
};

struct ConfigWindow {
  HelperState& state;
  Dialog& window;
  PlayerListView& players;
  TrayIcon& tray;
  AutostartEntry* autostart;  // null where the platform keeps none
  ConfigWindowActions actions;
  bool destroyed = false;  // the end sequence has run
};

// Fills the window once it exists: settings, layout, labels, the Enabled box (checked on the
// first run and while the autostart entry exists) and the tray icon.
void InitConfigWindow(ConfigWindow& config);

void ApplyModeLayout(ConfigWindow& config);
// "Display Tray Icon" is enabled, and the warning hidden, exactly while Enabled is checked.
void SyncEnabledControls(ConfigWindow& config);
// Takes the boxes of the window into the settings, writes or removes the autostart entry and
// saves. A port that is not a number from 1 to 65535 is refused with a message, and the old port
// is kept and shown again; false then (the rest is saved all the same).
bool ApplyWindowSettings(ConfigWindow& config);
void ShowConfigWindow(ConfigWindow& config);

// A button, Escape (kCancelCommand) or a tray menu command; unknown commands are ignored.
void HandleConfigCommand(ConfigWindow& config, int command);
// "Set Active" can be pressed exactly while a player row is selected.
void PlayerSelectionChanged(ConfigWindow& config);
void TrayClicked(ConfigWindow& config, TrayClick click);
// The title bar's close box: hides the window while Enabled is checked, else ends the helper.
void CloseBoxPressed(ConfigWindow& config);
// A quit request from a "/kill" start.
void KillRequested(ConfigWindow& config);
// The window is going; the front end calls this whenever its window is destroyed. Runs once.
void ConfigWindowDestroyed(ConfigWindow& config);

}  // namespace vo
