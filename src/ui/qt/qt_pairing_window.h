#pragma once
// The pairing window on Qt: one QtDialog built from the pairing window's table, kept for the
// helper's whole run and reused by every opening; each opening has its own PairingWindow record
// (passcode, relay thread). Everything the window does is decided by the core logic in
// pairing/pairing_window.h; this class only wires the widgets' events to it.
#include <QPointer>
#include <memory>

#include "app/helper_state.h"

class QWidget;

namespace vo {

class QtDialog;
struct PairingWindow;

class QtPairingWindow {
 public:
  // Built once, reused for every opening; the window is a dialog of `owner`.
  QtPairingWindow(HelperState& state, QWidget* owner);
  ~QtPairingWindow();
  QtPairingWindow(const QtPairingWindow&) = delete;
  QtPairingWindow& operator=(const QtPairingWindow&) = delete;

  // On the user-interface thread: opens the window modally until it is closed; the opening's
  // relay thread has ended when it returns. While an opening runs, a second Run only brings the
  // window to the front.
  void Run();
  // Ends a running Run as the window's Close button does; harmless when not running.
  void Close();

 private:
  void Command(int command);

  HelperState& state_;
  // Workers may still reach the window through state.wizardWindow for an instant after it closed,
  // so it is never destroyed between openings; `owner` may end it first when it goes.
  QPointer<QtDialog> window_;
  std::unique_ptr<PairingWindow> opening_;  // the running opening; null between openings
};

}  // namespace vo
