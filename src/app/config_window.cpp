#include "app/config_window.h"

#include <string>

#include "app/port_text.h"
#include "app/settings.h"
#include "app/status_display.h"
#include "app/update_check.h"

namespace vo {

namespace {

constexpr std::uint32_t kBasicMode = 0;
constexpr std::uint32_t kAdvancedMode = 1;
// The program's own compile date and time, as "Jan 21 2010 16:14:40".
constexpr char kBuildLabelText[] = "Built on " __DATE__ " " __TIME__;

// Whether the layout of the given mode shows the control; empty where something else decides.
std::optional<bool> ShownInMode(ShownIn shownIn, std::uint32_t mode) {
  switch (shownIn) {
    case ShownIn::kAlways:
      return true;
    case ShownIn::kBasic:
      return mode == kBasicMode;
    case ShownIn::kBasicByStatus:
      // In the basic layout the connection status picks one of the pair.
      if (mode == kBasicMode) return std::nullopt;
      return false;
    case ShownIn::kAdvanced:
      return mode != kBasicMode;
    case ShownIn::kModeOne:
      return mode == kAdvancedMode;
    case ShownIn::kNever:
      return false;
    case ShownIn::kWhileNotEnabled:
      return std::nullopt;
  }
  return std::nullopt;
}

void ShowPortRefused(ConfigWindow& config, int keptPort) {
  const std::string text = "The port must be a number from 1 to 65535; the helper keeps port " +
                           std::to_string(keptPort) + ".";
  config.window.Ask({kMessageCaption, text, MessageButtons::kOk, MessageIcon::kWarning});
}

// Checked on the first run, and while the autostart entry exists.
bool EnabledAtStart(ConfigWindow& config) {
  if (!config.autostart) return false;
  bool enabled = TakeFirstRun(config.state);
  if (config.autostart->Exists()) {
    config.state.log.Write("Starting server from WM_INITDIALOG");
    enabled = true;
  }
  return enabled;
}

void HideConfigWindow(ConfigWindow& config) {
  config.state.windowMayShow = false;
  config.window.HideWindow();
}

// Close, Escape: hides the window while Enabled is checked, else ends the helper.
void CloseStep(ConfigWindow& config) {
  if (config.window.ControlChecked(kEnabledCheckBox)) {
    HideConfigWindow(config);
  } else {
    ConfigWindowDestroyed(config);
  }
}

void RunAction(const std::function<void()>& action) {
  if (action) action();
}

void PressClose(ConfigWindow& config) {
  const bool applied = ApplyWindowSettings(config);
  LoadSettings(config.state);
  if (config.state.CurrentSettings().trayIcon) {
    AddTrayIcon(config.state, config.tray);
  } else {
    DeleteTrayIcon(config.state, config.tray);
  }
  // After a refused port the window stays, with the kept port in its box, for the user to
  // correct it or close again.
  if (applied) CloseStep(config);
}

void SwitchMode(ConfigWindow& config) {
  // Stored only by the next Close.
  Settings settings = config.state.CurrentSettings();
  settings.mode = settings.mode == kBasicMode ? kAdvancedMode : kBasicMode;
  config.state.ReplaceSettings(settings);
  ApplyModeLayout(config);
}

void SetActive(ConfigWindow& config) {
  if (auto row = config.players.SelectedRow()) SetActivePlayer(config.state, *row, true);
}

void SetupPairing(ConfigWindow& config) {
  config.state.wizardPage = 0;
  RunAction(config.actions.runPairingWindow);
}

void ForgetPairedDevices(ConfigWindow& config) {
  const Message question{kMessageCaption, kForgetQuestion, MessageButtons::kYesNo,
                         MessageIcon::kQuestion};
  if (config.window.Ask(question) != MessageAnswer::kYes) return;
  ForgetPairedPhones(config.state);
}

void DisableHelper(ConfigWindow& config) {
  DeleteTrayIcon(config.state, config.tray);
  // An entry that cannot be removed would start the helper again at the next log-on: the helper
  // stays, as it does when the entry cannot be reached.
  if (config.autostart && !config.autostart->Remove()) return;
  RunAction(config.actions.quit);
}

struct Command {
  int id;
  void (*run)(ConfigWindow& config);
};
constexpr Command kCommands[] = {
    {kCloseButton, PressClose},
    {kCancelCommand, CloseStep},
    {kEnabledCheckBox, SyncEnabledControls},
    {kShowLogButton, [](ConfigWindow& config) { RunAction(config.actions.showLog); }},
    {kSetActiveButton, SetActive},
    {kModeSwitchButton, SwitchMode},
    {kSetupPairingButton, SetupPairing},
    {kForgetDevicesButton, ForgetPairedDevices},
    {kCheckUpdatesButton, [](ConfigWindow& config) { RunAction(config.actions.checkForUpdates); }},
    {kTrayOptionsCommand, ShowConfigWindow},
    {kTrayDisableCommand, DisableHelper},
};

}  // namespace

void InitConfigWindow(ConfigWindow& config) {
  HelperState& state = config.state;
  state.lastPlayerLaunch = 0;
  state.configWindow = &config.window;
  state.playerList = &config.players;
  LoadSettings(state);
  // After loading, so that a stored advanced layout shows from the start and the mode button
  // offers the other one.
  ApplyModeLayout(config);
  PlayerSelectionChanged(config);
  config.window.SetControlText(kVersionLabel, std::string("Version ") + kHelperVersion);
  config.window.SetControlText(kBuildLabel, kBuildLabelText);
  const Settings settings = state.CurrentSettings();
  config.window.SetControlChecked(kTrayCheckBox, settings.trayIcon);
  // The Log box is never shown; it carries the setting through an apply, so that a log switched
  // on in the settings file stays on.
  config.window.SetControlChecked(kLogCheckBox, settings.logEnabled);
  config.window.SetControlText(kPortEdit, std::to_string(settings.port));
  // Without a site there is nothing to check; the front end says so in the button's tooltip.
  config.window.EnableControl(kCheckUpdatesButton, UpdateSiteIsSet(settings));
  config.window.SetControlChecked(kEnabledCheckBox, EnabledAtStart(config));
  SyncEnabledControls(config);
  if (settings.trayIcon) {
    AddTrayIcon(state, config.tray);
  } else {
    DeleteTrayIcon(state, config.tray);
  }
}

void ApplyModeLayout(ConfigWindow& config) {
  const std::uint32_t mode = config.state.CurrentSettings().mode;
  config.window.SetControlText(kModeSwitchButton,
                               mode == kBasicMode ? kSwitchToAdvancedText : kSwitchToBasicText);
  for (const ControlSpec& control : kConfigWindowControls) {
    if (auto shown = ShownInMode(control.shownIn, mode)) {
      config.window.ShowControl(control.id, *shown);
    }
  }
  if (mode == kBasicMode) ShowConnectionStatus(config.state);
}

void SyncEnabledControls(ConfigWindow& config) {
  const bool enabled = config.window.ControlChecked(kEnabledCheckBox);
  config.window.EnableControl(kTrayCheckBox, enabled);
  config.window.ShowControl(kCloseWarningLabel, !enabled);
}

bool ApplyWindowSettings(ConfigWindow& config) {
  HelperState& state = config.state;
  Settings settings = state.CurrentSettings();
  const bool autostartWanted = config.window.ControlChecked(kEnabledCheckBox);
  settings.logEnabled = config.window.ControlChecked(kLogCheckBox);
  settings.trayIcon = config.window.ControlChecked(kTrayCheckBox);
  if (config.autostart) {
    if (autostartWanted) {
      config.autostart->Write();
    } else {
      DeleteTrayIcon(state, config.tray);
      config.autostart->Remove();
    }
  }
  const std::optional<int> port = ParsePortText(config.window.ControlText(kPortEdit));
  if (port) {
    settings.port = *port;
  } else {
    config.window.SetControlText(kPortEdit, std::to_string(settings.port));
    ShowPortRefused(config, settings.port);
  }
  state.ReplaceSettings(settings);
  SaveSettings(state);
  return port.has_value();
}

void ShowConfigWindow(ConfigWindow& config) {
  config.state.windowMayShow = true;
  config.window.ShowWindowInFront();
}

void HandleConfigCommand(ConfigWindow& config, int command) {
  for (const Command& known : kCommands) {
    if (known.id == command) {
      known.run(config);
      return;
    }
  }
}

void PlayerSelectionChanged(ConfigWindow& config) {
  config.window.EnableControl(kSetActiveButton, config.players.SelectedRow().has_value());
}

void TrayClicked(ConfigWindow& config, TrayClick click) {
  switch (click) {
    case TrayClick::kLeftDouble:
      ShowConfigWindow(config);
      break;
    case TrayClick::kRight:
      config.tray.ShowMenu();
      break;
    case TrayClick::kLeftSingle:
    case TrayClick::kOther:
      break;
  }
}

void CloseBoxPressed(ConfigWindow& config) {
  if (config.window.ControlChecked(kEnabledCheckBox)) {
    HideConfigWindow(config);
    return;
  }
  // The icon of the running window, then this window's: one and the same here.
  DeleteTrayIcon(config.state, config.tray);
  DeleteTrayIcon(config.state, config.tray);
  ConfigWindowDestroyed(config);
  RunAction(config.actions.quit);
  config.state.log.Write("WM_CLOSE event");
}

void KillRequested(ConfigWindow& config) {
  RunAction(config.actions.quit);
  config.state.log.Write("WM_KILL");
}

void ConfigWindowDestroyed(ConfigWindow& config) {
  if (config.destroyed) return;
  config.destroyed = true;
  // Workers report status through these; from now on nothing of the window is theirs to touch.
  config.state.configWindow = nullptr;
  config.state.playerList = nullptr;
  DeleteTrayIcon(config.state, config.tray);
  RunAction(config.actions.quit);
  config.state.log.Write("WM_DESTROY event");
}

}  // namespace vo
