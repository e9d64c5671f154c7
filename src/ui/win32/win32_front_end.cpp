#include "ui/win32/win32_front_end.h"

// The common controls' header needs the Windows header before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "ui/win32/dialog_template.h"

namespace vo {

namespace {

constexpr int kConfigDialog = 102;
// How often the loop looks at the stop conditions that come from the helper's threads.
constexpr UINT kLookIntervalMs = 200;
constexpr UINT_PTR kStopWatchTimer = 1;

class FrontEnd {
 public:
  FrontEnd(HINSTANCE instance, HelperState& state, const Win32Services& services)
      : instance_(instance), state_(state), services_(services) {}

  int Run() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    std::vector<std::byte> dialogTemplate = LoadDialogTemplate(instance_, kConfigDialog);
    if (!ClearVisibleStyle(dialogTemplate)) return 1;
    window_ = CreateDialogIndirectParamW(
        instance_, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), nullptr,
        &FrontEnd::Procedure, reinterpret_cast<LPARAM>(this));
    if (!window_) return 1;
    SetTimer(window_, kStopWatchTimer, kLookIntervalMs, nullptr);
    if (state_.windowMayShow) ShowInFront();
    MSG message;
    int result = 0;
    while (true) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        result = static_cast<int>(message.wParam);
        break;
      }
      if (got == -1) break;
      if (IsDialogMessageW(window_, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    ended_ = true;
    if (window_) DestroyWindow(window_);
    return result;
  }

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      reinterpret_cast<FrontEnd*>(lParam)->window_ = window;
    }
    auto* self = reinterpret_cast<FrontEnd*>(GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->Handle(message, wParam, lParam) : FALSE;
  }

  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_INITDIALOG:
        return FALSE;  // the focus is set by whoever shows the window
      case WM_WINDOWPOSCHANGING:
        // However the window is asked to show, a background start keeps it hidden.
        if (!state_.windowMayShow) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
        return FALSE;
      case WM_TIMER:
        if (wParam == kStopWatchTimer && state_.serverFailed) Quit();
        return TRUE;
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) Hide();
        return TRUE;
      case WM_CLOSE:
        Hide();
        return TRUE;
      case WM_DESTROY:
        window_ = nullptr;
        // A window destroyed after the loop ended asks for no second quit: it would end the
        // caller's next message box at once.
        if (!ended_) Quit();
        return TRUE;
      case kKillMessage:
        state_.log.Write("WM_KILL");
        Quit();
        return TRUE;
      case kServerMessage:
        return TRUE;
      case kShowMessage:
        ShowInFront();
        return TRUE;
      case kTrayMessage:
        return TRUE;
      default:
        return FALSE;
    }
  }

  void ShowInFront() {
    state_.windowMayShow = true;
    ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
  }

  void Hide() {
    state_.windowMayShow = false;
    ShowWindow(window_, SW_HIDE);
  }

  void Quit() { PostQuitMessage(0); }

  HINSTANCE instance_;
  HelperState& state_;
  [[maybe_unused]] const Win32Services& services_;
  HWND window_ = nullptr;
  bool ended_ = false;
};

}  // namespace

int RunWin32FrontEnd(void* instance, HelperState& state, const Win32Services& services) {
  FrontEnd frontEnd(static_cast<HINSTANCE>(instance), state, services);
  return frontEnd.Run();
}

}  // namespace vo
