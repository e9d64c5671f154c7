#pragma once
// The autostart entry as a value of the current user's Run key: this program's full path in
// quotes, followed by " /server". Windows runs the value's command at log-on.
#include <optional>
#include <string>
#include <string_view>

#include "platform/autostart_entry.h"
#include "platform/win32/registry_settings_store.h"

namespace vo {

// Under HKEY_CURRENT_USER.
inline constexpr char kRunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kAutostartValueName[] = "Rurezi Vevuroda Vuvarer Ovozed";

class RunKeyAutostartEntry : public AutostartEntry {
 public:
  // programPath: full, in UTF-8; a path that AutostartCommand refuses makes every Write fail.
  explicit RunKeyAutostartEntry(std::string programPath, std::string runKeyPath = kRunKeyPath)
      : programPath_(std::move(programPath)), runKey_(std::move(runKeyPath)) {}

  bool Exists() override;
  bool Write() override;
  bool Remove() override;

 private:
  const std::string programPath_;
  RegistrySettingsStore runKey_;
};

// The value's command for a program path. Always quoted: unquoted, a path with a blank (any
// path under Program Files) lets Windows try its first word as a program of its own. Empty when
// the path is not a full one (a drive and a backslash, or a share) or holds a quote or a control
// character.
std::optional<std::string> AutostartCommand(std::string_view programPath);

// This program's full path, in UTF-8 and as Windows gives it; empty when Windows cannot tell it.
std::string CurrentProgramPath();
std::wstring CurrentProgramPathWide();

}  // namespace vo
