#include "ui/win32/window_fonts.h"

namespace vo {

namespace {

constexpr int kSmallPoints = 6;
constexpr int kLargePoints = 18;
constexpr int kPointsPerInch = 72;

// A font height in logical units for `points` on the screen.
LONG HeightOfPoints(int points) {
  HDC screen = GetDC(nullptr);
  const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return -MulDiv(points, pixelsPerInch, kPointsPerInch);
}

}  // namespace

WindowFonts::WindowFonts() {
  LOGFONTW base{};
  auto* stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (!stock || GetObjectW(stock, sizeof base, &base) != sizeof base) return;
  LOGFONTW font = base;
  font.lfHeight = HeightOfPoints(kSmallPoints);
  small_ = CreateFontIndirectW(&font);
  font.lfHeight = HeightOfPoints(kLargePoints);
  large_ = CreateFontIndirectW(&font);
  font = base;
  font.lfWeight = FW_BOLD;
  bold_ = CreateFontIndirectW(&font);
}

WindowFonts::~WindowFonts() {
  for (HFONT font : {small_, large_, bold_}) {
    if (font) DeleteObject(font);
  }
}

HFONT WindowFonts::Font(FontRole role) const {
  switch (role) {
    case FontRole::kNormal:
      return nullptr;
    case FontRole::kBold:
      return bold_;
    case FontRole::kSmall:
      return small_;
    case FontRole::kLarge:
      return large_;
  }
  return nullptr;
}

}  // namespace vo
