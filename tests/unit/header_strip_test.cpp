#include "pairing/header_strip.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

constexpr Rgb kWindowGrey{240, 240, 240};

struct ColourCase {
  const char* name;
  Rgb base;
  Rgb dark;
  Rgb highlightTop;
  Rgb highlightBottom;
};

class HeaderColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(HeaderColourTest, DarkHalfAndHighlightComeFromTheCaptionColour) {
  const ColourCase& c = GetParam();
  const HeaderStripPicture picture =
      PaintHeaderStrip(c.base, kWindowGrey, {0, 0, 300, 40}, 0, true);
  EXPECT_EQ(picture.lowerColour, c.dark);
  ASSERT_TRUE(picture.upperHalf && picture.highlight);
  EXPECT_EQ(picture.upperHalf->top, kWindowGrey);
  EXPECT_EQ(picture.upperHalf->bottom, c.dark);
  EXPECT_EQ(picture.highlight->top, c.highlightTop);
  EXPECT_EQ(picture.highlight->bottom, c.highlightBottom);
}

// The highlight brightens by the factor that brings the brightest channel near full: 255 / channel,
// the smallest over the channels, divided by 1.2 at the top and 1.5 at the bottom.
INSTANTIATE_TEST_SUITE_P(
    Captions, HeaderColourTest,
    testing::Values(
        ColourCase{"Brown", {200, 100, 50}, {120, 60, 30}, {166, 83, 41}, {133, 66, 33}},
        ColourCase{"DimWithAZeroChannel", {10, 20, 0}, {6, 12, 0}, {100, 200, 0}, {80, 160, 0}},
        ColourCase{"OneChannelOnly", {0, 0, 128}, {0, 0, 76}, {0, 0, 106}, {0, 0, 85}},
        ColourCase{"Black", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        ColourCase{"White", {255, 255, 255}, {153, 153, 153}, {212, 212, 212}, {170, 170, 170}}),
    [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

TEST(HeaderStrip, HalvesThirdsAndTitlesFollowTheStripAndPage) {
  const HeaderStripPicture picture =
      PaintHeaderStrip({200, 100, 50}, kWindowGrey, {0, 0, 301, 41}, 1, true);
  EXPECT_EQ(picture.lowerHalf, (PixelRect{0, 20, 301, 41}));
  EXPECT_EQ(picture.upperHalf->rect, (PixelRect{0, 1, 301, 20}));
  EXPECT_EQ(picture.highlight->rect, (PixelRect{100, 1, 200, 20}));
  const PixelRect thirds[] = {{0, 0, 100, 41}, {100, 0, 200, 41}, {200, 0, 300, 41}};
  const std::string titles[] = {"Connect With iTunes", "Auto Connect With Phone",
                                "Manual Connection"};
  for (int i = 0; i < kWizardPageCount; ++i) {
    EXPECT_EQ(picture.titles[i].rect, thirds[i]) << i;
    EXPECT_EQ(picture.titles[i].text, titles[i]);
  }
  EXPECT_EQ(picture.textColour, (Rgb{255, 255, 255}));
  EXPECT_EQ(picture.font, FontRole::kBold);
}

TEST(HeaderStrip, WithoutGradientsTheDarkHalfAndTitlesRemain) {
  const HeaderStripPicture picture =
      PaintHeaderStrip({200, 100, 50}, kWindowGrey, {0, 0, 300, 40}, 2, false);
  EXPECT_FALSE(picture.upperHalf);
  EXPECT_FALSE(picture.highlight);
  EXPECT_EQ(picture.lowerHalf, (PixelRect{0, 20, 300, 40}));
  EXPECT_EQ(picture.lowerColour, (Rgb{120, 60, 30}));
  EXPECT_EQ(picture.titles[2].rect, (PixelRect{200, 0, 300, 40}));
}

}  // namespace
}  // namespace vo
