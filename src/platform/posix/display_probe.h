#pragma once
// Whether a window system can be reached before the desktop front end starts: Qt ends the process
// when its display cannot be opened, and a helper started from a console that only has a stale
// DISPLAY should run headless instead.
#include <optional>
#include <string>

namespace vo {

struct DisplayEnvironment {
  std::string display;         // DISPLAY
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string runtimeFolder;   // XDG_RUNTIME_DIR, where a Wayland display's socket lies
  std::string qtPlatform;      // QT_QPA_PLATFORM: a platform named there is taken as given
};

DisplayEnvironment DisplayEnvironmentFromProcess();

// Empty when a display answers (or the Qt platform is named); else one line saying why none can
// be used. Connects to the display's socket, on this machine only, with a short time-out; an X
// server that answers is then asked, with the user's cookie as Qt will offer it, whether it lets
// this user in.
std::optional<std::string> DisplayProblem(const DisplayEnvironment& environment);

}  // namespace vo
