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
#include "platform/shell.h"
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

// Hooks on the front end's thread: the windows it showed (a window shown even for a moment is
// in the list), and the markers its message loops have taken.
class ThreadWatch {
 public:
  static void Watch() {
    const DWORD thread = GetCurrentThreadId();
    hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, &ThreadWatch::Seen, nullptr, thread);
    loopHook_ = SetWindowsHookExW(WH_GETMESSAGE, &ThreadWatch::Taken, nullptr, thread);
  }
  static void Unwatch() {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (loopHook_) UnhookWindowsHookEx(loopHook_);
    hook_ = loopHook_ = nullptr;
  }
  // Posts a marker to `window` and waits until a message loop of its thread takes it: everything
  // posted to the thread before (the front end's own deferred changes too) has been handled, and
  // the window's set-up is over.
  static bool RoundTrip(HWND window) {
    const LPARAM marker = ++lastMarker_;
    if (!PostMessageW(window, WM_NULL, kMarker, marker)) return false;
    return WaitUntil([marker] { return takenMarker_ >= marker; });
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

  static LRESULT CALLBACK Taken(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_NULL &&
        message->wParam == kMarker) {
      takenMarker_ = message->lParam;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static constexpr WPARAM kMarker = 0x564F;
  static inline HHOOK hook_ = nullptr;
  static inline HHOOK loopHook_ = nullptr;
  static inline std::atomic<LPARAM> lastMarker_{0};
  static inline std::atomic<LPARAM> takenMarker_{0};
  static inline std::mutex mutex_;  // guards shown_
  static inline std::vector<HWND> shown_;
};

// The message box that `thread` shows with `caption`, owned by `owner`; null while there is none.
inline HWND MessageBoxOf(DWORD thread, HWND owner, const wchar_t* caption) {
  HWND box = ThreadWindowTitled(thread, caption);
  if (!box || GetWindow(box, GW_OWNER) != owner || !IsWindowVisible(box)) return nullptr;
  wchar_t className[16] = {};
  GetClassNameW(box, className, 16);
  return std::wstring_view(className) == L"#32770" ? box : nullptr;
}

inline std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return text;
}

// A button clicked as the user would, waiting until its window has taken the click; a click
// that opens a modal window (a message, the pairing window) is posted instead, so that the test
// can answer it.
inline void Click(HWND button) {
  SendMessageW(button, BM_CLICK, 0, 0);
}
inline void ClickLater(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
}

// One run of the front end, on its own thread, over fakes.
class FrontEndSession {
 public:
  // `setUp` prepares the fakes before the window reads them.
  explicit FrontEndSession(
      bool interactive, const std::function<void(FakeServices&, FakeAutostartEntry&)>& setUp = {})
      : state_(services_.MakePlatform()) {
    if (setUp) setUp(services_, autostart_);
    state_.windowMayShow = interactive;
    thread_ = std::thread([this] {
      threadId_ = GetCurrentThreadId();
      ThreadWatch::Watch();
      result_ = RunWin32FrontEnd(GetModuleHandleW(nullptr), state_,
                                 Win32Services{&autostart_, &shell_, "C:\\helper.log"});
      ThreadWatch::Unwatch();
      ended_ = true;
    });
    WaitUntil([this] {
      return threadId_ != 0 && (window_ = ThreadWindowTitled(threadId_, kConfigTitle)) != nullptr;
    });
    Sync();
    if (interactive) WaitUntil([this] { return IsWindowVisible(window_) != FALSE; });
  }
  ~FrontEndSession() {
    if (!ended_ && window_) SendMessageW(window_, kKillMessage, 0, 0);
    thread_.join();
  }
  FrontEndSession(const FrontEndSession&) = delete;
  FrontEndSession& operator=(const FrontEndSession&) = delete;

  HelperState& State() { return state_; }
  HWND Window() const { return window_; }
  DWORD Thread() const { return threadId_; }
  HWND Control(int id) const { return GetDlgItem(window_, id); }
  bool Shows(int id) const { return IsWindowVisible(Control(id)) != FALSE; }
  bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
  bool Checked(int id) const { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
  // The fakes, read after a round trip through the window's message loop: everything the window
  // was asked to do before is done.
  FakeServices& Services() {
    Sync();
    return services_;
  }
  FakeAutostartEntry& Autostart() {
    Sync();
    return autostart_;
  }
  void Sync() const {
    if (!ended_) ThreadWatch::RoundTrip(window_);
  }
  // The addresses the window asked the shell to open, read after the loop has ended or a
  // round trip.
  const std::vector<std::string>& OpenedUrls() {
    Sync();
    return shell_.opened;
  }
  // Waits for the message box of the window with `caption` and presses its button `answer`.
  bool Answer(const wchar_t* caption, int answer) const {
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = MessageBoxOf(threadId_, window_, caption)) != nullptr; })) {
      return false;
    }
    text_ = TextOf(GetDlgItem(box, 0xFFFF));
    PostMessageW(GetDlgItem(box, answer), BM_CLICK, 0, 0);
    return WaitUntil([&] { return !IsWindow(box); });
  }
  // The text of the last message box answered.
  const std::wstring& AnsweredText() const { return text_; }
  // The loop has ended (its thread returned from the front end).
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

 private:
  class RecordingShell : public Shell {
   public:
    bool OpenUrl(const std::string& url) override {
      opened.push_back(url);
      return true;
    }
    std::vector<std::string> opened;
  };

  FakeServices services_;
  FakeAutostartEntry autostart_;
  RecordingShell shell_;
  HelperState state_;
  HWND window_ = nullptr;
  mutable std::wstring text_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> ended_{false};
  std::atomic<int> result_{-1};
  std::thread thread_;
};

}  // namespace vo::test
