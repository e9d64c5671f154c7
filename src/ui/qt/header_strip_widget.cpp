#include "ui/qt/header_strip_widget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "pairing/header_strip.h"

namespace vo {

namespace {

Rgb ToRgb(const QColor& colour) {
  return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
          static_cast<std::uint8_t>(colour.blue())};
}

QColor ToQColor(Rgb colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

QRect ToQRect(const PixelRect& rect) {
  return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

void FillGradient(QPainter& painter, const VerticalGradient& gradient) {
  QRect rect = ToQRect(gradient.rect);
  QLinearGradient fill(rect.topLeft(), QPoint(rect.left(), gradient.rect.bottom));
  fill.setColorAt(0, ToQColor(gradient.top));
  fill.setColorAt(1, ToQColor(gradient.bottom));
  painter.fillRect(rect, fill);
}

}  // namespace

HeaderStripWidget::HeaderStripWidget(QWidget* parent, std::function<int()> page,
                                     std::function<void(int, int, int, int)> clicked)
    : QWidget(parent), page_(std::move(page)), clicked_(std::move(clicked)) {}

void HeaderStripWidget::paintEvent(QPaintEvent*) {
  // The palette's active highlight stands in for the desktop's caption colour.
  const QPalette& colours = palette();
  HeaderStripPicture picture =
      PaintHeaderStrip(ToRgb(colours.color(QPalette::Active, QPalette::Highlight)),
                       ToRgb(colours.color(QPalette::Active, QPalette::Window)),
                       PixelRect{0, 0, width(), height()}, page_ ? page_() : 0, true);

  QPainter painter(this);
  painter.fillRect(ToQRect(picture.lowerHalf), ToQColor(picture.lowerColour));
  if (picture.upperHalf) FillGradient(painter, *picture.upperHalf);
  if (picture.highlight) FillGradient(painter, *picture.highlight);
  QFont titleFont = font();
  titleFont.setBold(picture.font == FontRole::kBold);
  painter.setFont(titleFont);
  painter.setPen(ToQColor(picture.textColour));
  for (const HeaderTitle& title : picture.titles) {
    painter.drawText(ToQRect(title.rect), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromUtf8(title.text));
  }
}

void HeaderStripWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && clicked_) {
    const QPoint at = event->position().toPoint();
    clicked_(at.x(), at.y(), width(), height());
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace vo
