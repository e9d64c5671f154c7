#pragma once
// The Windows front end: the configuration window (dialog 102) as the program's main loop, with
// its tray icon and the pairing window, rendering the core's window logic. Other starts of the
// program reach the running one through messages to this window, found by its title.
#include <string>

#include "app/helper_state.h"

namespace vo {

class AutostartEntry;
class Shell;

// Messages that other starts of the program and the shell send to the configuration window.
inline constexpr unsigned kKillMessage = 1025;    // a "/kill" start: quit
inline constexpr unsigned kServerMessage = 1026;  // a "/server" start: nothing visible
inline constexpr unsigned kShowMessage = 1027;    // an interactive start: show the window
inline constexpr unsigned kTrayMessage = 1028;    // the tray icon's mouse message in lParam

struct Win32Services {        // what the windows need beyond HelperState
  AutostartEntry* autostart;  // the Run value
  Shell* shell;               // opens an address (update page, download)
  std::string logFile;        // shown by the advanced page's log button, if any
};

// Runs the configuration window as the program's main loop, with the tray icon and the pairing
// window. The window is created hidden when state.windowMayShow is false and is then never shown
// until asked for (no flash). Returns when the loop ends (a quit request); the value is the
// program's exit code.
int RunWin32FrontEnd(void* instance /*HINSTANCE*/, HelperState& state,
                     const Win32Services& services);

}  // namespace vo
