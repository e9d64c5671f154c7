#pragma once
// Where the Windows helper keeps its files: the scratch files in the user's application-data
// folder (else the temporary folder), the log in the folder that TEMP names.
#include <string>

namespace vo {

struct Win32Folders {
  std::string dataFolder;  // no trailing backslash; empty when Windows names neither folder
  std::string logFile;     // empty without a TEMP value: the log then stays silent
};

Win32Folders FindWin32Folders();

// Deletes the scratch files in the data folder; failures (none there) are ignored.
void RemoveScratchFiles(const std::string& dataFolder);

}  // namespace vo
