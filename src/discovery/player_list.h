#pragma once
// Adding a found player: the entry, its row at the top of the player list, and the choice of the
// first found player (or the remembered one) as the active player.
#include "app/helper_state.h"

namespace vo {

inline constexpr char kUnknownLibraryName[] = "Unknown name";

// Appends the entry and its row; makes it active when it is the first player or equals the
// remembered player. Returns its index in foundPlayers.
std::size_t AddFoundPlayer(HelperState& state, PlayerEntry entry);

// The rows of the player list in the order they are shown (newest first), as text lines with the
// entry's address and port and whether it is present.
std::string DescribePlayers(const HelperState& state);

}  // namespace vo
