#include "ui/qt/qt_config_window.h"

#include <QApplication>
#include <map>

#include "app/status_display.h"
#include "app/update_check.h"
#include "platform/shell.h"
#include "ui/control_row.h"
#include "ui/qt/pictures.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_pairing_window.h"
#include "ui/qt/qt_player_list.h"
#include "ui/qt/qt_tray_icon.h"
#include "ui/qt/ui_changes.h"

namespace vo {

QtConfigWindow::QtConfigWindow(HelperState& state, const DesktopServices& services,
                               std::function<void()> quit)
    : state_(state),
      window_(std::make_unique<QtDialog>(kConfigWindow, ControlRowsOf(kConfigWindowControls),
                                         nullptr, LongestConfigWindowTexts())),
      posted_(std::make_unique<UiChanges>(window_.get())),
      updateResults_(std::make_unique<UiChanges>(window_.get())),
      tray_(std::make_unique<QtTrayIcon>([this](TrayClick click) { TrayClicked(config_, click); },
                                         [this](int command) { Command(command); })),
      config_{state, *window_, *window_->PlayerList(), *tray_, services.autostart, {}} {
  window_->setWindowIcon(PictureIcon(kEmblemPicture));
  Shell* shell = services.shell;
  pairing_ = std::make_unique<QtPairingWindow>(state, window_.get());
  if (shell) {
    updates_ = std::make_unique<UpdateCheck>(
        state, *shell,
        [this](std::function<void()> task) { updateResults_->Post(std::move(task)); }, quit);
  }
  config_.actions.quit = std::move(quit);
  config_.actions.runPairingWindow = [this] { pairing_->Run(); };
  config_.actions.checkForUpdates = [this] {
    if (updates_) updates_->Start();
  };
  config_.actions.showLog = [shell, logFile = services.logFile] {
    if (shell) shell->OpenUrl(logFile);
  };

  QtDialogEvents events;
  events.command = [this](int command) { Command(command); };
  events.closeBox = [this] { CloseBoxPressed(config_); };
  events.selectionChanged = [this] { PlayerSelectionChanged(config_); };
  window_->SetEvents(std::move(events));

  InitConfigWindow(config_);
  if (!UpdateSiteIsSet(state.CurrentSettings())) {
    window_->Control(kCheckUpdatesButton)->setToolTip(QString::fromUtf8(kNoUpdateSiteTooltip));
  }
  // The first layout is in place before anything can show the window.
  window_->ApplyChanges();
}

QtConfigWindow::~QtConfigWindow() {
  updates_.reset();
  pairing_.reset();
  ConfigWindowDestroyed(config_);
}

void QtConfigWindow::Post(std::function<void()> task) {
  posted_->Post(std::move(task));
}

void QtConfigWindow::ClosePairingWindow() {
  if (pairing_) pairing_->Close();
}

void QtConfigWindow::Command(int command) {
  HandleConfigCommand(config_, command);
}

}  // namespace vo
