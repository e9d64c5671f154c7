#include "ui/win32/win32_config_window.h"

// The common controls' header needs the Windows header before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

#include "app/update_check.h"
#include "platform/shell.h"
#include "platform/win32/wide_text.h"
#include "ui/control_row.h"
#include "ui/win32/win32_dialog.h"
#include "ui/win32/win32_pairing_window.h"

namespace vo {

namespace {

// How often the loop looks at the stop conditions that come from the helper's threads.
constexpr UINT kLookIntervalMs = 200;
constexpr UINT_PTR kStopWatchTimer = 1;

}  // namespace

Win32ConfigWindow::Win32ConfigWindow(HINSTANCE module, HelperState& state,
                                     const Win32Services& services, std::function<void()> quit)
    : module_(module),
      state_(state),
      window_(std::make_unique<Win32Dialog>(module, kConfigDialog,
                                            ControlRowsOf(kConfigWindowControls), fonts_,
                                            gradients_.Function(), LongestConfigWindowTexts())),
      tray_(module),
      config_{state, *window_, *window_->PlayerList(), tray_, services.autostart, {}},
      pairing_(std::make_unique<Win32PairingWindow>(module, state, fonts_, gradients_.Function())) {
  Shell* shell = services.shell;
  if (shell) {
    updates_ = std::make_unique<UpdateCheck>(
        state, *shell, [this](std::function<void()> task) { updateResults_.Post(std::move(task)); },
        quit);
  }
  config_.actions.quit = std::move(quit);
  config_.actions.runPairingWindow = [this] { pairing_->Run(window_->Window()); };
  config_.actions.checkForUpdates = [this] {
    if (updates_) updates_->Start();
  };
  config_.actions.showLog = [shell, logFile = services.logFile] {
    if (shell) shell->OpenUrl(logFile);
  };

  Win32DialogEvents events;
  events.initialised = [this] {
    HWND window = window_->Window();
    // The emblem on the title bar, the taskbar button and the task switcher.
    for (WPARAM size : {ICON_SMALL, ICON_BIG}) {
      const int side = GetSystemMetrics(size == ICON_SMALL ? SM_CXSMICON : SM_CXICON);
      if (HANDLE icon = LoadImageW(module_, MAKEINTRESOURCEW(kEmblemPicture), IMAGE_ICON, side,
                                   side, LR_SHARED)) {
        SendMessageW(window, WM_SETICON, size, reinterpret_cast<LPARAM>(icon));
      }
    }
    tray_.SetWindow(window);
    updateResults_.SetWindow(window);
    SetTimer(window, kStopWatchTimer, kLookIntervalMs, nullptr);
    InitConfigWindow(config_);
    if (!UpdateSiteIsSet(state_.CurrentSettings())) AddUpdateTooltip();
  };
  events.command = [this](int command) { HandleConfigCommand(config_, command); };
  events.closeBox = [this] { CloseBoxPressed(config_); };
  events.selectionChanged = [this] { PlayerSelectionChanged(config_); };
  events.destroyed = [this] {
    ConfigWindowDestroyed(config_);
    updateResults_.SetWindow(nullptr);
    tray_.SetWindow(nullptr);
  };
  events.message = [this](UINT message, WPARAM wParam, LPARAM lParam) {
    return Message(message, wParam, lParam);
  };
  window_->SetEvents(std::move(events));
}

Win32ConfigWindow::~Win32ConfigWindow() = default;

bool Win32ConfigWindow::Create() {
  return window_->Create(nullptr);
}

HWND Win32ConfigWindow::Handle() const {
  return window_->Window();
}

void Win32ConfigWindow::Ended() {
  updates_.reset();
  pairing_->Close();
  ConfigWindowDestroyed(config_);
  if (HWND window = window_->Window()) DestroyWindow(window);
}

std::optional<INT_PTR> Win32ConfigWindow::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      // However the window is asked to show, a background start keeps it hidden.
      if (!state_.windowMayShow) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
      return FALSE;
    case WM_TIMER:
      // The phone server ended on an error: the helper quits rather than linger deaf.
      if (wParam == kStopWatchTimer && state_.serverFailed && config_.actions.quit) {
        config_.actions.quit();
      }
      return TRUE;
    case kKillMessage:
      KillRequested(config_);
      return TRUE;
    case kServerMessage:
      return TRUE;
    case kShowMessage:
      ShowConfigWindow(config_);
      return TRUE;
    case kTrayMessage:
      TrayClicked(config_, TrayClickOf(lParam));
      return TRUE;
    default:
      return std::nullopt;
  }
}

void Win32ConfigWindow::AddUpdateTooltip() {
  // A disabled button gets no mouse messages, so the tip belongs to the window, over the button.
  HWND window = window_->Window();
  HWND button = GetDlgItem(window, kCheckUpdatesButton);
  HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window,
                              nullptr, nullptr, nullptr);
  if (!tips || !button) return;
  std::wstring text = WideFromUtf8(kNoUpdateSiteTooltip).value_or(std::wstring());
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = window;
  tool.uId = kCheckUpdatesButton;
  GetWindowRect(button, &tool.rect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&tool.rect), 2);
  tool.lpszText = text.data();
  SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace vo
