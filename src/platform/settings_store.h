#pragma once
// The place where settings persist: named numbers and texts. Every call opens, reads or writes
// and closes; nothing is cached. A caller that keeps values compares change stamps to know when
// to read them again. platform/linux/ holds the INI file implementation.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

// One state of the stored settings, had for the price of a look at the store rather than a read:
// equal stamps mean that nothing changed in between. What the parts hold is the store's choice.
struct SettingsStamp {
  std::array<std::uint64_t, 5> parts{};
  bool operator==(const SettingsStamp&) const = default;
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Empty when the value is missing or cannot be read as a 32-bit number.
  virtual std::optional<std::uint32_t> ReadNumber(std::string_view name) = 0;
  virtual std::optional<std::string> ReadText(std::string_view name) = 0;
  virtual bool WriteNumber(std::string_view name, std::uint32_t value) = 0;
  virtual bool WriteText(std::string_view name, std::string_view value) = 0;
  virtual bool Delete(std::string_view name) = 0;
  // Empty when the store cannot tell now; the caller then reads again.
  virtual std::optional<SettingsStamp> ChangeStamp() = 0;
};

}  // namespace vo
