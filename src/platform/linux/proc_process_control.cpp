#include "platform/linux/proc_process_control.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>

#include "platform/linux/detached_process.h"

namespace vo {

namespace {

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

std::string ProcessName(const std::string& processFolder) {
  char target[PATH_MAX];
  const ssize_t length = readlink((processFolder + "/exe").c_str(), target, sizeof target);
  if (length > 0) {
    std::string path(target, static_cast<size_t>(length));
    return path.substr(path.rfind('/') + 1);
  }
  std::ifstream comm(processFolder + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct DirDeleter {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool ProcProcessControl::IsRunning(std::string_view processName) {
  if (processName.empty()) return false;
  std::unique_ptr<DIR, DirDeleter> proc(opendir("/proc"));
  if (!proc) return false;
  while (const dirent* entry = readdir(proc.get())) {
    if (!IsProcessId(entry->d_name)) continue;
    const std::string name = ProcessName(std::string("/proc/") + entry->d_name);
    if (name.find(processName) != std::string::npos) return true;
  }
  return false;
}

bool ProcProcessControl::Launch(const std::string& commandLine) {
  return StartDetached("/bin/sh", {"/bin/sh", "-c", commandLine});
}

}  // namespace vo
