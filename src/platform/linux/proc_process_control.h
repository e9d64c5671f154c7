#pragma once
// ProcessControl over /proc and /bin/sh: a process's name is the file name of its executable, or
// its command name when the executable cannot be read (another user's process, a kernel thread).
#include "platform/process_control.h"

namespace vo {

class ProcProcessControl : public ProcessControl {
 public:
  bool IsRunning(std::string_view processName) override;
  // Runs the command through /bin/sh -c, detached: the helper neither waits for it nor leaves it
  // behind as a zombie. True once the shell has started.
  bool Launch(const std::string& commandLine) override;
};

}  // namespace vo
