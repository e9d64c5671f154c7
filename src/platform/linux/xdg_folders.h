#pragma once
// The helper's files on a Linux desktop: the XDG base folders (an empty or relative value is
// ignored, as those rules say), HOME as their fallback, and the log's temporary folder.
#include "platform/folders.h"

namespace vo {

Folders FoldersFromEnvironment();

}  // namespace vo
