#pragma once
// The pairing window's header strip as a picture to draw: a dark lower half, a gradient from the
// window's background into it, a brighter gradient over the current page's third and the three
// page titles in white. Front ends draw exactly what HeaderStripPicture returns.
#include <array>
#include <optional>

#include "app/config_window_controls.h"
#include "pairing/pairing_window_controls.h"

namespace vo {

// Pixels of the strip's client area; right and bottom are just outside.
struct PixelRect {
  int left;
  int top;
  int right;
  int bottom;
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Top colour at the rectangle's top edge, bottom colour at its bottom edge.
struct VerticalGradient {
  PixelRect rect;
  Rgb top;
  Rgb bottom;
};

struct HeaderTitle {
  PixelRect rect;  // the text is centred in it on one line
  const char* text;
};

struct HeaderStripPicture {
  PixelRect lowerHalf;
  Rgb lowerColour;
  // Both are left out where the platform draws no gradients.
  std::optional<VerticalGradient> upperHalf;
  std::optional<VerticalGradient> highlight;
  std::array<HeaderTitle, kWizardPageCount> titles;
  Rgb textColour{255, 255, 255};
  FontRole font = FontRole::kBold;
};

// Drawn in this order: lower half, upper half, highlight, titles. `base` is the desktop's active
// caption colour, `back` the strip's background colour.
HeaderStripPicture PaintHeaderStrip(Rgb base, Rgb back, PixelRect client, int page,
                                    bool gradientsDrawn);

}  // namespace vo
