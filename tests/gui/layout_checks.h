#pragma once
// Whether a window shows every text whole: what the widget tests of each window check in each of
// its layouts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWidget>
#include <string>

namespace vo::gui {

// What cuts a text: a label narrower than its longest word or lower than its wrapped lines, a
// button or check box narrower than its caption, a text box that needs scrolling.
inline std::string CutText(QWidget& control) {
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    if (label->minimumSizeHint().width() > label->width() ||
        label->heightForWidth(label->width()) > label->height()) {
      return label->text().toStdString();
    }
  } else if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
    if (button->sizeHint().width() > button->width()) return button->text().toStdString();
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(&control)) {
    if (box->verticalScrollBar()->maximum() > 0) return box->toPlainText().toStdString();
  }
  return {};
}

// Every control shown shows its whole text, inside the window, over no other.
inline void ExpectLaidOutCleanly(QWidget& window) {
  const QList<QWidget*> controls = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* control : controls) {
    if (!control->isVisible()) continue;
    const std::string id = control->objectName().toStdString();
    EXPECT_EQ(CutText(*control), "") << "control " << id << " cuts its text";
    EXPECT_TRUE(window.rect().contains(control->geometry())) << "control " << id;
    for (QWidget* other : controls) {
      if (other == control || !other->isVisible()) continue;
      EXPECT_FALSE(control->geometry().intersects(other->geometry()))
          << "controls " << id << " and " << other->objectName().toStdString() << " overlap";
    }
  }
}

}  // namespace vo::gui
