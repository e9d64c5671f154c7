#pragma once
// The player's process on Windows: found by the name of a running program in a snapshot of the
// processes, started with the configured command line, and the platform's own player started
// through its COM class as a local server.
#include <string>
#include <string_view>

#include "platform/process_control.h"

namespace vo {

// The process name of the platform's own player.
inline constexpr char kOwnPlayerProcess[] = "iTunes.exe";

class ToolhelpProcessControl : public ProcessControl {
 public:
  // True when a running program's file name contains processName (case-sensitive). Programs of
  // other users and elevated ones count too: a snapshot needs no access to them.
  bool IsRunning(std::string_view processName) override;
  // The command line as a user types it: a program (quoted when its path holds blanks) and its
  // arguments. Returns once the program has been created.
  bool Launch(const std::string& commandLine) override;
  std::string OwnPlayerProcess() const override { return kOwnPlayerProcess; }
  // Creating the player's application object starts the player when it is not running; the
  // object is released at once.
  bool LaunchOwnPlayer() override;
};

}  // namespace vo
