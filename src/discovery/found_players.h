#pragma once
// The players that discovery found (or the user named), in order of discovery. Entries are
// appended and never removed, so an index names a player for the life of the process. One mutex
// guards the list; readers take copies.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vo {

inline constexpr std::uint16_t kDefaultDacpPort = 3689;

// Which form of the pairing GUID a player accepted at login.
enum class GuidForm : std::uint8_t { kUnknown, kPlain, kPrefixed };

struct PlayerEntry {
  std::string displayName;  // row text: host label, blank, host target in round brackets
  std::string libraryName;  // the player's "CtlN", or "Unknown name"
  std::uint32_t lastSeen = 0;
  std::string address;  // dotted IPv4
  std::string hostLabel;
  bool present = false;
  bool active = false;
  std::uint16_t dacpPort = kDefaultDacpPort;
  bool addedByHand = false;  // named on the command line: never swept as stale
  GuidForm loginForm = GuidForm::kUnknown;
};

class FoundPlayers {
 public:
  std::size_t Append(PlayerEntry entry);
  std::vector<PlayerEntry> Snapshot() const;
  std::optional<PlayerEntry> At(std::size_t index) const;
  std::size_t Size() const;
  // The active player: the first entry that is both active and present.
  std::optional<std::size_t> FindActivePlayer() const;
  std::optional<PlayerEntry> ActivePlayer() const;
  // Runs the change under the list's lock; keep it short and free of calls out.
  void Update(const std::function<void(std::vector<PlayerEntry>&)>& change);
  // Makes the first entry whose address equals the given one the only active entry.
  bool ActivateByAddress(const std::string& address);
  void SetLoginForm(std::size_t index, GuidForm form);

 private:
  mutable std::mutex mutex_;  // guards entries_
  std::vector<PlayerEntry> entries_;
};

}  // namespace vo
