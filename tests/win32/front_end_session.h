#pragma once
// Drives the Win32 front end as a user and other starts of the program would: the front end runs
// its loop on a thread of its own, over a HelperState with fakes, and the test finds its windows
// by title and controls by id, clicks, reads texts and sends the messages that other starts send.
// Every wait polls a condition with a bound; nothing sleeps for a fixed time to let things happen.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/helper_state.h"
#include "ui/win32/win32_front_end.h"
#include "unit/fakes.h"

namespace vo::test {

inline constexpr wchar_t kConfigTitle[] = L"Vuvarer Ovozed Configuration";
// Generous: a loaded machine under Wine can take seconds to create a window.
inline constexpr std::chrono::seconds kWaitBound{20};

// The top-level window of `thread` with exactly `title`; null when it has none. Test programs run
// side by side, each with windows of the same titles: a window is looked for in its own thread.
inline HWND ThreadWindowTitled(DWORD thread, const wchar_t* title) {
  struct Search {
    const wchar_t* title;
    HWND found;
  } search{title, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (std::wstring_view(text) != search->title) return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Polls `condition` until it holds or the bound passes; the condition's last value.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kWaitBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(5);
  }
  return true;
}

// The windows that the front end's thread showed, seen by a hook on that thread: a window shown
// even for a moment is in the list.
class ShownWindows {
 public:
  static void Watch() {
    hook_ =
        SetWindowsHookExW(WH_CALLWNDPROCRET, &ShownWindows::Seen, nullptr, GetCurrentThreadId());
  }
  static void Unwatch() {
    if (hook_) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
  }
  static bool WasShown(HWND window) {
    std::lock_guard lock(mutex_);
    for (HWND shown : shown_) {
      if (shown == window) return true;
    }
    return false;
  }
  static void Forget() {
    std::lock_guard lock(mutex_);
    shown_.clear();
  }

 private:
  static LRESULT CALLBACK Seen(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION) {
      const bool shown =
          (call->message == WM_SHOWWINDOW && call->wParam) ||
          (call->message == WM_WINDOWPOSCHANGED &&
           (reinterpret_cast<const WINDOWPOS*>(call->lParam)->flags & SWP_SHOWWINDOW));
      if (shown) {
        std::lock_guard lock(mutex_);
        shown_.push_back(call->hwnd);
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline HHOOK hook_ = nullptr;
  static inline std::mutex mutex_;  // guards shown_
  static inline std::vector<HWND> shown_;
};

// One run of the front end, on its own thread, over fakes.
class FrontEndSession {
 public:
  explicit FrontEndSession(bool interactive) : state_(services_.MakePlatform()) {
    state_.windowMayShow = interactive;
    thread_ = std::thread([this] {
      threadId_ = GetCurrentThreadId();
      ShownWindows::Watch();
      result_ = RunWin32FrontEnd(GetModuleHandleW(nullptr), state_,
                                 Win32Services{&autostart_, nullptr, {}});
      ShownWindows::Unwatch();
      ended_ = true;
    });
    WaitUntil([this] {
      return threadId_ != 0 && (window_ = ThreadWindowTitled(threadId_, kConfigTitle)) != nullptr;
    });
  }
  ~FrontEndSession() {
    if (!ended_ && window_) SendMessageW(window_, kKillMessage, 0, 0);
    thread_.join();
  }
  FrontEndSession(const FrontEndSession&) = delete;
  FrontEndSession& operator=(const FrontEndSession&) = delete;

  HelperState& State() { return state_; }
  HWND Window() const { return window_; }
  HWND Control(int id) const { return GetDlgItem(window_, id); }
  // The loop has ended (its thread returned from the front end).
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

 private:
  FakeServices services_;
  FakeAutostartEntry autostart_;
  HelperState state_;
  HWND window_ = nullptr;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> ended_{false};
  std::atomic<int> result_{-1};
  std::thread thread_;
};

}  // namespace vo::test
