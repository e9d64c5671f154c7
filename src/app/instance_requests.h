#pragma once
// The requests that a second start of the program sends to the running helper over the
// single-instance channel, and the running helper's answers.
#include <functional>
#include <string>
#include <string_view>

#include "app/helper_state.h"

namespace vo {

inline constexpr char kQuitRequest[] = "quit";
inline constexpr char kServerRequest[] = "server";
inline constexpr char kShowRequest[] = "show";
inline constexpr char kPairRequest[] = "pair";
inline constexpr char kStatusRequest[] = "status";

// What the front end does for the window requests.
struct FrontEndRequests {
  std::function<void()> quit;
  std::function<void()> server;
  std::function<void()> show;
};

// The answer text for one request line; unknown requests get an answer that says so.
std::string AnswerInstanceRequest(HelperState& state, std::string_view request,
                                  const FrontEndRequests& frontEnd);

// "Player: ...", "Phone: ..." and the found players.
std::string DescribeStatus(const HelperState& state);

// Makes a new passcode, as opening the pairing window does.
std::string StartPhonePairing(HelperState& state);

}  // namespace vo
