#include "platform/posix/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vo {

namespace {

// Any access for the group or for others lets another user in.
constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;

std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::optional<std::string> MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return path + " cannot be made: " + std::strerror(errno);
  }
  // lstat, not stat: a link planted under the name would lead the program into a folder of
  // someone else's choosing.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return path + " cannot be read: " + std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
  if (info.st_uid != ::getuid()) {
    return path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  }
  if (info.st_mode & kOthersAccess) {
    return path + " is open to other users (mode " + OctalMode(info.st_mode) + ")";
  }
  return std::nullopt;
}

}  // namespace vo
