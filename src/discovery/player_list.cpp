#include "discovery/player_list.h"

#include "app/status_display.h"

namespace vo {

std::size_t AddFoundPlayer(HelperState& state, PlayerEntry entry) {
  bool first = state.foundPlayers.Size() == 0;
  std::string identity = entry.libraryName + entry.hostLabel;
  std::string row = entry.displayName;
  std::size_t index = state.foundPlayers.Append(std::move(entry));
  if (PlayerListView* list = state.playerList.load()) list->InsertRow(0, row);
  bool remembered;
  {
    std::lock_guard lock(state.rememberedPlayerMutex);
    remembered = !state.rememberedPlayer.empty() && state.rememberedPlayer == identity;
  }
  if (first || remembered) SetActivePlayer(state, 0, false);
  return index;
}

std::string DescribePlayers(const HelperState& state) {
  auto players = state.foundPlayers.Snapshot();
  if (players.empty()) return "Found players: none\n";
  std::string text = "Found players:\n";
  for (auto it = players.rbegin(); it != players.rend(); ++it) {
    text += "  ";
    text += it->active ? kActiveMarker : "";
    text += it->displayName + "  " + it->libraryName + "  " + it->address + ":" +
            std::to_string(it->dacpPort) + (it->present ? "  present" : "  gone") +
            (it->addedByHand ? "  (added by hand)" : "") + "\n";
  }
  return text;
}

}  // namespace vo
