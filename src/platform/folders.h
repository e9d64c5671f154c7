#pragma once
// Where the helper keeps its files, resolved from the environment (XDG variables, TEMP, TMPDIR).
#include <string>

namespace vo {

struct Folders {
  std::string settingsFile;    // the INI file of the settings
  std::string cacheFolder;     // scratch files
  std::string logFile;         // the diagnostic log
  std::string instanceSocket;  // the single-instance channel
  // The per-user folder under /tmp that holds the channel when there is no runtime folder; it is
  // made and checked before use. Empty when the channel lives in the runtime folder.
  std::string privateInstanceFolder;
  std::string autostartFile;  // the autostart entry
  // The system service's channel (its runtime folder), which --status and --pair ask when the
  // user's own helper does not answer.
  std::string serviceInstanceSocket;
};

}  // namespace vo
