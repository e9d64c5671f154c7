#pragma once
// The helper's side of DACP: the request recipe shared by the login and the forwarding, the login
// with the pairing GUID, and the player process check and launch.
#include <chrono>
#include <cstddef>
#include <string>

#include "app/helper_state.h"
#include "http/http_request.h"
#include "platform/http_client.h"

namespace vo {

inline constexpr char kDacpAgent[] = "Remote/1.2.1";
inline constexpr char kLoginPathPrefix[] = "/login?pairing-guid=";
// A player on the local network answers within milliseconds; a dead address must not hold the
// server thread for long.
inline constexpr std::chrono::milliseconds kPlayerConnectTimeout{3000};
// Large listings take a few seconds on a busy player; past this the transfer is given up.
inline constexpr std::chrono::milliseconds kPlayerTransferTimeout{30000};
// The login reply is read once, into this many bytes.
inline constexpr std::size_t kLoginReplyLimit = 4096;
// A forwarded reply above this is refused: no phone view needs more, and it bounds memory.
inline constexpr std::size_t kMaxForwardedReplyBytes = 64u << 20;
// The player is started at most once in this many milliseconds.
inline constexpr std::uint32_t kLaunchRetryMs = 30000;

// The DACP request to a player for the given target, with the remote's headers and time-outs.
HttpGetRequest MakeDacpRequest(const PlayerEntry& player, const std::string& target);

// Logs in to foundPlayers[playerIndex]; on success converts the reply into the request's answer
// (when a request is given) and marks the player (and, for a phone, the phone) connected.
bool LoginToPlayer(HelperState& state, std::size_t playerIndex, HttpRequest* request,
                   bool forPhone);

// The process that tells whether the player runs: the setting PlayerProcess, else the platform's
// own player; empty when neither names one, and then nothing is checked or started.
std::string PlayerProcessName(const HelperState& state);
bool IsPlayerRunning(HelperState& state);
// Starts the player with the setting PlayerLaunch; without one, the platform's own player when
// that is the one checked for.
void LaunchPlayer(HelperState& state);

}  // namespace vo
