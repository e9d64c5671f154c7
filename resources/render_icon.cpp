// Renders the emblem as a square PNG for the fixed sizes of the desktop's icon theme, which
// some menus and panels take before the scalable picture.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

namespace {

// Larger than any size an icon theme asks for; a size past it is a mistake in the build.
constexpr int kLargestIconSize = 1024;

}  // namespace

int main(int argc, char** argv) {
  // Icons carry no text: drawing them needs no fonts, so no application object and no display.
  if (argc != 4) {
    std::fprintf(stderr, "usage: vo_render_icon PICTURE.svg SIZE OUTPUT.png\n");
    return 2;
  }
  QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
  bool isNumber = false;
  const int size = QString::fromLocal8Bit(argv[2]).toInt(&isNumber);
  if (!renderer.isValid() || !isNumber || size <= 0 || size > kLargestIconSize) {
    std::fprintf(stderr, "vo_render_icon: cannot render %s at %s pixels\n", argv[1], argv[2]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "vo_render_icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
