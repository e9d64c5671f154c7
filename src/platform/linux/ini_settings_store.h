#pragma once
// The settings as a UTF-8 INI file: "Name=value" lines, numbers in decimal. Lines it does not
// know (comments, sections, other names) are kept as they are. Every change rewrites the whole
// file through a temporary file in the same folder and a rename, so a crash leaves either the old
// file or the new one, never half of one. A file that cannot be read or parsed counts as missing
// values.
#include <chrono>
#include <mutex>
#include <string>

#include "platform/settings_store.h"

namespace vo {

// Far above any real settings file; past it the file is not ours to interpret.
inline constexpr std::size_t kMaxSettingsFileBytes = 1u << 20;
// A longer line is taken as damage and never read as a value.
inline constexpr std::size_t kMaxSettingsLineBytes = 64u << 10;
// Longer than the coarsest step of file times where settings may live: a clock tick of a few
// milliseconds on most Linux file systems, two seconds on FAT.
inline constexpr std::chrono::nanoseconds kSettingsSettleTime = std::chrono::seconds(2);

class IniSettingsStore : public SettingsStore {
 public:
  explicit IniSettingsStore(std::string path,
                            std::chrono::nanoseconds settleTime = kSettingsSettleTime)
      : path_(std::move(path)), settleTime_(settleTime) {}

  std::optional<std::uint32_t> ReadNumber(std::string_view name) override;
  std::optional<std::string> ReadText(std::string_view name) override;
  bool WriteNumber(std::string_view name, std::uint32_t value) override;
  // Refuses (false) a value with a line break or a NUL, or one whose line would be longer than
  // kMaxSettingsLineBytes: it could not be read back.
  bool WriteText(std::string_view name, std::string_view value) override;
  // True when the value is gone afterwards, also when it never existed.
  bool Delete(std::string_view name) override;
  // The file's device, inode, size and times of change (to the nanosecond); a missing file has a
  // stamp of its own. Empty when the file changed within settleTime: file times advance in steps,
  // so a second change within the step of the first could leave every part as it was.
  std::optional<SettingsStamp> ChangeStamp() override;

 private:
  // Sets the named value, or removes it when value is null.
  bool Change(std::string_view name, const std::string* value);

  const std::string path_;
  const std::chrono::nanoseconds settleTime_;
  std::mutex writeMutex_;  // one read-change-write at a time
};

}  // namespace vo
