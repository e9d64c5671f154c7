#include "pairing/header_strip.h"

#include <algorithm>
#include <cstdint>

namespace vo {

namespace {

constexpr double kDarkFactor = 0.6;
// A channel of 0 gives no limit to how far the others may be brightened.
constexpr int kNoLimit = 999;
constexpr double kHighlightTopDivisor = 1.2;
constexpr double kHighlightBottomDivisor = 1.5;

// Each channel multiplied, the fraction dropped and the result kept to its low 8 bits.
Rgb Scaled(Rgb colour, double factor) {
  const auto channel = [factor](std::uint8_t value) {
    return static_cast<std::uint8_t>(static_cast<long>(value * factor) & 0xFF);
  };
  return {channel(colour.red), channel(colour.green), channel(colour.blue)};
}

// The factor that brings the brightest channel of the colour near full.
int BrighteningLimit(Rgb colour) {
  const auto limit = [](std::uint8_t value) { return value == 0 ? kNoLimit : 255 / value; };
  return std::min({limit(colour.red), limit(colour.green), limit(colour.blue)});
}

}  // namespace

HeaderStripPicture PaintHeaderStrip(Rgb base, Rgb back, PixelRect client, int page,
                                    bool gradientsDrawn) {
  const int third = (client.right - client.left) / 3;
  const int middle = client.top + (client.bottom - client.top) / 2;
  const Rgb dark = Scaled(base, kDarkFactor);

  HeaderStripPicture picture;
  picture.lowerHalf = {client.left, middle, client.right, client.bottom};
  picture.lowerColour = dark;
  if (gradientsDrawn) {
    picture.upperHalf =
        VerticalGradient{{client.left, client.top + 1, client.right, middle}, back, dark};
    const int limit = BrighteningLimit(base);
    const double top = limit == kNoLimit ? kNoLimit : limit / kHighlightTopDivisor;
    const double bottom = limit == kNoLimit ? kNoLimit : limit / kHighlightBottomDivisor;
    const int left = client.left + page * third;
    picture.highlight = VerticalGradient{
        {left, client.top + 1, left + third, middle}, Scaled(base, top), Scaled(base, bottom)};
  }
  for (int i = 0; i < kWizardPageCount; ++i) {
    const int left = client.left + i * third;
    picture.titles[i] = {{left, client.top, left + third, client.bottom}, kWizardPageTitles[i]};
  }
  return picture;
}

}  // namespace vo
