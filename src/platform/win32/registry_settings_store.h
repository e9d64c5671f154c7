#pragma once
// The settings as values of one key in the current user's registry hive: numbers as REG_DWORD,
// texts as REG_SZ (UTF-16 with its terminating NUL). Each call opens the key, reads or writes one
// value and closes it again; the registry itself keeps every change whole.
#include <chrono>
#include <string>

#include "platform/settings_store.h"

namespace vo {

// Under HKEY_CURRENT_USER.
inline constexpr char kSettingsKeyPath[] = "Software\\Rurezi Vevuroda\\VuvarerOvozed";
// Far above any real setting (the paired phones' list stays under 30 kB); a larger value is not
// ours to interpret.
inline constexpr std::size_t kMaxRegistryTextBytes = 1u << 20;
// Longer than the step of the key's write time: the system clock's tick of about 16 ms.
inline constexpr std::chrono::nanoseconds kRegistrySettleTime = std::chrono::milliseconds(500);

class RegistrySettingsStore : public SettingsStore {
 public:
  explicit RegistrySettingsStore(std::string keyPath = kSettingsKeyPath,
                                 std::chrono::nanoseconds settleTime = kRegistrySettleTime)
      : keyPath_(std::move(keyPath)), settleTime_(settleTime) {}

  // Only a REG_DWORD is a number: a text or other bytes of the same size would read as garbage.
  // A read creates the key when it is missing, so the first load leaves the empty key.
  std::optional<std::uint32_t> ReadNumber(std::string_view name) override;
  // A REG_SZ or REG_EXPAND_SZ (not expanded), up to its first NUL or its whole data.
  std::optional<std::string> ReadText(std::string_view name) override;
  bool WriteNumber(std::string_view name, std::uint32_t value) override;
  // Refuses (false) text that is not UTF-8, holds a NUL or is longer than kMaxRegistryTextBytes
  // in UTF-16: it could not be read back as written.
  bool WriteText(std::string_view name, std::string_view value) override;
  // True when the value is gone afterwards, also when it or its key never existed; a missing key
  // is not created.
  bool Delete(std::string_view name) override;
  // The key's write time, its number of values and the sizes of its longest name and value; a
  // missing key has a stamp of its own. Empty when the key changed within settleTime: its write
  // time advances in clock ticks, so a second change within the tick of the first could leave
  // every part as it was.
  std::optional<SettingsStamp> ChangeStamp() override;

 private:
  const std::string keyPath_;
  const std::chrono::nanoseconds settleTime_;
};

}  // namespace vo
