#pragma once
// The configuration window (dialog 102) with what hangs off it: the tray icon, the pairing window
// and the update check. Everything it does is decided by the core logic in app/config_window.h;
// this class makes the window, wires its events and the messages of other starts to that logic and
// does what the logic asks of the front end. Made, used and ended on the user-interface thread.
#include <windows.h>

#include <functional>
#include <memory>

#include "app/config_window.h"
#include "app/helper_state.h"
#include "ui/win32/header_strip_painter.h"
#include "ui/win32/win32_front_end.h"
#include "ui/win32/win32_tray_icon.h"
#include "ui/win32/window_changes.h"
#include "ui/win32/window_fonts.h"

namespace vo {

class UpdateCheck;
class Win32Dialog;
class Win32PairingWindow;

inline constexpr int kConfigDialog = 102;

class Win32ConfigWindow {
 public:
  // `quit` ends the front end's loop; it may be asked more than once, on the user-interface
  // thread.
  Win32ConfigWindow(HINSTANCE module, HelperState& state, const Win32Services& services,
                    std::function<void()> quit);
  ~Win32ConfigWindow();
  Win32ConfigWindow(const Win32ConfigWindow&) = delete;
  Win32ConfigWindow& operator=(const Win32ConfigWindow&) = delete;

  // Makes the window, hidden, and fills it; false when it could not be made.
  bool Create();
  HWND Handle() const;
  // The front end's loop has ended: the update check's worker and the pairing window's opening
  // end, then the window's end sequence runs and the window goes. Afterwards nothing here touches
  // the HelperState; workers that still hold one of the windows reach a window that has gone,
  // whose changes are dropped.
  void Ended();

 private:
  std::optional<INT_PTR> Message(UINT message, WPARAM wParam, LPARAM lParam);
  void AddUpdateTooltip();

  const HINSTANCE module_;
  HelperState& state_;
  WindowFonts fonts_;
  GradientFillLibrary gradients_;
  std::unique_ptr<Win32Dialog> window_;
  // The update check's result waits in a queue of its own: its message is modal, and the window's
  // other changes must not wait behind it.
  WindowChanges updateResults_;
  Win32TrayIcon tray_;
  ConfigWindow config_;
  std::unique_ptr<Win32PairingWindow> pairing_;
  std::unique_ptr<UpdateCheck> updates_;
};

}  // namespace vo
