#include "ui/win32/win32_front_end.h"

// The common controls' header needs the Windows header before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <memory>

#include "ui/win32/win32_config_window.h"

namespace vo {

namespace {

// The windows of the last run. Workers of the helper may hold one of them for an instant after
// the loop ends (they reach it through HelperState, cleared on the way out), so they are kept
// until the next run or the end of the process; by then their windows have gone and nothing of
// theirs touches the HelperState.
std::unique_ptr<Win32ConfigWindow>& RetiredWindows() {
  static std::unique_ptr<Win32ConfigWindow> retired;
  return retired;
}

}  // namespace

int RunWin32FrontEnd(void* instance, HelperState& state, const Win32Services& services) {
  RetiredWindows().reset();
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  bool ended = false;
  // Once the loop has ended a quit asks for nothing: a second quit message would end the
  // caller's next message box at once.
  auto window = std::make_unique<Win32ConfigWindow>(static_cast<HINSTANCE>(instance), state,
                                                    services, [&ended] {
                                                      if (!ended) PostQuitMessage(0);
                                                    });
  if (!window->Create()) return 1;
  if (state.windowMayShow) {
    ShowWindow(window->Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(window->Handle());
  }
  MSG message;
  int result = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      result = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) {
      result = 1;
      break;
    }
    HWND active = GetActiveWindow();
    // Tab, Enter and Escape work in whichever of the windows has the focus.
    if (active && IsDialogMessageW(active, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ended = true;
  window->Ended();
  RetiredWindows() = std::move(window);
  return result;
}

}  // namespace vo
