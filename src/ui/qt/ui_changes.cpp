#include "ui/qt/ui_changes.h"

#include <QMetaObject>
#include <QThread>

namespace vo {

bool UiChanges::OnUiThread() const {
  return QThread::currentThread() == context_->thread();
}

bool UiChanges::AskForApplication() {
  QMetaObject::invokeMethod(
      context_, [this] { ApplyAll(); }, Qt::QueuedConnection);
  return true;
}

}  // namespace vo
