#include "ui/qt/pictures.h"

#include <QFile>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

namespace vo {

namespace {

QString PicturePath(int picture) {
  return QStringLiteral(":/pictures/%1.svg").arg(picture);
}

}  // namespace

QPixmap PicturePixmap(int picture, QSize size, qreal devicePixelRatio) {
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(PicturePath(picture));
  if (!renderer.isValid()) return pixmap;
  QSizeF drawn = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
  QRectF target(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2),
                drawn);
  QPainter painter(&pixmap);
  renderer.render(&painter, target);
  return pixmap;
}

QIcon PictureIcon(int picture) {
  return QIcon(PicturePath(picture));
}

}  // namespace vo
