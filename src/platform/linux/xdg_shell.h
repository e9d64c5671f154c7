#pragma once
// Shell over xdg-open, which hands the address to the desktop's browser. It runs without a shell
// in between and is not waited for: xdg-open may wait as long as the browser runs.
#include <string>
#include <utility>

#include "platform/shell.h"

namespace vo {

class XdgShell : public Shell {
 public:
  // The opener: a path, or a name looked up in PATH.
  explicit XdgShell(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
  // False when the opener cannot be started, and for an address that it would take for an
  // option.
  bool OpenUrl(const std::string& url) override;

 private:
  std::string opener_;
};

}  // namespace vo
