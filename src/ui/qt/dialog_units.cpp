#include "ui/qt/dialog_units.h"

#include <QFontMetricsF>
#include <cmath>

namespace vo {

namespace {

// The average character width is that of the 52 Latin letters, as the templates' system measures
// it; a font's own average width field is often far off for proportional fonts.
constexpr char kAverageWidthSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kSampleLetters = 52;

// Rounds a * b / c to the nearest whole number, halves away from zero.
int ScaleRounded(int a, int b, int c) {
  return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetricsF metrics(font);
  const double width = metrics.horizontalAdvance(QString::fromLatin1(kAverageWidthSample));
  return {static_cast<int>(std::lround(width / kSampleLetters)),
          static_cast<int>(std::ceil(metrics.height()))};
}

DialogBaseUnits WidenedToFit(const DialogBaseUnits& units, int dialogUnits, int neededPixels) {
  DialogBaseUnits widened = units;
  if (dialogUnits <= 0) return widened;
  while (DialogUnitsAcross(widened, dialogUnits) < neededPixels) ++widened.across;
  return widened;
}

int DialogUnitsAcross(const DialogBaseUnits& units, int dialogUnits) {
  return ScaleRounded(dialogUnits, units.across, 4);
}

int DialogUnitsDown(const DialogBaseUnits& units, int dialogUnits) {
  return ScaleRounded(dialogUnits, units.down, 8);
}

QRect ToPixels(const DialogBaseUnits& units, const DialogRect& rect) {
  return QRect(DialogUnitsAcross(units, rect.x), DialogUnitsDown(units, rect.y),
               DialogUnitsAcross(units, rect.width), DialogUnitsDown(units, rect.height));
}

}  // namespace vo
