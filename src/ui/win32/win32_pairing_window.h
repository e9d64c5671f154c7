#pragma once
// The pairing window (dialog 136): one Win32Dialog kept for the helper's whole run and reused by
// every opening, each opening a modal window of its own with its own PairingWindow record
// (passcode, relay thread). Everything the window does is decided by the core logic in
// pairing/pairing_window.h; this class only wires the window's events to it. Message 1025 sent to
// the window refreshes its progress, as a Refresh of its Dialog does.
#include <windows.h>

#include <memory>

#include "app/helper_state.h"
#include "ui/win32/header_strip_painter.h"

namespace vo {

class Win32Dialog;
class WindowFonts;
struct PairingWindow;

inline constexpr int kPairingDialog = 136;
inline constexpr UINT kPairingRefreshMessage = 1025;

class Win32PairingWindow {
 public:
  Win32PairingWindow(HINSTANCE module, HelperState& state, const WindowFonts& fonts,
                     GradientFillFunction gradientFill);
  ~Win32PairingWindow();
  Win32PairingWindow(const Win32PairingWindow&) = delete;
  Win32PairingWindow& operator=(const Win32PairingWindow&) = delete;

  // On the user-interface thread: runs the window modally, owned by `owner`, until it is closed;
  // the opening's relay thread has ended when it returns. While an opening runs, a second Run only
  // brings the window to the front.
  void Run(HWND owner);
  // Ends a running Run as the window's Close button does; harmless when not running.
  void Close();

 private:
  void Command(int command);

  HelperState& state_;
  // Workers may still reach the window through state.wizardWindow for an instant after it closed,
  // so it lives as long as this object, not as long as an opening.
  std::unique_ptr<Win32Dialog> window_;
  std::unique_ptr<PairingWindow> opening_;  // the running opening; null between openings
};

}  // namespace vo
