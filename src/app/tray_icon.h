#pragma once
// The notification-area icon: what it carries, its menu, and the two operations the window logic
// uses to put it there and take it away. The front end draws it through TrayIcon; the rule that
// there is never more than one icon lives here.
#include <array>

#include "app/helper_state.h"

namespace vo {

inline constexpr char kTrayToolTip[] = "Vuvarer Ovozed";
inline constexpr int kTrayPicture = 107;

// Commands of the icon's menu; they reach the configuration window as its own commands.
inline constexpr int kTrayOptionsCommand = 32773;
inline constexpr int kTrayDisableCommand = 32774;
inline constexpr int kMenuSeparator = 0;

struct TrayMenuItem {
  int command;  // kMenuSeparator: a separating line
  const char* text;
};
inline constexpr std::array kTrayMenu = std::to_array<TrayMenuItem>({
    {kTrayOptionsCommand, "Options..."},
    {kMenuSeparator, ""},
    {kTrayDisableCommand, "Disable Vuvarer Ovozed"},
});

// What the user did with the icon, as far as the window logic cares.
enum class TrayClick { kLeftSingle, kLeftDouble, kRight, kOther };

// The front end's icon, used on the user-interface thread only.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual bool Shown() const = 0;
  // Puts one icon (kTrayPicture, kTrayToolTip) in the notification area.
  virtual void Add() = 0;
  virtual void Remove() = 0;
  // Shows kTrayMenu with its bottom edge at the pointer; a choice comes back as its command.
  virtual void ShowMenu() = 0;
};

// Adding while the icon is shown keeps the one icon.
void AddTrayIcon(HelperState& state, TrayIcon& tray);
// Removing an icon that is not there is harmless.
void DeleteTrayIcon(HelperState& state, TrayIcon& tray);

}  // namespace vo
