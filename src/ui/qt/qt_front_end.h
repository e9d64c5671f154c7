#pragma once
// The desktop front end's run: the Qt application, the configuration window with its tray icon,
// the requests of later starts of the program, and the loop that ends with a quit. The helper's
// worker threads run beside it; they reach the windows through HelperState only.
#include <atomic>
#include <memory>
#include <string_view>

#include "app/helper_state.h"
#include "ui/qt/qt_config_window.h"

class QApplication;

namespace vo {

class InstanceChannelServer;

class QtFrontEnd {
 public:
  // Makes the application and the configuration window, hidden. `argc` and `argv` must outlive
  // the front end.
  QtFrontEnd(int& argc, char** argv, HelperState& state, const DesktopServices& services);
  // Destroy only after the helper's threads have ended: they may still hold the window.
  ~QtFrontEnd();
  QtFrontEnd(const QtFrontEnd&) = delete;
  QtFrontEnd& operator=(const QtFrontEnd&) = delete;

  // Runs until a quit: the user's, a "/kill" start's, an accepted update's, `stopRequested` or
  // the phone server's failure. Shows the window first for an interactive start. Serves
  // `channel` (when there is one) meanwhile; the asker of a quit is held until the channel goes.
  void Run(InstanceChannelServer* channel, const std::atomic<bool>& stopRequested);

 private:
  HelperState& state_;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<QtConfigWindow> window_;
};

// Tells a desktop user why the helper cannot start, in a message of its own (a helper started from
// the application menu has nobody reading its standard error). Makes the application when there
// is none yet.
void ShowStartProblem(int& argc, char** argv, std::string_view caption, std::string_view text);

}  // namespace vo
