#include "app/diagnostic_log.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace vo {

namespace {

constexpr char kLogFileName[] = "VuvarerOvozed.txt";
constexpr char kDefaultTempFolder[] = "/tmp";
// "HH:MM:SS" and its terminator.
constexpr std::size_t kTimeOfDaySize = 9;

// A read-only log (set by hand or by a tool) would silence the log for good; the owner may write
// to it again.
void MakeWritable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return;
  if ((status.permissions() & fs::perms::owner_write) != fs::perms::none) return;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
}

// Called with the log's lock held, which keeps the shared result of localtime to one writer here.
std::string TimeOfDay() {
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  char text[kTimeOfDaySize] = {};
  if (!local || std::strftime(text, sizeof text, "%H:%M:%S", local) == 0) return "??:??:??";
  return text;
}

// One call, one line: a line break inside a text would read as a second, forged line.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

}  // namespace

void DiagnosticLog::Write(std::string_view text) {
  if (!enabled_ || path_.empty()) return;
  std::lock_guard lock(writeMutex_);
  MakeWritable(path_);
  std::ofstream file(path_, std::ios::app | std::ios::binary);
  if (!file) return;
  file << TimeOfDay() + " " + OneLine(text) + "\n";
}

std::string LogPathFromEnvironment() {
  std::string folder = kDefaultTempFolder;
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      folder = value;
      break;
    }
  }
  if (folder.back() == '/') folder.pop_back();
  return folder + "/" + kLogFileName;
}

}  // namespace vo
