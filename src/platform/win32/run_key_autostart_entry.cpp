#include "platform/win32/run_key_autostart_entry.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace vo {

namespace {

constexpr char kServerArgument[] = " /server";
// The longest path that Windows gives, in UTF-16 characters.
constexpr DWORD kMaxPathCharacters = 32768;
// The first try, enough for all but the longest paths.
constexpr DWORD kFirstPathCharacters = MAX_PATH;

bool IsFullPath(std::string_view path) {
  const bool drive = path.size() > 3 &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '\\';
  const bool share = path.size() > 2 && path.substr(0, 2) == "\\\\";
  return drive || share;
}

bool HasQuoteOrControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> AutostartCommand(std::string_view programPath) {
  if (!IsFullPath(programPath) || HasQuoteOrControlCharacter(programPath)) return std::nullopt;
  std::string command = "\"";
  command.append(programPath).append("\"").append(kServerArgument);
  return command;
}

bool RunKeyAutostartEntry::Exists() {
  return runKey_.ReadText(kAutostartValueName).has_value();
}

bool RunKeyAutostartEntry::Write() {
  auto command = AutostartCommand(programPath_);
  return command && runKey_.WriteText(kAutostartValueName, *command);
}

bool RunKeyAutostartEntry::Remove() {
  return runKey_.Delete(kAutostartValueName);
}

std::wstring CurrentProgramPathWide() {
  // A path that fills the buffer may have been cut short: try again with a larger one.
  for (DWORD size = kFirstPathCharacters;; size = std::min(size * 2, kMaxPathCharacters)) {
    std::wstring path(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return std::wstring();
    if (length < size) return path.substr(0, length);
    if (size == kMaxPathCharacters) return std::wstring();
  }
}

std::string CurrentProgramPath() {
  return Utf8FromWide(CurrentProgramPathWide());
}

}  // namespace vo
