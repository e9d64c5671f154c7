#include "platform/linux/xdg_autostart_entry.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/posix/replace_file.h"

namespace vo {

namespace {

namespace fs = std::filesystem;

// Desktops read autostart entries of every user's session; nothing in it is secret.
constexpr mode_t kEntryFileMode = 0644;
constexpr char kServerArgument[] = " /server";
constexpr char kEntryHead[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Vuvarer Ovozed\n"
    "Comment=Lets the phone remote control the media player\n"
    "Terminal=false\n";
// An Exec argument holding one of these must be quoted; inside the quotes the last four are
// escaped with a backslash.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// The path as one Exec argument: quoted where needed, '%' doubled (a field code otherwise), then
// every backslash doubled, as a desktop file's string values are unescaped once before the Exec
// line is split.
std::string ExecArgument(std::string_view path) {
  std::string argument;
  const bool quoted = path.find_first_of(kReservedInExec) != std::string_view::npos;
  if (quoted) argument += '"';
  for (char c : path) {
    if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos) argument += '\\';
    if (c == '%') argument += '%';
    argument += c;
  }
  if (quoted) argument += '"';
  std::string value;
  for (char c : argument) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

std::optional<std::string> AutostartEntryText(std::string_view programPath) {
  if (programPath.empty() || programPath.front() != '/' || HasControlCharacter(programPath)) {
    return std::nullopt;
  }
  return std::string(kEntryHead) + "Exec=" + ExecArgument(programPath) + kServerArgument + "\n";
}

bool XdgAutostartEntry::Exists() {
  std::error_code error;
  return fs::is_regular_file(entryPath_, error);
}

bool XdgAutostartEntry::Write() {
  auto text = AutostartEntryText(programPath_);
  if (!text || entryPath_.empty()) return false;
  return ReplaceFile(entryPath_, *text, kEntryFileMode);
}

bool XdgAutostartEntry::Remove() {
  if (entryPath_.empty()) return false;
  return std::remove(entryPath_.c_str()) == 0 || errno == ENOENT;
}

std::string CurrentProgramPath() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace vo
