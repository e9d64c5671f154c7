#pragma once
// Changes to a window's controls made on any thread, carried to the user-interface thread and
// applied there in the order they were made. The owner keeps a record of what it changed (so that
// the window logic reads back at once what it set) under the same lock as the queue, so the record
// and the controls agree once the queue is empty. Each toolkit says how to know its
// user-interface thread and how to ask that thread to apply the queue.
#include <deque>
#include <functional>
#include <mutex>

namespace vo {

class ChangeQueue {
 public:
  using Change = std::function<void()>;

  virtual ~ChangeQueue() = default;

  std::unique_lock<std::mutex> Lock() const { return std::unique_lock(mutex_); }
  // With Lock() held: queues a change, applied by the next Deliver.
  void Queue(Change change) { queue_.push_back(std::move(change)); }
  // Without the lock: on the user-interface thread applies every queued change now; on another
  // thread asks for their application once.
  void Deliver();
  // Without the lock: queues a change that touches no record of the owner's, and delivers it.
  void Post(Change change);
  // Without the lock: queues `redraw` and delivers it, unless a redraw queued before is still
  // waiting: that one stands for any asked meanwhile.
  void PostRedraw(Change redraw);
  // On the user-interface thread: applies every queued change, including any queued meanwhile.
  void ApplyAll();
  // On the user-interface thread: a queued change is being applied (a control's signal fired by
  // it); the record already holds its effect.
  bool Applying() const { return applying_; }

 protected:
  virtual bool OnUiThread() const = 0;
  // Without the lock: asks the user-interface thread to run ApplyAll later, without waiting for
  // it; false when it cannot be asked (the window has gone).
  virtual bool AskForApplication() = 0;
  // With Lock() held: forgets the queued changes.
  void DropQueued() { queue_.clear(); }

 private:
  mutable std::mutex
      mutex_;  // guards queue_, posted_, redrawQueued_, the subclass's and the owner's record
  std::deque<Change> queue_;
  bool posted_ = false;
  bool redrawQueued_ = false;
  bool applying_ = false;  // user-interface thread only: a change's signal queued another
};

}  // namespace vo
