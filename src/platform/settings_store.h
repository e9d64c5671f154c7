#pragma once
// The place where settings persist: named numbers and texts. Every call opens, reads or writes
// and closes; nothing is cached. platform/linux/ holds the INI file implementation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Empty when the value is missing or cannot be read as a 32-bit number.
  virtual std::optional<std::uint32_t> ReadNumber(std::string_view name) = 0;
  virtual std::optional<std::string> ReadText(std::string_view name) = 0;
  virtual bool WriteNumber(std::string_view name, std::uint32_t value) = 0;
  virtual bool WriteText(std::string_view name, std::string_view value) = 0;
  virtual bool Delete(std::string_view name) = 0;
};

}  // namespace vo
