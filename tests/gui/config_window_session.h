#pragma once
// A user's session with the Qt configuration window, shared by its widget tests: the window of a
// helper that has run before, with its settings file and autostart entry in a temporary home, a
// browser that only records what it was asked to open, and the front end's quit counted.
#include <gtest/gtest.h>

#include <QDialog>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/helper_state.h"
#include "gui/gui_session.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/ini_settings_store.h"
#include "platform/linux/xdg_autostart_entry.h"
#include "platform/portable/steady_clock.h"
#include "platform/shell.h"
#include "support/child_process.h"
#include "ui/qt/qt_config_window.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_tray_icon.h"

namespace vo::gui {

// Time for a change posted from another thread, or a download from loopback, to show.
inline constexpr std::chrono::seconds kChangeTimeout{10};

class RecordingShell : public Shell {
 public:
  bool OpenUrl(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return true;
  }
  std::vector<std::string> Opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;  // guards opened_
  std::vector<std::string> opened_;
};

class ConfigWindowSession : public ::testing::Test {
 protected:
  ConfigWindowSession() { state_.log.SetEnabled(true); }
  ~ConfigWindowSession() override { config_.reset(); }

  // Settings lines besides the first run's mark, which every session has passed.
  void WriteSettings(const std::string& lines) {
    home_.WriteSettings("FirstRunPassed=1\n" + lines);
  }
  // Opens the window as an interactive start does: built, then shown.
  void Open() {
    config_ = std::make_unique<QtConfigWindow>(state_, services_, [this] { ++quits_; });
    config_->ShowRequested();
    ASSERT_TRUE(WaitUntil([&] { return Window().isVisible(); }, kChangeTimeout));
  }

  QtDialog& Window() { return config_->Window(); }
  QtTrayIcon& Tray() { return config_->Tray(); }
  // A stored number as the next start reads it.
  std::optional<std::uint32_t> Stored(std::string_view name) {
    return IniSettingsStore(home_.SettingsFile()).ReadNumber(name);
  }

  testing::TempHome home_;
  IniSettingsStore store_{home_.SettingsFile()};
  CurlHttpClient http_;
  SteadyClock clock_;
  HelperState state_{Platform{&store_, &http_, nullptr, &clock_, {}}, home_.Root() + "/log.txt"};
  const std::string autostartFile_ = home_.Root() + "/config/autostart/vuvarer-ovozed.desktop";
  XdgAutostartEntry autostart_{autostartFile_, CurrentProgramPath()};
  RecordingShell shell_;
  DesktopServices services_{&autostart_, &shell_, home_.Root() + "/log.txt"};
  int quits_ = 0;
  std::unique_ptr<QtConfigWindow> config_;
};

}  // namespace vo::gui
