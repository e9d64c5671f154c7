#include "app/settings.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/settings_store.h"

namespace vo {

namespace {

constexpr char kPortName[] = "Port";
constexpr char kLogName[] = "Log";
constexpr char kTrayName[] = "Tray";
constexpr char kModeName[] = "Mode";
constexpr char kPairedPhonesName[] = "RegIDs";
constexpr char kRememberedPlayerName[] = "RegITunes";
constexpr char kFirstRunName[] = "FirstRunPassed";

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

// The items of a stored list in pairing order; empty items (stray commas of a hand edit) left out.
std::vector<std::string_view> SplitPhoneIds(std::string_view list) {
  std::vector<std::string_view> ids;
  while (true) {
    const std::size_t end = list.find(kPhoneIdSeparator);
    const std::string_view id = list.substr(0, end);
    if (!id.empty()) ids.push_back(id);
    if (end == std::string_view::npos) return ids;
    list.remove_prefix(end + 1);
  }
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

void RefreshPairedPhoneIds(HelperState& state) {
  SettingsStore* store = state.platform.settingsStore;
  if (!store) return;
  std::lock_guard storeLock(state.pairedPhonesStoreMutex);
  // Taken before the read: a change in between makes the next stamp differ, and so another read.
  const std::optional<SettingsStamp> stamp = store->ChangeStamp();
  if (stamp && stamp == state.pairedPhonesStamp) return;
  std::optional<std::string> text = store->ReadText(kPairedPhonesName);
  state.pairedPhonesStamp = stamp;
  if (!text) return;
  std::lock_guard lock(state.pairedPhonesMutex);
  state.pairedPhoneIds = std::move(*text);
}

bool AddPairedPhone(HelperState& state, std::string_view id) {
  SettingsStore* store = state.platform.settingsStore;
  if (!store || !IsValidPhoneId(id)) return false;
  std::unique_lock storeLock(state.pairedPhonesStoreMutex);
  std::string held;
  {
    std::lock_guard lock(state.pairedPhonesMutex);
    if (PhoneIdListContains(state.pairedPhoneIds, id)) return true;
    held = state.pairedPhoneIds;
  }
  const std::vector<std::string_view> ids = SplitPhoneIds(held);
  const std::size_t dropped = ids.size() < kMaxPairedPhones ? 0 : ids.size() - kMaxPairedPhones + 1;
  std::string changed;
  for (std::size_t i = dropped; i < ids.size(); ++i) {
    changed.append(ids[i]).push_back(kPhoneIdSeparator);
  }
  changed.append(id);
  // The list in memory changes only once the store holds it, so that no phone is told it is
  // paired and then refused after a restart or the next read of the store.
  if (!store->WriteText(kPairedPhonesName, changed)) return false;
  {
    std::lock_guard lock(state.pairedPhonesMutex);
    state.pairedPhoneIds = std::move(changed);
  }
  storeLock.unlock();
  if (dropped > 0) {
    state.log.Write(std::to_string(dropped) +
                    " earliest paired phone(s) forgotten to make room for a new one; at most " +
                    std::to_string(kMaxPairedPhones) + " are kept, the others must pair again");
  }
  return true;
}

void ForgetPairedPhones(HelperState& state) {
  std::lock_guard storeLock(state.pairedPhonesStoreMutex);
  if (SettingsStore* store = state.platform.settingsStore) store->Delete(kPairedPhonesName);
  std::lock_guard lock(state.pairedPhonesMutex);
  state.pairedPhoneIds.clear();
}

bool TakeFirstRun(HelperState& state) {
  SettingsStore* store = state.platform.settingsStore;
  if (!store) return true;
  if (store->ReadNumber(kFirstRunName)) return false;
  store->WriteNumber(kFirstRunName, 1);
  return true;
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
  const std::vector<std::string_view> ids = SplitPhoneIds(list);
  return std::ranges::find(ids, id) != ids.end();
}

}  // namespace vo
