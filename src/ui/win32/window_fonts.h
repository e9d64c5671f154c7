#pragma once
// The fonts that the helper's windows give some of their controls: a small one for the version
// and build labels, a large one for the passcode and a bold one for headings, all made from the
// desktop's default font for user-interface text. Made and deleted on the user-interface thread.
#include <windows.h>

#include "app/config_window_controls.h"

namespace vo {

class WindowFonts {
 public:
  WindowFonts();
  ~WindowFonts();
  WindowFonts(const WindowFonts&) = delete;
  WindowFonts& operator=(const WindowFonts&) = delete;

  // The font of the role; null for the window's own font (kNormal), or where the desktop's
  // default font was not there to make it from.
  HFONT Font(FontRole role) const;

 private:
  HFONT small_ = nullptr;
  HFONT large_ = nullptr;
  HFONT bold_ = nullptr;
};

}  // namespace vo
