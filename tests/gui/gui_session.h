#pragma once
// What the widget tests share: waiting for the window to change while its events are processed,
// and finding a control by its id.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <chrono>
#include <string>

namespace vo::gui {

// Processes events until ready() holds; false once the timeout has passed without it.
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!ready()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Processes events for the whole time; false as soon as held() does not hold.
template <typename Held>
bool KeepsFor(Held held, std::chrono::milliseconds time) {
  QDeadlineTimer deadline(time);
  while (!deadline.hasExpired()) {
    if (!held()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return held();
}

// The control of that id in the window; null when it has none.
template <typename Widget = QWidget>
Widget* ControlOf(QWidget& window, int id) {
  return window.findChild<Widget*>(QString::number(id));
}

}  // namespace vo::gui
