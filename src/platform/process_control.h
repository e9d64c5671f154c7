#pragma once
// The player's process: is it running, and start it. platform/linux/ reads /proc and starts the
// configured command; platform/win32/ also knows the player of its own platform.
#include <string>
#include <string_view>

namespace vo {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // True when a running process's name contains processName (case-sensitive).
  virtual bool IsRunning(std::string_view processName) = 0;
  // Starts the command line in the background; false when it could not be started.
  virtual bool Launch(const std::string& commandLine) = 0;
  // The player that the platform knows by itself, for when the settings name none: its process
  // name (empty: none is known, as on Linux) and its own way of starting it.
  virtual std::string OwnPlayerProcess() const { return {}; }
  virtual bool LaunchOwnPlayer() { return false; }
};

}  // namespace vo
