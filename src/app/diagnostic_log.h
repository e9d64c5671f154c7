#pragma once
// The optional support log: "HH:MM:SS text" lines appended to one file, off unless the "Log"
// setting is on. Any thread may write; whole lines are serialised. Every failure is silent.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace vo {

class DiagnosticLog {
 public:
  explicit DiagnosticLog(std::string path = {}) : path_(std::move(path)) {}
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  const std::string& Path() const { return path_; }
  void Write(std::string_view text);

 private:
  std::string path_;
  std::atomic<bool> enabled_{false};
  std::mutex writeMutex_;  // one line at a time
};

// The log path: the TEMP folder (else TMPDIR, else /tmp) with one trailing slash removed, then
// "/VuvarerOvozed.txt".
std::string LogPathFromEnvironment();

}  // namespace vo
