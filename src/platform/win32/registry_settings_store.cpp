#include "platform/win32/registry_settings_store.h"

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/win32/wide_text.h"

namespace vo {

namespace {

// A value that grows between the look at its size and the read is read again, a few times.
constexpr int kTextReadAttempts = 3;
// The parts of a FILETIME count this long.
constexpr std::chrono::nanoseconds kFileTimeStep = std::chrono::nanoseconds(100);
// Tells an existing key without values from a missing one.
constexpr std::uint64_t kKeyExists = 1;

class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The key's path and a value's name in UTF-16; empty when either is not UTF-8, or when the name
// is empty, which would address the key's unnamed default value.
struct WideNames {
  std::wstring key;
  std::wstring value;
};

std::optional<WideNames> ToWide(std::string_view keyPath, std::string_view name) {
  auto key = WideFromUtf8(keyPath);
  auto value = WideFromUtf8(name);
  if (!key || !value || value->empty() || value->find(L'\0') != std::wstring::npos) {
    return std::nullopt;
  }
  return WideNames{std::move(*key), std::move(*value)};
}

// Opens the key, creating it when it is missing.
bool CreateKey(const std::wstring& path, REGSAM access, KeyHandle& handle) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access, nullptr,
                         handle.Out(), nullptr) == ERROR_SUCCESS;
}

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

std::optional<std::wstring> QueryText(HKEY key, const std::wstring& name) {
  for (int attempt = 0; attempt < kTextReadAttempts; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        !IsText(type) || size > kMaxRegistryTextBytes) {
      return std::nullopt;
    }
    // Rounded up: data of an odd size, written by another program, still fits.
    std::wstring data((size + 1) / sizeof(wchar_t), L'\0');
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || !IsText(type)) return std::nullopt;
    data.resize(got / sizeof(wchar_t));
    // A terminating NUL is not part of the text; neither is anything after a NUL inside it.
    return data.substr(0, data.find(L'\0'));
  }
  return std::nullopt;
}

std::uint64_t FileTimeCount(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::optional<std::uint32_t> RegistrySettingsStore::ReadNumber(std::string_view name) {
  auto names = ToWide(keyPath_, name);
  KeyHandle key;
  if (!names || !CreateKey(names->key, KEY_READ, key)) return std::nullopt;
  DWORD type = 0;
  DWORD number = 0;
  DWORD size = sizeof number;
  if (RegQueryValueExW(key.Get(), names->value.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof number) {
    return std::nullopt;
  }
  return number;
}

std::optional<std::string> RegistrySettingsStore::ReadText(std::string_view name) {
  auto names = ToWide(keyPath_, name);
  KeyHandle key;
  if (!names || !CreateKey(names->key, KEY_READ, key)) return std::nullopt;
  auto text = QueryText(key.Get(), names->value);
  if (!text) return std::nullopt;
  return Utf8FromWide(*text);
}

bool RegistrySettingsStore::WriteNumber(std::string_view name, std::uint32_t value) {
  auto names = ToWide(keyPath_, name);
  KeyHandle key;
  if (!names || !CreateKey(names->key, KEY_WRITE, key)) return false;
  const DWORD number = value;
  return RegSetValueExW(key.Get(), names->value.c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&number), sizeof number) == ERROR_SUCCESS;
}

bool RegistrySettingsStore::WriteText(std::string_view name, std::string_view value) {
  auto names = ToWide(keyPath_, name);
  auto text = WideFromUtf8(value);
  if (!names || !text || text->find(L'\0') != std::wstring::npos) return false;
  // Stored with its terminating NUL, as every reader of REG_SZ expects.
  const std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
  KeyHandle key;
  if (bytes > kMaxRegistryTextBytes || !CreateKey(names->key, KEY_WRITE, key)) return false;
  return RegSetValueExW(key.Get(), names->value.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text->c_str()),
                        static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
}

bool RegistrySettingsStore::Delete(std::string_view name) {
  auto names = ToWide(keyPath_, name);
  if (!names) return false;
  KeyHandle key;
  LSTATUS status =
      RegOpenKeyExW(HKEY_CURRENT_USER, names->key.c_str(), 0, KEY_SET_VALUE, key.Out());
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;
  status = RegDeleteValueW(key.Get(), names->value.c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::optional<SettingsStamp> RegistrySettingsStore::ChangeStamp() {
  auto path = WideFromUtf8(keyPath_);
  if (!path) return std::nullopt;
  KeyHandle key;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path->c_str(), 0, KEY_QUERY_VALUE, key.Out());
  if (status == ERROR_FILE_NOT_FOUND) return SettingsStamp{};
  if (status != ERROR_SUCCESS) return std::nullopt;
  DWORD values = 0;
  DWORD longestName = 0;
  DWORD longestValue = 0;
  FILETIME written{};
  if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                       &longestName, &longestValue, nullptr, &written) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // A write time ahead of the clock proves nothing either.
  const std::uint64_t writtenCount = FileTimeCount(written);
  const std::uint64_t nowCount = FileTimeCount(now);
  const auto settleCount = static_cast<std::uint64_t>(settleTime_ / kFileTimeStep);
  if (writtenCount > nowCount || nowCount - writtenCount < settleCount) {
    return std::nullopt;
  }
  return SettingsStamp{{writtenCount, values, longestName, longestValue, kKeyExists}};
}

}  // namespace vo
