#pragma once
// What the user does in a window, as a desktop front end hands it to the window logic: the
// widgets and controls decide nothing themselves.
#include <functional>

namespace vo {

struct DialogEvents {
  // A button, a check box or a menu item was clicked, or Escape was pressed (kCancelCommand).
  std::function<void(int command)> command;
  // The title bar's close box (or the window manager's close).
  std::function<void()> closeBox;
  // The list's selection changed.
  std::function<void()> selectionChanged;
  // A left-button release on the header strip, in the strip's pixels, with its size.
  std::function<void(int x, int y, int width, int height)> headerClicked;
  // The page the header strip highlights.
  std::function<int()> headerPage;
  // A Refresh reached the user-interface thread.
  std::function<void()> refreshed;
};

}  // namespace vo
