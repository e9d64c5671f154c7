#include "bridge/player_client.h"

#include <array>
#include <new>
#include <optional>

#include "app/status_display.h"
#include "bridge/dmap_xml.h"
#include "platform/clock.h"
#include "platform/process_control.h"

namespace vo {

namespace {

// HTTP status of a player that accepted the request.
constexpr long kStatusOk = 200;

struct LoginForm {
  GuidForm form;
  const char* guidPrefix;
};
// Some players accept the GUID only with a "0x" in front of it, others only without it.
constexpr std::array<LoginForm, 2> kLoginForms = {{
    {GuidForm::kPlain, ""},
    {GuidForm::kPrefixed, "0x"},
}};

std::string LoginPath(const LoginForm& form) {
  return std::string(kLoginPathPrefix) + form.guidPrefix + kPairingGuid;
}

struct LoginReply {
  bool answered = false;  // the player sent a complete reply, whatever it said
  long status = 0;
  std::string body;  // at most kLoginReplyLimit bytes
};

LoginReply RequestLogin(HelperState& state, const PlayerEntry& player, const LoginForm& form) {
  LoginReply reply;
  if (!state.platform.httpClient) return reply;
  HttpGetRequest request = MakeDacpRequest(player, LoginPath(form));
  request.abandoned = [&state] { return !state.running.load(); };
  const HttpGetResult result =
      state.platform.httpClient->Get(request, [&reply](std::string_view chunk) {
        const std::size_t room = kLoginReplyLimit - reply.body.size();
        reply.body.append(chunk.substr(0, room));
        return reply.body.size() < kLoginReplyLimit;
      });
  reply.answered = result.transferred;
  reply.status = result.status;
  return reply;
}

bool IsAcceptedLogin(const LoginReply& reply) {
  return reply.answered && reply.status == kStatusOk && !reply.body.empty();
}

// The form the player accepted last time goes first, so a known player costs one request.
std::array<LoginForm, 2> LoginFormsInOrder(GuidForm remembered) {
  if (remembered == kLoginForms[1].form) return {kLoginForms[1], kLoginForms[0]};
  return kLoginForms;
}

void MarkConnected(HelperState& state, bool forPhone) {
  const bool playerWasConnected = state.playerConnected.exchange(true);
  const bool phoneWasConnected = state.phoneConnected.load();
  if (state.wizardWindow.load() && !playerWasConnected) ShowWizardPlayerStatus(state);
  if (forPhone) {
    state.phonePairedWithHelper = true;
    state.phoneConnected = true;
  }
  if (!playerWasConnected || (forPhone && !phoneWasConnected)) ShowConnectionStatus(state);
  if (forPhone) RefreshWizard(state);
}

}  // namespace

HttpGetRequest MakeDacpRequest(const PlayerEntry& player, const std::string& target) {
  HttpGetRequest request;
  request.host = player.address;
  request.port = player.dacpPort != 0 ? player.dacpPort : kDefaultDacpPort;
  request.target = target;
  request.headers = {{"User-Agent", kDacpAgent}, {"Viewer-Only-Client", "1"}};
  request.connectTimeout = kPlayerConnectTimeout;
  request.transferTimeout = kPlayerTransferTimeout;
  return request;
}

bool LoginToPlayer(HelperState& state, std::size_t playerIndex, HttpRequest* request,
                   bool forPhone) {
  const std::optional<PlayerEntry> player = state.foundPlayers.At(playerIndex);
  if (!player) return false;

  std::optional<LoginReply> accepted;
  for (const LoginForm& form : LoginFormsInOrder(player->loginForm)) {
    LoginReply reply = RequestLogin(state, *player, form);
    if (IsAcceptedLogin(reply)) {
      if (player->loginForm != form.form) state.foundPlayers.SetLoginForm(playerIndex, form.form);
      accepted = std::move(reply);
      break;
    }
    // A player that could not be reached will not be reached with the other form either.
    if (!reply.answered) return false;
  }
  if (!accepted) return false;

  std::string text;
  try {
    text = ConvertDmapToXml(accepted->body);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (request) {
    request->body = std::move(text);
    request->sendTextHeader = true;
  }
  MarkConnected(state, forPhone);
  return true;
}

std::string PlayerProcessName(const HelperState& state) {
  std::string name = state.CurrentSettings().playerProcess;
  if (name.empty() && state.platform.processes) name = state.platform.processes->OwnPlayerProcess();
  return name;
}

bool IsPlayerRunning(HelperState& state) {
  const std::string processName = PlayerProcessName(state);
  if (processName.empty()) return false;
  return state.platform.processes->IsRunning(processName);
}

void LaunchPlayer(HelperState& state) {
  const std::string command = state.CurrentSettings().playerLaunch;
  ProcessControl* processes = state.platform.processes;
  if (!processes || !state.platform.clock) return;
  // The platform's own way starts its own player only, not another one named by PlayerProcess.
  const std::string ownProcess = processes->OwnPlayerProcess();
  if (command.empty() && (ownProcess.empty() || PlayerProcessName(state) != ownProcess)) return;
  std::uint32_t now = state.platform.clock->TickMs();
  // 0 stands for "never launched"; a launch at tick 0 is recorded one millisecond later.
  if (now == 0) now = 1;
  std::uint32_t last = state.lastPlayerLaunch.load();
  if (last != 0 && now - last <= kLaunchRetryMs) return;
  // Two threads may ask at once; only the one that records the attempt launches.
  if (!state.lastPlayerLaunch.compare_exchange_strong(last, now)) return;
  if (command.empty()) {
    if (!processes->LaunchOwnPlayer()) state.log.Write("The player could not be started");
  } else if (!processes->Launch(command)) {
    state.log.Write("The player could not be started with: " + command);
  }
}

}  // namespace vo
