#include "ui/change_queue.h"

namespace vo {

void ChangeQueue::Deliver() {
  if (OnUiThread()) {
    ApplyAll();
    return;
  }
  {
    auto lock = Lock();
    if (posted_ || queue_.empty()) return;
    posted_ = true;
  }
  // Asked without the lock: the toolkit's own queue has a lock of its own.
  if (!AskForApplication()) {
    auto lock = Lock();
    posted_ = false;
  }
}

void ChangeQueue::Post(Change change) {
  {
    auto lock = Lock();
    Queue(std::move(change));
  }
  Deliver();
}

void ChangeQueue::PostRedraw(Change redraw) {
  {
    auto lock = Lock();
    if (redrawQueued_) return;
    redrawQueued_ = true;
    Queue([this, redraw = std::move(redraw)] {
      {
        auto lock = Lock();
        redrawQueued_ = false;
      }
      redraw();
    });
  }
  Deliver();
}

void ChangeQueue::ApplyAll() {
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
    // Applied without the lock: a control's signal may record a change of its own.
    for (Change& change : batch) change();
  }
  applying_ = false;
}

}  // namespace vo
