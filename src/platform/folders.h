#pragma once
// Where the helper keeps its files, resolved from the environment (XDG variables, TEMP, TMPDIR).
#include <string>

namespace vo {

struct Folders {
  std::string settingsFile;    // the INI file of the settings
  std::string cacheFolder;     // scratch files
  std::string logFile;         // the diagnostic log
  std::string instanceSocket;  // the single-instance channel
  std::string autostartFile;   // the autostart entry
};

}  // namespace vo
