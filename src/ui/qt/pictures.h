#pragma once
// The program's pictures (the tray icon, the emblem, the connection marks, the pairing
// illustration), drawn from the SVG files compiled into the program, by their numbers in the
// window tables.
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace vo {

// The picture drawn into `size` logical pixels for a screen of the given pixel ratio, its
// proportions kept and centred; a transparent pixmap for a number that names no picture.
QPixmap PicturePixmap(int picture, QSize size, qreal devicePixelRatio);

// The picture as an icon that draws itself sharp at every size (the tray's icon).
QIcon PictureIcon(int picture);

}  // namespace vo
