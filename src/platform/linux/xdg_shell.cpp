#include "platform/linux/xdg_shell.h"

#include "platform/linux/detached_process.h"

namespace vo {

bool XdgShell::OpenUrl(const std::string& url) {
  if (url.empty() || url.starts_with('-')) return false;
  return StartDetached(opener_, {opener_, url});
}

}  // namespace vo
