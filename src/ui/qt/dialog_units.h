#pragma once
// Dialog units to pixels with the base units of the font in use, as the window templates' own
// system does: across, a quarter of the font's average character width; down, an eighth of its
// height. A window laid out in dialog units keeps its proportions at every font size and scale.
#include <QFont>
#include <QRect>
#include <QSize>

#include "app/config_window_controls.h"

namespace vo {

struct DialogBaseUnits {
  int across;  // the font's average character width in pixels
  int down;    // the font's character height in pixels
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// The horizontal unit raised, where needed, so that a control whose text needs `neededPixels`
// gets it from `dialogUnits` across: the font in use may be wider for its average letter than the
// one the window was laid out for, and a wider window keeps its proportions where cut texts would
// not.
DialogBaseUnits WidenedToFit(const DialogBaseUnits& units, int dialogUnits, int neededPixels);

int DialogUnitsAcross(const DialogBaseUnits& units, int dialogUnits);
int DialogUnitsDown(const DialogBaseUnits& units, int dialogUnits);
QRect ToPixels(const DialogBaseUnits& units, const DialogRect& rect);

}  // namespace vo
