#include "app/tray_icon.h"

namespace vo {

void AddTrayIcon(HelperState& state, TrayIcon& tray) {
  state.log.Write("AddToTray event");
  if (!tray.Shown()) tray.Add();
}

void DeleteTrayIcon(HelperState& state, TrayIcon& tray) {
  state.log.Write("DeleteTray");
  if (tray.Shown()) tray.Remove();
}

}  // namespace vo
