#include "ui/win32/window_changes.h"

namespace vo {

void WindowChanges::SetWindow(HWND window) {
  auto lock = Lock();
  window_ = window;
  if (!window) DropQueued();
}

bool WindowChanges::AskForApplication() {
  // A window that has gone takes no message; its changes have nothing left to change.
  return window_ &&
         PostMessageW(window_, kApplyChangesMessage, 0, reinterpret_cast<LPARAM>(this)) != 0;
}

}  // namespace vo
