#include "ui/win32/header_strip_painter.h"

#include <string>

#include "pairing/header_strip.h"
#include "platform/win32/wide_text.h"

namespace vo {

namespace {

Rgb ToRgb(COLORREF colour) {
  return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

COLORREF ToColorRef(Rgb colour) {
  return RGB(colour.red, colour.green, colour.blue);
}

RECT ToRect(const PixelRect& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// A vertex colour holds each 8-bit channel in the upper byte of 16 bits.
TRIVERTEX Vertex(int x, int y, Rgb colour) {
  return {x,
          y,
          static_cast<COLOR16>(colour.red << 8),
          static_cast<COLOR16>(colour.green << 8),
          static_cast<COLOR16>(colour.blue << 8),
          0};
}

void FillGradient(HDC dc, const VerticalGradient& gradient, GradientFillFunction gradientFill) {
  TRIVERTEX corners[2] = {Vertex(gradient.rect.left, gradient.rect.top, gradient.top),
                          Vertex(gradient.rect.right, gradient.rect.bottom, gradient.bottom)};
  GRADIENT_RECT rect{0, 1};
  gradientFill(dc, corners, 2, &rect, 1, GRADIENT_FILL_RECT_V);
}

}  // namespace

GradientFillLibrary::GradientFillLibrary() : library_(LoadLibraryW(L"msimg32.dll")) {
  if (library_) {
    function_ = reinterpret_cast<GradientFillFunction>(
        reinterpret_cast<void*>(GetProcAddress(library_, "GradientFill")));
  }
}

GradientFillLibrary::~GradientFillLibrary() {
  if (library_) FreeLibrary(library_);
}

void PaintHeaderStripInto(HDC dc, const RECT& client, int page, COLORREF background,
                          HFONT titleFont, GradientFillFunction gradientFill) {
  const HeaderStripPicture picture =
      PaintHeaderStrip(ToRgb(GetSysColor(COLOR_ACTIVECAPTION)), ToRgb(background),
                       PixelRect{client.left, client.top, client.right, client.bottom}, page,
                       gradientFill != nullptr);

  const RECT lower = ToRect(picture.lowerHalf);
  HBRUSH dark = CreateSolidBrush(ToColorRef(picture.lowerColour));
  FillRect(dc, &lower, dark);
  DeleteObject(dark);
  if (gradientFill) {
    if (picture.upperHalf) FillGradient(dc, *picture.upperHalf, gradientFill);
    if (picture.highlight) FillGradient(dc, *picture.highlight, gradientFill);
  }

  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, ToColorRef(picture.textColour));
  HGDIOBJ oldFont = titleFont ? SelectObject(dc, titleFont) : nullptr;
  for (const HeaderTitle& title : picture.titles) {
    RECT rect = ToRect(title.rect);
    std::wstring text = WideFromUtf8(title.text).value_or(std::wstring());
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_SINGLELINE | DT_NOCLIP);
  }
  if (oldFont) SelectObject(dc, oldFont);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
}

}  // namespace vo
