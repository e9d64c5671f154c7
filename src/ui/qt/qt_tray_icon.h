#pragma once
// The notification-area icon on Qt: one QSystemTrayIcon with the helper's picture, tooltip and
// menu. What the user does with it goes back to the window logic; the icon decides nothing.
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>

#include "app/tray_icon.h"

namespace vo {

class QtTrayIcon : public TrayIcon {
 public:
  // `clicked`: what the user did with the icon; `command`: the menu item chosen.
  QtTrayIcon(std::function<void(TrayClick)> clicked, std::function<void(int command)> command);

  bool Shown() const override { return icon_.isVisible(); }
  void Add() override { icon_.show(); }
  void Remove() override { icon_.hide(); }
  // With the menu's bottom edge at the pointer.
  void ShowMenu() override;

  QSystemTrayIcon& Icon() { return icon_; }
  QMenu& Menu() { return menu_; }

 private:
  QSystemTrayIcon icon_;
  QMenu menu_;
};

}  // namespace vo
