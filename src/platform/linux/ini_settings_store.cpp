#include "platform/linux/ini_settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/posix/replace_file.h"

namespace vo {

namespace {

namespace fs = std::filesystem;

// The settings hold the paired phones' identifiers: only the user may read them.
constexpr mode_t kSettingsFileMode = 0600;

constexpr std::string_view kBlanks = " \t";

// The file's text, empty when there is no file yet; null when a file exists that cannot be read
// whole (no permission, not a regular file, too large), so that nobody writes over it blindly.
std::optional<std::string> ReadSettingsFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  struct stat info {};
  std::optional<std::string> text;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) <= kMaxSettingsFileBytes) {
    text.emplace();
    char chunk[4096];
    for (;;) {
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || text->size() + static_cast<std::size_t>(got) > kMaxSettingsFileBytes) {
        text.reset();
        break;
      }
      if (got == 0) break;
      text->append(chunk, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return text;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// A line that holds a value: "Name=value", where the name is not a comment or a section. The
// value is what follows the first '=' (a line end's CR removed).
struct ValueLine {
  std::string_view name;
  std::string_view value;
};

std::optional<ValueLine> ParseValueLine(std::string_view line) {
  if (line.size() > kMaxSettingsLineBytes || line.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view name = Trimmed(line.substr(0, equals));
  if (name.empty() || name.front() == '#' || name.front() == ';' || name.front() == '[') {
    return std::nullopt;
  }
  return ValueLine{name, line.substr(equals + 1)};
}

std::optional<std::string> FindValue(std::string_view text, std::string_view name) {
  for (std::string_view line : SplitLines(text)) {
    auto parsed = ParseValueLine(line);
    if (parsed && parsed->name == name) return std::string(parsed->value);
  }
  return std::nullopt;
}

bool IsStorableName(std::string_view name) {
  return !name.empty() && name == Trimmed(name) && name.find_first_of("=\r\n") == name.npos &&
         name.find('\0') == name.npos && name.front() != '#' && name.front() != ';' &&
         name.front() != '[';
}

// A value that ParseValueLine would not give back is never written: it would stay in the file,
// unread, and every later write would add another copy.
bool IsStorableText(std::string_view name, std::string_view value) {
  return value.find_first_of("\r\n") == value.npos && value.find('\0') == value.npos &&
         name.size() + 1 + value.size() <= kMaxSettingsLineBytes;
}

// The text with the named value set in the place of its first line (later duplicates dropped,
// since they would only confuse a reader), appended when absent, or removed when value is null.
std::string WithValue(std::string_view text, std::string_view name, const std::string* value) {
  std::string changed;
  bool placed = value == nullptr;
  for (std::string_view line : SplitLines(text)) {
    auto parsed = ParseValueLine(line);
    if (parsed && parsed->name == name) {
      if (placed) continue;
      placed = true;
      changed.append(name).append("=").append(*value).append("\n");
      continue;
    }
    changed.append(line).append("\n");
  }
  if (!placed) changed.append(name).append("=").append(*value).append("\n");
  return changed;
}

std::chrono::nanoseconds SinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::uint64_t Nanoseconds(const timespec& time) {
  return static_cast<std::uint64_t>(SinceEpoch(time).count());
}

// A settings file that is a link (kept with other dotfiles) stays a link: the change goes to the
// file it names.
fs::path WriteTarget(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  return error ? fs::path(path) : resolved;
}

}  // namespace

std::optional<std::uint32_t> IniSettingsStore::ReadNumber(std::string_view name) {
  auto text = ReadText(name);
  if (!text) return std::nullopt;
  std::string_view digits = Trimmed(*text);
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || digits.front() == '-' || error != std::errc() ||
      end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

std::optional<std::string> IniSettingsStore::ReadText(std::string_view name) {
  auto text = ReadSettingsFile(path_);
  if (!text) return std::nullopt;
  return FindValue(*text, name);
}

bool IniSettingsStore::WriteNumber(std::string_view name, std::uint32_t value) {
  const std::string text = std::to_string(value);
  return Change(name, &text);
}

bool IniSettingsStore::WriteText(std::string_view name, std::string_view value) {
  if (!IsStorableText(name, value)) return false;
  const std::string text(value);
  return Change(name, &text);
}

bool IniSettingsStore::Delete(std::string_view name) {
  return Change(name, nullptr);
}

std::optional<SettingsStamp> IniSettingsStore::ChangeStamp() {
  struct stat info {};
  // stat follows a link: a change of the file it names is a change of the settings.
  if (stat(path_.c_str(), &info) != 0) {
    if (errno == ENOENT) return SettingsStamp{};
    return std::nullopt;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The change time follows every change, also a rename or a change of times set by hand; a
  // change time ahead of the clock proves nothing either.
  if (SinceEpoch(now) - SinceEpoch(info.st_ctim) < settleTime_) return std::nullopt;
  return SettingsStamp{{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size), Nanoseconds(info.st_mtim),
                        Nanoseconds(info.st_ctim)}};
}

bool IniSettingsStore::Change(std::string_view name, const std::string* value) {
  if (!IsStorableName(name)) return false;
  std::lock_guard lock(writeMutex_);
  const fs::path target = WriteTarget(path_);
  auto text = ReadSettingsFile(target);
  if (!text) return false;
  if (value == nullptr && !FindValue(*text, name)) return true;
  std::string changed = WithValue(*text, name, value);
  if (changed == *text) return true;
  // A file past the limit would read back as no settings at all.
  if (changed.size() > kMaxSettingsFileBytes) return false;
  return ReplaceFile(target, changed, kSettingsFileMode);
}

}  // namespace vo
