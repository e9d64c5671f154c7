// The pairing window's header strip drawn with GDI, with and without msimg32's GradientFill.
#include "ui/win32/header_strip_painter.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 40;
constexpr COLORREF kUntouched = RGB(1, 2, 3);

// A strip drawn into a bitmap of its own, read back pixel by pixel.
class DrawnStrip {
 public:
  DrawnStrip(int page, GradientFillFunction gradientFill) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    const RECT client{0, 0, kWidth, kHeight};
    HBRUSH fill = CreateSolidBrush(kUntouched);
    FillRect(dc_, &client, fill);
    DeleteObject(fill);
    PaintHeaderStripInto(dc_, client, page, RGB(240, 240, 240), nullptr, gradientFill);
    GdiFlush();
  }
  ~DrawnStrip() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

COLORREF Dark() {
  const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
  return RGB(GetRValue(caption) * 6 / 10, GetGValue(caption) * 6 / 10, GetBValue(caption) * 6 / 10);
}

TEST(HeaderStripPainterTest, GradientsFillTheUpperHalfWhereTheLibraryIsThere) {
  GradientFillLibrary library;
  ASSERT_NE(library.Function(), nullptr);
  DrawnStrip strip(/*page=*/1, library.Function());
  // Well inside the lower half, left of any title text.
  EXPECT_EQ(strip.At(2, kHeight - 2), Dark());
  EXPECT_NE(strip.At(2, kHeight / 4), kUntouched);
  // The middle third is highlighted: it differs from the first third at the same height.
  EXPECT_NE(strip.At(kWidth / 2, kHeight / 4), strip.At(2, kHeight / 4));
}

TEST(HeaderStripPainterTest, WithoutTheLibraryOnlyTheLowerHalfAndTitlesAreDrawn) {
  DrawnStrip strip(/*page=*/1, nullptr);
  EXPECT_EQ(strip.At(2, kHeight - 2), Dark());
  EXPECT_EQ(strip.At(2, 2), kUntouched);
  EXPECT_EQ(strip.At(kWidth / 2, 2), kUntouched);
}

}  // namespace
}  // namespace vo
