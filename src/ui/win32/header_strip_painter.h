#pragma once
// The pairing window's header strip drawn with GDI: the picture that pairing/header_strip.h
// decides, its gradients through GradientFill of msimg32.dll, loaded at run time. Where that
// library or its entry point is missing the strip is drawn without its gradients.
#include <windows.h>

namespace vo {

using GradientFillFunction = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

// msimg32.dll for the front end's run; freed when it goes.
class GradientFillLibrary {
 public:
  GradientFillLibrary();
  ~GradientFillLibrary();
  GradientFillLibrary(const GradientFillLibrary&) = delete;
  GradientFillLibrary& operator=(const GradientFillLibrary&) = delete;

  // Null where the library or its entry point could not be had.
  GradientFillFunction Function() const { return function_; }

 private:
  HMODULE library_ = nullptr;
  GradientFillFunction function_ = nullptr;
};

// Draws the strip into `dc` over `client` (the strip's client area), highlighting `page`.
// `background` is the colour the strip's upper half fades from; `titleFont` may be null.
void PaintHeaderStripInto(HDC dc, const RECT& client, int page, COLORREF background,
                          HFONT titleFont, GradientFillFunction gradientFill);

}  // namespace vo
