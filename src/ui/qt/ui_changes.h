#pragma once
// The change queue of a Qt window: its user-interface thread is the thread of `context`, where
// the queue's application is invoked as a queued call.
#include <QObject>

#include "ui/change_queue.h"

namespace vo {

class UiChanges : public ChangeQueue {
 public:
  // Posted applications run in `context`'s thread and are dropped once it is gone.
  explicit UiChanges(QObject* context) : context_(context) {}

 protected:
  bool OnUiThread() const override;
  bool AskForApplication() override;

 private:
  QObject* const context_;
};

}  // namespace vo
