#include "platform/linux/xdg_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/diagnostic_log.h"

namespace vo {

namespace {

constexpr char kSettingsFolder[] = "Rurezi Vevuroda";
constexpr char kSettingsFileName[] = "VuvarerOvozed.conf";
constexpr char kProgramFolder[] = "vuvarer-ovozed";
constexpr char kInstanceSocketName[] = "vuvarer-ovozed.sock";
constexpr char kAutostartFileName[] = "vuvarer-ovozed.desktop";
// The system service's runtime folder holds its socket (the unit sets XDG_RUNTIME_DIR to it).
constexpr char kServiceInstanceSocket[] = "/run/vuvarer-ovozed/vuvarer-ovozed.sock";
// Without a runtime folder the socket goes into a folder of the user's own under /tmp: a name
// straight in /tmp could be taken first by another user, and the sticky bit keeps it theirs.
constexpr char kPrivateFolderPrefix[] = "/tmp/vuvarer-ovozed-";
// Room for a passwd entry's strings when HOME is missing.
constexpr std::size_t kPasswdBufferSize = 16384;

std::string AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return value;
}

std::string HomeFolder() {
  std::string home = AbsoluteFromEnvironment("HOME");
  if (!home.empty()) return home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kPasswdBufferSize);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder == "/" ? std::string() : folder;
}

std::string XdgFolder(const char* name, const char* homeRelativeDefault) {
  std::string folder = AbsoluteFromEnvironment(name);
  if (folder.empty()) folder = WithoutTrailingSlash(HomeFolder()) + "/" + homeRelativeDefault;
  return WithoutTrailingSlash(folder);
}

}  // namespace

Folders FoldersFromEnvironment() {
  const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  const std::string cache = XdgFolder("XDG_CACHE_HOME", ".cache");
  const std::string runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");

  Folders folders;
  folders.settingsFile = config + "/" + kSettingsFolder + "/" + kSettingsFileName;
  folders.cacheFolder = cache + "/" + kProgramFolder;
  folders.logFile = LogPathFromEnvironment();
  if (runtime.empty()) {
    folders.privateInstanceFolder = kPrivateFolderPrefix + std::to_string(getuid());
    folders.instanceSocket = folders.privateInstanceFolder + "/" + kInstanceSocketName;
  } else {
    folders.instanceSocket = WithoutTrailingSlash(runtime) + "/" + kInstanceSocketName;
  }
  folders.autostartFile = config + "/autostart/" + kAutostartFileName;
  folders.serviceInstanceSocket = kServiceInstanceSocket;
  return folders;
}

}  // namespace vo
