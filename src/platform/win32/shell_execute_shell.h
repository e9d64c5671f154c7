#pragma once
// Opens an address (a web page, the log file) the way Windows opens it when the user
// double-clicks it: the shell's "open" verb.
#include <string>

#include "platform/shell.h"

namespace vo {

class ShellExecuteShell : public Shell {
 public:
  bool OpenUrl(const std::string& url) override;
};

}  // namespace vo
