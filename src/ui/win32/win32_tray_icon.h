#pragma once
// The notification-area icon of the configuration window: identified to the shell by the window
// and the icon id 100, its mouse messages arriving at the window as kTrayMessage, its menu (menu
// resource 135) shown at the pointer, the chosen item arriving at the window as a command.
// User-interface thread only.
#include <windows.h>

#include "app/tray_icon.h"

namespace vo {

inline constexpr UINT kTrayIconId = 100;
inline constexpr int kTrayMenuResource = 135;

// What the window logic cares about in the mouse message the shell sends.
TrayClick TrayClickOf(LPARAM mouseMessage);

class Win32TrayIcon : public TrayIcon {
 public:
  explicit Win32TrayIcon(HINSTANCE module) : module_(module) {}
  ~Win32TrayIcon() override;
  Win32TrayIcon(const Win32TrayIcon&) = delete;
  Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

  // The window that owns the icon, once it exists; null when it goes (the icon with it).
  void SetWindow(HWND window);

  bool Shown() const override { return shown_; }
  void Add() override;
  void Remove() override;
  void ShowMenu() override;

 private:
  const HINSTANCE module_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  bool shown_ = false;
};

}  // namespace vo
