#pragma once
// HelperState: the one record of a running helper, made by main (or a test) and handed to every
// part that needs it. Each shared field names its guard: flags are atomic, the lists sit behind
// their own mutexes, and the platform services are fixed before any thread starts.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/diagnostic_log.h"
#include "app/dialog.h"
#include "discovery/found_players.h"
#include "pairing/passcode.h"
#include "platform/settings_store.h"

namespace vo {

inline constexpr char kHelperVersion[] = "1.66";
// The pairing GUID that the TXT record, the player's pairing answer and the login carry.
inline constexpr char kPairingGuid[] = "72188438742742C8";
inline constexpr std::uint64_t kPairingGuidValue = 0x72188438742742C8ULL;

class HttpClient;
class ProcessControl;
class Clock;
class DnsSdApi;

struct Settings {
  int port = 8910;
  bool logEnabled = false;
  bool trayIcon = true;
  std::uint32_t mode = 0;  // 0 basic, 1 advanced; any stored value is kept
  std::string playerProcess;
  std::string playerLaunch;
  std::string mdnsInterfaces;
  std::string relayHost;
  std::string updateUrl;
};

// The operating-system services, owned by main (or a test) and alive longer than the helper.
struct Platform {
  SettingsStore* settingsStore = nullptr;
  HttpClient* httpClient = nullptr;
  ProcessControl* processes = nullptr;
  Clock* clock = nullptr;
  std::string cacheFolder;  // the helper's scratch files
  DnsSdApi* dnsSd = nullptr;  // null where no DNS-SD library could be loaded
  // What an accepted update offer opens below the site's download folder (the Windows
  // installer); empty: the folder itself.
  std::string updateDownloadFile{};
};

struct HelperState {
  explicit HelperState(Platform services, std::string logPath = {})
      : platform(std::move(services)), log(std::move(logPath)) {}

  const Platform platform;
  DiagnosticLog log;

  Settings CurrentSettings() const {
    std::lock_guard lock(settingsMutex);
    return settings;
  }
  void ReplaceSettings(const Settings& changed) {
    std::lock_guard lock(settingsMutex);
    settings = changed;
  }

  mutable std::mutex settingsMutex;  // guards settings
  Settings settings;

  mutable std::mutex pairedPhonesMutex;  // guards pairedPhoneIds
  std::string pairedPhoneIds;            // comma-joined, in pairing order

  // One look at, read or change of the stored list at a time, held across that file access (a
  // few microseconds; a pairing's write is rare): requests are served side by side, and a read
  // that started before a change must not replace the list made by it.
  std::mutex pairedPhonesStoreMutex;               // guards pairedPhonesStamp; taken first
  std::optional<SettingsStamp> pairedPhonesStamp;  // the store's when pairedPhoneIds was read

  mutable std::mutex rememberedPlayerMutex;  // guards rememberedPlayer
  std::string rememberedPlayer;              // libraryName followed by hostLabel

  std::atomic<bool> running{true};
  // The phone server ended on an error: the helper cannot serve phones or players and quits
  // rather than linger deaf.
  std::atomic<bool> serverFailed{false};
  std::atomic<bool> playerConnected{false};
  std::atomic<bool> phoneConnected{false};
  std::atomic<bool> phoneContactedServer{false};
  std::atomic<bool> phoneContactedHelper{false};
  std::atomic<bool> phonePairedWithHelper{false};
  std::atomic<bool> relayRequestSent{false};
  // The pairing window's own flags, set on the user-interface thread; the relay thread reads them.
  std::atomic<bool> wizardOpen{false};
  std::atomic<bool> wizardStatusShown{false};  // while clear the progress rows stay hidden
  // The relay thread gave up asking whether the phone has contacted the server: the row says so
  // until the window opens again.
  std::atomic<bool> relayCheckingStopped{false};
  std::atomic<std::uint32_t> relayLastCheck{0};  // tick of the last status check; 0: none yet
  std::atomic<int> relayCheckCount{0};
  std::atomic<std::uint32_t> lastPlayerLaunch{0};  // tick of the last launch attempt; 0: never

  mutable std::mutex localAddressesMutex;  // guards the two address texts
  std::string localAddressesText;          // this computer's IPv4 addresses, CR LF between them
  std::string localAddressesList;          // the same, comma-separated

  FoundPlayers foundPlayers;
  PairingPasscode passcode;

  // Windows, set by the front end on its own thread; null while a window does not exist.
  std::atomic<Dialog*> configWindow{nullptr};
  std::atomic<PlayerListView*> playerList{nullptr};
  std::atomic<Dialog*> wizardWindow{nullptr};
  std::atomic<int> wizardPage{0};
  // False for a background start: the configuration window stays hidden until asked for.
  std::atomic<bool> windowMayShow{false};
};

}  // namespace vo
