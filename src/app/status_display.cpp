#include "app/status_display.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"

namespace vo {

namespace {

constexpr char kConnectedText[] = "Connected";
constexpr char kNotConnectedText[] = "Not connected";
constexpr std::uint32_t kBasicMode = 0;
constexpr std::string_view kMarker = kActiveMarker;
constexpr int kStatusIcons[] = {kPlayerConnectedIcon, kPlayerNotConnectedIcon, kPhoneConnectedIcon,
                                kPhoneNotConnectedIcon};

const char* StatusText(bool connected) {
  return connected ? kConnectedText : kNotConnectedText;
}

// Exactly one of the two icons of a status is visible.
void ShowStatusIcons(Dialog& window, int connectedIcon, int notConnectedIcon, bool connected) {
  window.ShowControl(connectedIcon, connected);
  window.ShowControl(notConnectedIcon, !connected);
}

bool HasMarker(std::string_view text) {
  return text.substr(0, kMarker.size()) == kMarker;
}

// Only a marker at the front is ours; the same letters inside a player's name are left alone.
void RemoveMarkers(PlayerListView& list) {
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    std::string text = list.RowText(row);
    if (HasMarker(text)) list.SetRowText(row, text.substr(kMarker.size()));
  }
}

// Without a list window the rows are what the list would show: every entry, newest at the top.
std::optional<std::string> RowTextWithoutList(const HelperState& state, std::size_t row) {
  const std::size_t count = state.foundPlayers.Size();
  if (row >= count) return std::nullopt;
  auto entry = state.foundPlayers.At(count - 1 - row);
  if (!entry) return std::nullopt;
  return entry->displayName;
}

// An entry belongs to a row when its name occurs in the row's text; an empty name belongs nowhere.
bool BelongsToRow(const PlayerEntry& entry, std::string_view rowText) {
  return !entry.displayName.empty() && rowText.find(entry.displayName) != std::string_view::npos;
}

void ResetRowsOf(PlayerListView& list, const std::string& displayName) {
  if (displayName.empty()) return;
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    if (list.RowText(row).find(displayName) != std::string::npos) {
      list.SetRowText(row, displayName);
    }
  }
}

}  // namespace

void ShowConnectionStatus(HelperState& state) {
  Dialog* window = state.configWindow.load();
  if (!window) return;
  const bool playerConnected = state.playerConnected.load();
  const bool phoneConnected = state.phoneConnected.load();
  // The advanced layout keeps the icons hidden and shows the texts only.
  if (state.CurrentSettings().mode == kBasicMode) {
    ShowStatusIcons(*window, kPlayerConnectedIcon, kPlayerNotConnectedIcon, playerConnected);
    ShowStatusIcons(*window, kPhoneConnectedIcon, kPhoneNotConnectedIcon, phoneConnected);
    // On a worker, the user may have switched to the advanced layout since the look above: its
    // hiding of the icons then came before the changes above, and is made again after them.
    if (state.CurrentSettings().mode != kBasicMode) {
      for (int icon : kStatusIcons) window->ShowControl(icon, false);
    }
  }
  window->SetControlText(kPlayerStatusLabel, StatusText(playerConnected));
  window->SetControlText(kPhoneStatusLabel, StatusText(phoneConnected));
  window->Refresh();
}

void ShowWizardPlayerStatus(HelperState& state) {
  Dialog* wizard = state.wizardWindow.load();
  if (!wizard || state.wizardPage.load() != 0) return;
  const bool connected = state.playerConnected.load();
  ShowStatusIcons(*wizard, kWizardConnectedIcon, kWizardNotConnectedIcon, connected);
  wizard->SetControlText(kWizardStatusLabel, connected ? kWizardConnectedText : kNotConnectedText);
}

void SetActivePlayer(HelperState& state, std::size_t row, bool remember) {
  PlayerListView* list = state.playerList.load();
  std::string rowText;
  if (list) {
    // A row that is not there (no selection) names no player: nothing changes.
    if (row >= list->RowCount()) return;
  } else {
    auto text = RowTextWithoutList(state, row);
    if (!text) return;
    rowText = std::move(*text);
  }

  // The login loop then logs in to the newly chosen player.
  if (state.playerConnected.exchange(false)) {
    if (state.wizardWindow.load()) ShowWizardPlayerStatus(state);
    ShowConnectionStatus(state);
  }

  if (list) {
    RemoveMarkers(*list);
    rowText = list->RowText(row);
    // A text no longer than the marker is no player's row.
    if (rowText.size() > kMarker.size()) {
      list->SetRowText(row, std::string(kMarker) + rowText);
    }
  }

  // The list's lock is held for the flags only; the window and the settings are called after.
  std::vector<std::string> deactivated;
  std::optional<std::string> chosenIdentity;
  state.foundPlayers.Update([&](std::vector<PlayerEntry>& entries) {
    for (PlayerEntry& entry : entries) {
      if (BelongsToRow(entry, rowText)) {
        entry.active = true;
        chosenIdentity = entry.libraryName + entry.hostLabel;
      } else if (entry.active) {
        entry.active = false;
        deactivated.push_back(entry.displayName);
      }
    }
  });

  if (list) {
    for (const std::string& displayName : deactivated) ResetRowsOf(*list, displayName);
  }
  if (remember && chosenIdentity) {
    {
      std::lock_guard lock(state.rememberedPlayerMutex);
      state.rememberedPlayer = *chosenIdentity;
    }
    SaveRememberedPlayer(state);
  }
}

void RefreshWizard(HelperState& state) {
  if (Dialog* wizard = state.wizardWindow.load()) wizard->Refresh();
}

}  // namespace vo
