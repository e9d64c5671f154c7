#pragma once
// The autostart entry as an XDG autostart file ($XDG_CONFIG_HOME/autostart/vuvarer-ovozed.desktop)
// whose Exec line runs this program's absolute path with " /server". The file is written whole
// (temporary file and rename), so a desktop that reads it at log-on never sees half of it.
#include <optional>
#include <string>
#include <string_view>

#include "platform/autostart_entry.h"

namespace vo {

class XdgAutostartEntry : public AutostartEntry {
 public:
  // programPath: absolute; an empty path makes every Write fail.
  XdgAutostartEntry(std::string entryPath, std::string programPath)
      : entryPath_(std::move(entryPath)), programPath_(std::move(programPath)) {}

  bool Exists() override;
  bool Write() override;
  bool Remove() override;

 private:
  const std::string entryPath_;
  const std::string programPath_;
};

// The whole entry for a program path; empty when the path cannot stand in an Exec line (not
// absolute, or holding a control character).
std::optional<std::string> AutostartEntryText(std::string_view programPath);

// This program's absolute path, from /proc/self/exe; empty when it cannot be read.
std::string CurrentProgramPath();

}  // namespace vo
