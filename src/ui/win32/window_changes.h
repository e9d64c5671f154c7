#pragma once
// The change queue of a Win32 window: its user-interface thread is the thread that made the
// queue, and another thread's changes travel there as one posted message to the window
// (kApplyChangesMessage, lParam: this queue), whose procedure hands it to ApplyAll. The message
// is never sent, so the asking thread never waits for the window's.
#include <windows.h>

#include "ui/change_queue.h"

namespace vo {

// Private to the helper's windows: above the numbers that other starts and the shell send.
inline constexpr UINT kApplyChangesMessage = WM_APP + 1;

class WindowChanges : public ChangeQueue {
 public:
  // Made on the window's thread, before the window exists.
  WindowChanges() : thread_(GetCurrentThreadId()) {}
  // The window that the posted message goes to; set on the window's thread once it exists, and
  // cleared when it goes (queued and later changes are then dropped).
  void SetWindow(HWND window);

 protected:
  bool OnUiThread() const override { return GetCurrentThreadId() == thread_; }
  bool AskForApplication() override;

 private:
  const DWORD thread_;
  HWND window_ = nullptr;  // guarded by Lock()
};

}  // namespace vo
