#pragma once
// What the widget tests share: waiting for the window to change while its events are processed,
// finding a control by its id, answering the messages a window asks, and naming the cases of a
// table of cases.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <concepts>
#include <optional>
#include <ostream>
#include <string>

namespace vo::gui {

// A case of a table names itself, in the test's name and in a failure's message.
template <typename Case>
concept NamedCase = requires(const Case& c) {
  { c.name } -> std::convertible_to<const char*>;
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

struct CaseName {
  template <NamedCase Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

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

// Whether the control shows in its window; a hidden window's controls keep what they would show.
inline bool Shown(QWidget& window, int id) {
  QWidget* control = ControlOf(window, id);
  return control && control->isVisibleTo(&window);
}

inline void Press(QWidget& window, int button) {
  QTest::mouseClick(ControlOf(window, button), Qt::LeftButton);
}

// A message box as the user saw it.
struct ShownMessage {
  std::string caption;
  std::string text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::Icon icon;
};

// Answers the next message box that shows modally by clicking one of its buttons, as the user
// would; it looks for the box whenever events are processed, also inside the box's own loop.
class MessageAnswerer {
 public:
  explicit MessageAnswerer(QMessageBox::StandardButton button) : button_(button) {
    QObject::connect(&look_, &QTimer::timeout, [this] { AnswerShownBox(); });
    look_.start(kLookInterval);
  }

  // The box answered, once it has been.
  const std::optional<ShownMessage>& Answered() const { return shown_; }
  bool WaitForAnswer(std::chrono::milliseconds timeout) {
    return WaitUntil([this] { return shown_.has_value(); }, timeout);
  }

 private:
  static constexpr std::chrono::milliseconds kLookInterval{10};

  void AnswerShownBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    look_.stop();
    shown_ = ShownMessage{box->windowTitle().toStdString(), box->text().toStdString(),
                          box->standardButtons(), box->icon()};
    // A box without the button is closed as Escape closes it; the test sees which it offered.
    if (QAbstractButton* button = box->button(button_)) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      box->reject();
    }
  }

  const QMessageBox::StandardButton button_;
  QTimer look_;
  std::optional<ShownMessage> shown_;
};

}  // namespace vo::gui
