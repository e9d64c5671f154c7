#include "app/instance_requests.h"

#include "discovery/player_list.h"
#include "platform/clock.h"

namespace vo {

namespace {
const char* ConnectionText(bool connected) {
  return connected ? "Connected" : "Not connected";
}
}  // namespace

std::string DescribeStatus(const HelperState& state) {
  std::string text = "Player: ";
  text += ConnectionText(state.playerConnected);
  text += "\nPhone: ";
  text += ConnectionText(state.phoneConnected);
  text += "\nPort: " + std::to_string(state.CurrentSettings().port) + "\n";
  return text + DescribePlayers(state);
}

std::string StartPhonePairing(HelperState& state) {
  state.phoneContactedServer = false;
  state.phoneContactedHelper = false;
  state.phonePairedWithHelper = false;
  return state.passcode.Renew(state.platform.clock->TickMs());
}

std::string AnswerInstanceRequest(HelperState& state, std::string_view request,
                                  const FrontEndRequests& frontEnd) {
  struct WindowRequest {
    std::string_view name;
    const std::function<void()>& action;
  };
  const WindowRequest windowRequests[] = {
      {kQuitRequest, frontEnd.quit},
      {kServerRequest, frontEnd.server},
      {kShowRequest, frontEnd.show},
  };
  for (const auto& window : windowRequests) {
    if (request != window.name) continue;
    if (window.action) window.action();
    return "ok\n";
  }
  if (request == kPairRequest) return StartPhonePairing(state) + "\n";
  if (request == kStatusRequest) return DescribeStatus(state);
  return "unknown request\n";
}

}  // namespace vo
