#include "ui/qt/ui_changes.h"

#include <QMetaObject>
#include <QThread>

namespace vo {

void UiChanges::Deliver() {
  if (QThread::currentThread() == context_->thread()) {
    ApplyAll();
    return;
  }
  {
    auto lock = Lock();
    if (posted_) return;
    posted_ = true;
  }
  QMetaObject::invokeMethod(
      context_, [this] { ApplyAll(); }, Qt::QueuedConnection);
}

void UiChanges::Post(Change change) {
  {
    auto lock = Lock();
    Queue(std::move(change));
  }
  Deliver();
}

void UiChanges::ApplyAll() {
  // A change whose signal queues another is applied by this loop, after the ones before it.
  if (applying_) return;
  applying_ = true;
  for (;;) {
    std::deque<Change> batch;
    {
      auto lock = Lock();
      batch.swap(queue_);
      if (batch.empty()) posted_ = false;
    }
    if (batch.empty()) break;
    // Applied without the lock: a widget's signal may record a change of its own.
    for (Change& change : batch) change();
  }
  applying_ = false;
}

}  // namespace vo
