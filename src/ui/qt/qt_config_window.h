#pragma once
// The configuration window on Qt with what hangs off it: the tray icon, the pairing window and
// the update check. Everything it does is decided by the core logic in app/config_window.h; this
// class builds the widgets, wires their events to that logic and does what the logic asks of the
// front end. Made, used and destroyed on the user-interface thread. The window starts hidden:
// whoever starts the helper shows it (an interactive start), or leaves it (a background start).
#include <functional>
#include <memory>
#include <string>

#include "app/config_window.h"
#include "app/helper_state.h"

namespace vo {

class AutostartEntry;
class QtDialog;
class QtPairingWindow;
class QtTrayIcon;
class Shell;
class UiChanges;
class UpdateCheck;

struct DesktopServices {
  AutostartEntry* autostart = nullptr;  // null: the platform keeps no autostart entry
  Shell* shell = nullptr;               // opens the log and the update's download page
  std::string logFile;
};

class QtConfigWindow {
 public:
  // `quit` ends the front end's loop; it may be asked more than once.
  QtConfigWindow(HelperState& state, const DesktopServices& services, std::function<void()> quit);
  // Ends the update check's worker and the pairing window's opening, then the window's logic.
  ~QtConfigWindow();
  QtConfigWindow(const QtConfigWindow&) = delete;
  QtConfigWindow& operator=(const QtConfigWindow&) = delete;

  QtDialog& Window() { return *window_; }
  QtTrayIcon& Tray() { return *tray_; }
  ConfigWindow& Logic() { return config_; }

  // Runs `task` on the user-interface thread, at once when called there; any thread. Dropped once
  // the window has gone.
  void Post(std::function<void()> task);
  // The window requests of a later start, on the user-interface thread.
  void ShowRequested() { ShowConfigWindow(config_); }
  void KillRequested() { vo::KillRequested(config_); }
  // Closes a running pairing window as its Close button does.
  void ClosePairingWindow();
  // The front end's loop has ended: the window's end sequence, if it has not run.
  void Ended() { ConfigWindowDestroyed(config_); }

 private:
  void Command(int command);

  HelperState& state_;
  std::unique_ptr<QtDialog> window_;
  std::unique_ptr<UiChanges> posted_;
  // The update check's result waits in a queue of its own: its message is modal, and the requests
  // of later starts (a quit among them) must not wait behind it.
  std::unique_ptr<UiChanges> updateResults_;
  std::unique_ptr<QtTrayIcon> tray_;
  ConfigWindow config_;
  std::unique_ptr<QtPairingWindow> pairing_;
  std::unique_ptr<UpdateCheck> updates_;
};

}  // namespace vo
