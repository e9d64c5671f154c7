#include "ui/win32/window_changes.h"

namespace vo {

void WindowChanges::SetWindow(HWND window) {
  auto lock = Lock();
  window_ = window;
  if (!window) DropQueued();
}

bool WindowChanges::AskForApplication() {
  HWND window = nullptr;
  {
    auto lock = Lock();
    window = window_;
  }
  // A window that has gone takes no message; its changes have nothing left to change.
  return window &&
         PostMessageW(window, kApplyChangesMessage, 0, reinterpret_cast<LPARAM>(this)) != 0;
}

}  // namespace vo
