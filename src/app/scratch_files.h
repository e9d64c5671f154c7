#pragma once
// The scratch files that earlier versions left in the helper's data folder (the player's last
// reply among them, which holds the user's library): removed when the helper starts and ends.
namespace vo {

inline constexpr const char* kScratchFiles[] = {"packet", "vuvarerovozed"};

}  // namespace vo
