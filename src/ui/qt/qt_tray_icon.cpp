#include "ui/qt/qt_tray_icon.h"

#include <QCursor>

#include "ui/qt/pictures.h"

namespace vo {

namespace {

TrayClick ClickOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return TrayClick::kLeftSingle;
    case QSystemTrayIcon::DoubleClick:
      return TrayClick::kLeftDouble;
    case QSystemTrayIcon::Context:
      return TrayClick::kRight;
    default:
      return TrayClick::kOther;
  }
}

}  // namespace

QtTrayIcon::QtTrayIcon(std::function<void(TrayClick)> clicked,
                       std::function<void(int command)> command) {
  icon_.setIcon(PictureIcon(kTrayPicture));
  icon_.setToolTip(QString::fromUtf8(kTrayToolTip));
  for (const TrayMenuItem& item : kTrayMenu) {
    if (item.command == kMenuSeparator) {
      menu_.addSeparator();
      continue;
    }
    QAction* action = menu_.addAction(QString::fromUtf8(item.text));
    action->setObjectName(QString::number(item.command));
    QObject::connect(action, &QAction::triggered, &menu_,
                     [command, id = item.command] { command(id); });
  }
  // The menu is the logic's to show (on a right click), not Qt's.
  QObject::connect(&icon_, &QSystemTrayIcon::activated, &menu_,
                   [clicked = std::move(clicked)](QSystemTrayIcon::ActivationReason reason) {
                     clicked(ClickOf(reason));
                   });
}

void QtTrayIcon::ShowMenu() {
  const QPoint pointer = QCursor::pos();
  menu_.popup(pointer - QPoint(0, menu_.sizeHint().height()));
}

}  // namespace vo
