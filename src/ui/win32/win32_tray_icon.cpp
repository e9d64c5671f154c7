#include "ui/win32/win32_tray_icon.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "platform/win32/wide_text.h"
#include "ui/win32/win32_front_end.h"

namespace vo {

namespace {

NOTIFYICONDATAW IconRecord(HWND window) {
  NOTIFYICONDATAW record{};
  record.cbSize = sizeof record;
  record.hWnd = window;
  record.uID = kTrayIconId;
  return record;
}

}  // namespace

TrayClick TrayClickOf(LPARAM mouseMessage) {
  switch (static_cast<UINT>(mouseMessage)) {
    case WM_LBUTTONUP:
      return TrayClick::kLeftSingle;
    case WM_LBUTTONDBLCLK:
      return TrayClick::kLeftDouble;
    case WM_RBUTTONDOWN:
      return TrayClick::kRight;
    default:
      return TrayClick::kOther;
  }
}

Win32TrayIcon::~Win32TrayIcon() {
  Remove();
  if (icon_) DestroyIcon(icon_);
}

void Win32TrayIcon::SetWindow(HWND window) {
  if (!window) Remove();
  window_ = window;
}

void Win32TrayIcon::Add() {
  if (!window_) return;
  if (!icon_) {
    icon_ = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(kTrayPicture), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON),
                                          GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  }
  NOTIFYICONDATAW record = IconRecord(window_);
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.uCallbackMessage = kTrayMessage;
  record.hIcon = icon_;
  const std::wstring tip = WideFromUtf8(kTrayToolTip).value_or(std::wstring());
  const std::size_t room = std::size(record.szTip) - 1;
  std::copy_n(tip.begin(), std::min(tip.size(), room), record.szTip);
  // An icon that is there already is changed, not added twice; the shell's answer to the add is
  // not looked at: without a notification area there is nothing to do about it.
  if (!Shell_NotifyIconW(NIM_MODIFY, &record)) Shell_NotifyIconW(NIM_ADD, &record);
  shown_ = true;
}

void Win32TrayIcon::Remove() {
  if (!window_) return;
  NOTIFYICONDATAW record = IconRecord(window_);
  Shell_NotifyIconW(NIM_DELETE, &record);
  shown_ = false;
}

void Win32TrayIcon::ShowMenu() {
  if (!window_) return;
  HMENU menu = LoadMenuW(module_, MAKEINTRESOURCEW(kTrayMenuResource));
  if (!menu) return;
  if (HMENU popup = GetSubMenu(menu, 0)) {
    POINT pointer{};
    GetCursorPos(&pointer);
    // Without the window in front, the menu would stay open after a click elsewhere; the empty
    // message afterwards lets the shell see the menu end.
    SetForegroundWindow(window_);
    TrackPopupMenuEx(popup, TPM_BOTTOMALIGN | TPM_LEFTALIGN | TPM_RIGHTBUTTON, pointer.x, pointer.y,
                     window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
  }
  DestroyMenu(menu);
}

}  // namespace vo
