// The pictures the front end loads from the compiled resource, by the numbers the window tables
// and the tray give them.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QSvgRenderer>
#include <cmath>
#include <vector>

#include "app/config_window_controls.h"
#include "app/tray_icon.h"
#include "pairing/pairing_window_controls.h"

namespace vo {
namespace {

// Each picture fills most of its place; a wrong viewBox or a shape drawn off the canvas leaves
// only a sliver of it covered.
constexpr double kLeastOpaqueShare = 0.25;
// Rounding of the dialog units to pixels; a larger difference is a stretched picture.
constexpr double kAspectTolerance = 0.03;

struct PictureCase {
  int picture;
  std::vector<QSize> shownAt;  // pixels, at the sizes the panels and windows use
};

const std::vector<PictureCase> kPictureCases = {
    {kTrayPicture, {{16, 16}, {22, 22}, {24, 24}, {64, 64}}},
    {kEmblemPicture, {{30, 30}, {40, 40}}},
    {kNotConnectedPicture, {{18, 18}, {24, 24}, {30, 30}, {40, 40}}},
    {kConnectedPicture, {{18, 18}, {24, 24}, {30, 30}, {40, 40}}},
    {kIllustrationPicture, {{100, 137}}},
};

QString ResourcePath(int picture) {
  return QStringLiteral(":/pictures/%1.svg").arg(picture);
}

double OpaqueShare(const QImage& image) {
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 255) ++opaque;
    }
  }
  return static_cast<double>(opaque) / (image.width() * image.height());
}

TEST(PicturesTest, EachPictureDrawsAtTheSizesItIsShownAt) {
  for (const PictureCase& picture : kPictureCases) {
    SCOPED_TRACE(ResourcePath(picture.picture).toStdString());
    QSvgRenderer renderer{ResourcePath(picture.picture)};
    ASSERT_TRUE(renderer.isValid());
    const QRectF viewBox = renderer.viewBoxF();
    ASSERT_FALSE(viewBox.isEmpty());
    for (const QSize& size : picture.shownAt) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      // The renderer stretches the viewBox over the place it is given.
      const double shownAspect = static_cast<double>(size.width()) / size.height();
      EXPECT_NEAR(viewBox.width() / viewBox.height(), shownAspect, kAspectTolerance);
      QImage image(size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      renderer.render(&painter);
      painter.end();
      EXPECT_GE(OpaqueShare(image), kLeastOpaqueShare);
    }
  }
}

TEST(PicturesTest, IllustrationHasTheSizeOfItsPlace) {
  // A bitmap control draws its picture at the picture's own size: 67 x 84 dialog units of the
  // pairing window's 8-point font.
  const auto illustration = FindPairingControl(kPlayerIllustration);
  ASSERT_TRUE(illustration.has_value());
  ASSERT_EQ(illustration->kind, ControlKind::kBitmap);
  QSvgRenderer renderer{ResourcePath(illustration->picture)};
  EXPECT_EQ(renderer.defaultSize(), QSize(100, 137));
}

}  // namespace
}  // namespace vo
