#include "app/settings.h"

#include <mutex>
#include <optional>

#include "platform/settings_store.h"

namespace vo {

namespace {

constexpr char kPortName[] = "Port";
constexpr char kLogName[] = "Log";
constexpr char kTrayName[] = "Tray";
constexpr char kModeName[] = "Mode";
constexpr char kPairedPhonesName[] = "RegIDs";
constexpr char kRememberedPlayerName[] = "RegITunes";

constexpr std::uint32_t kDefaultPort = 8910;
constexpr std::uint32_t kDefaultLog = 0;
constexpr std::uint32_t kDefaultTray = 1;
constexpr std::uint32_t kDefaultMode = 0;

constexpr char kPhoneIdSeparator = ',';

// The platform's texts: a missing value is an empty text.
struct TextSetting {
  const char* name;
  std::string Settings::*field;
};
constexpr TextSetting kTextSettings[] = {
    {"PlayerProcess", &Settings::playerProcess},   {"PlayerLaunch", &Settings::playerLaunch},
    {"MdnsInterfaces", &Settings::mdnsInterfaces}, {"RelayHost", &Settings::relayHost},
    {"UpdateUrl", &Settings::updateUrl},
};

// An empty text is never stored as such: the value goes instead.
bool WriteOrDelete(SettingsStore& store, const char* name, const std::string& text) {
  return text.empty() ? store.Delete(name) : store.WriteText(name, text);
}

// Reads one text into a guarded field; a missing value leaves the field as it was.
void LoadText(SettingsStore* store, const char* name, std::mutex& guard, std::string& field) {
  if (!store) return;
  std::optional<std::string> text = store->ReadText(name);
  if (!text) return;
  std::lock_guard lock(guard);
  field = std::move(*text);
}

bool SaveText(SettingsStore* store, const char* name, std::mutex& guard, const std::string& field) {
  if (!store) return false;
  std::string text;
  {
    std::lock_guard lock(guard);
    text = field;
  }
  return WriteOrDelete(*store, name, text);
}

bool IsControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

void LoadSettings(HelperState& state) {
  Settings loaded = state.CurrentSettings();
  if (SettingsStore* store = state.platform.settingsStore) {
    // The stored number is taken as the signed port it was written from; the range is the
    // server's to judge.
    loaded.port = static_cast<int>(store->ReadNumber(kPortName).value_or(kDefaultPort));
    loaded.logEnabled = store->ReadNumber(kLogName).value_or(kDefaultLog) != 0;
    loaded.trayIcon = store->ReadNumber(kTrayName).value_or(kDefaultTray) != 0;
    loaded.mode = store->ReadNumber(kModeName).value_or(kDefaultMode);
    for (const TextSetting& setting : kTextSettings) {
      loaded.*setting.field = store->ReadText(setting.name).value_or(std::string());
    }
  }
  state.ReplaceSettings(loaded);
  state.log.SetEnabled(loaded.logEnabled);
}

bool SaveSettings(HelperState& state) {
  SettingsStore* store = state.platform.settingsStore;
  if (!store) return false;
  const Settings settings = state.CurrentSettings();
  bool saved = store->WriteNumber(kTrayName, settings.trayIcon ? 1 : 0);
  saved = store->WriteNumber(kLogName, settings.logEnabled ? 1 : 0) && saved;
  saved = store->WriteNumber(kModeName, settings.mode) && saved;
  saved = store->WriteNumber(kPortName, static_cast<std::uint32_t>(settings.port)) && saved;
  return saved;
}

void LoadPairedPhoneIds(HelperState& state) {
  LoadText(state.platform.settingsStore, kPairedPhonesName, state.pairedPhonesMutex,
           state.pairedPhoneIds);
}

bool SavePairedPhoneIds(HelperState& state) {
  return SaveText(state.platform.settingsStore, kPairedPhonesName, state.pairedPhonesMutex,
                  state.pairedPhoneIds);
}

void LoadRememberedPlayer(HelperState& state) {
  LoadText(state.platform.settingsStore, kRememberedPlayerName, state.rememberedPlayerMutex,
           state.rememberedPlayer);
}

void SaveRememberedPlayer(HelperState& state) {
  // Only a choice that names a player in use is worth keeping.
  if (!state.foundPlayers.FindActivePlayer()) return;
  SaveText(state.platform.settingsStore, kRememberedPlayerName, state.rememberedPlayerMutex,
           state.rememberedPlayer);
}

bool IsValidPhoneId(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    // A comma would split the identifier in the stored list; a line break would break the file.
    if (c == kPhoneIdSeparator || IsControlCharacter(c)) return false;
  }
  return true;
}

bool PhoneIdListContains(std::string_view list, std::string_view id) {
  if (!IsValidPhoneId(id)) return false;
  while (true) {
    const std::size_t end = list.find(kPhoneIdSeparator);
    if (list.substr(0, end) == id) return true;
    if (end == std::string_view::npos) return false;
    list.remove_prefix(end + 1);
  }
}

}  // namespace vo
