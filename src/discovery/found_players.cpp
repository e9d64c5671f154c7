#include "discovery/found_players.h"

namespace vo {

std::size_t FoundPlayers::Append(PlayerEntry entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  return entries_.size() - 1;
}

std::vector<PlayerEntry> FoundPlayers::Snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::optional<PlayerEntry> FoundPlayers::At(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= entries_.size()) return std::nullopt;
  return entries_[index];
}

std::size_t FoundPlayers::Size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

static std::optional<std::size_t> FirstActiveAndPresent(const std::vector<PlayerEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].active && entries[i].present) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> FoundPlayers::FindActivePlayer() const {
  std::lock_guard lock(mutex_);
  return FirstActiveAndPresent(entries_);
}

std::optional<PlayerEntry> FoundPlayers::ActivePlayer() const {
  std::lock_guard lock(mutex_);
  auto index = FirstActiveAndPresent(entries_);
  if (!index) return std::nullopt;
  return entries_[*index];
}

void FoundPlayers::Update(const std::function<void(std::vector<PlayerEntry>&)>& change) {
  std::lock_guard lock(mutex_);
  change(entries_);
}

bool FoundPlayers::ActivateByAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].address != address) continue;
    for (std::size_t j = 0; j < entries_.size(); ++j) entries_[j].active = (j == i);
    return true;
  }
  return false;
}

void FoundPlayers::SetLoginForm(std::size_t index, GuidForm form) {
  std::lock_guard lock(mutex_);
  if (index < entries_.size()) entries_[index].loginForm = form;
}

}  // namespace vo
