/*
 * Runs the relay side of pairing on a thread of its own. The thread registers the passcode and
 * local addresses with the relay, then polls the passcode's status on each round while the window
 * is open. Its progress goes into HelperState's flags, followed by RefreshWizard. RelayPairing
 * owns that thread; Start always calls Stop first, and Stop wakes the pause, cancels any request
 * in progress through the stopping callback, and joins the thread.
 */
#include "pairing/relay_pairing.h"

#include "app/port_text.h"
#include "app/status_display.h"
#include "pairing/pairing_window_controls.h"
#include "platform/clock.h"
#include "platform/http_client.h"

namespace vo {

namespace {

constexpr std::chrono::milliseconds kRelayConnectTimeout{5000};
// The relay server answers from memory; a reply slower than this is a server in trouble.
constexpr std::chrono::milliseconds kRelayTransferTimeout{10000};
// The replies are a word; the rest of a longer one is not read.
constexpr std::size_t kRelayReplyLimit = 259;

// answered means the transfer completed; abandoned means the stopping callback gave the request
// up.
struct RelayReply {
  bool answered = false;
  bool abandoned = false;
  std::string text;
  std::string error;
};

RelayReply AskRelay(HelperState& state, const RelayEndpoint& relay, std::string target,
                    const RelayRounds& rounds) {
  HttpGetRequest request;
  request.host = relay.host;
  request.port = relay.port;
  request.target = std::move(target);
  request.headers = {{"User-Agent", kRelayAgent}};
  request.connectTimeout = kRelayConnectTimeout;
  request.transferTimeout = kRelayTransferTimeout;
  // Lets Stop interrupt a request already in progress instead of waiting out its timeouts.
  request.abandoned = rounds.stopping;

  RelayReply reply;
  const HttpGetResult result =
      state.platform.httpClient->Get(request, [&reply](std::string_view chunk) {
        // Caps the text at kRelayReplyLimit: with 250 characters held and a 20-character chunk,
        // only 9 are appended and the callback returns false to stop reading.
        reply.text.append(chunk.substr(0, kRelayReplyLimit - reply.text.size()));
        return reply.text.size() < kRelayReplyLimit;
      });
  reply.answered = result.transferred;
  reply.abandoned = result.abandoned;
  reply.error = result.error;
  return reply;
}

std::string LocalAddressesList(HelperState& state) {
  std::lock_guard lock(state.localAddressesMutex);
  return state.localAddressesList;
}

// relayLastCheck is 0 only after ResetProgress, so the first check is due at once. With last
// 4294960000 and now 3000, now - last wraps to 10296, so a check is due.
bool CheckIsDue(HelperState& state, std::uint32_t now) {
  if (state.wizardPage.load() != kPhonePage || state.phoneContactedServer.load()) {
    return false;
  }
  const std::uint32_t last = state.relayLastCheck.load();
  // Unsigned difference: right across the tick's wrap.
  return last == 0 || now - last >= kRelayCheckSpacingMs;
}

}  // namespace

// "[::1]:8080" gives host "[::1]" and port 8080. Plain "host" keeps port 80. A missing ']', an
// empty host, "[]", or text after the host that does not start with ':' gives nullopt.
std::optional<RelayEndpoint> ParseRelayHost(std::string_view setting) {
  std::size_t hostEnd = 0;
  if (setting.substr(0, 1) == "[") {
    hostEnd = setting.find(']');
    if (hostEnd == std::string_view::npos) return std::nullopt;
    ++hostEnd;
  } else {
    hostEnd = std::min(setting.find(':'), setting.size());
  }
  RelayEndpoint relay;
  relay.host = std::string(setting.substr(0, hostEnd));
  if (relay.host.empty() || relay.host == "[]") return std::nullopt;
  const std::string_view rest = setting.substr(hostEnd);
  if (rest.empty()) return relay;
  if (rest[0] != ':') return std::nullopt;
  const auto port = ParsePortText(rest.substr(1));
  if (!port) return std::nullopt;
  relay.port = static_cast<std::uint16_t>(*port);
  return relay;
}

// Both texts go as they are: the addresses are dotted numbers and commas, the passcode digits.
std::string RelayRegistrationTarget(std::string_view localAddressesList,
                                    std::string_view passcode) {
  return std::string("/pair/create?local_ip=")
      .append(localAddressesList)
      .append("&app=Rerudid&passcode=")
      .append(passcode)
      .append("&v=w")
      .append(kHelperVersion);
}

std::string RelayStatusTarget(std::string_view passcode) {
  return std::string("/pair/check_status?app=Rerudid&passcode=")
      .append(passcode)
      .append("&v=w")
      .append(kHelperVersion);
}

void RelayPairingThread(HelperState& state, const RelayEndpoint& relay, const std::string& passcode,
                        const RelayRounds& rounds) {
  const RelayReply registration =
      AskRelay(state, relay, RelayRegistrationTarget(LocalAddressesList(state), passcode), rounds);
  if (!registration.answered) {
    if (!registration.abandoned) {
      state.log.Write("The relay server " + relay.host + " did not answer (" + registration.error +
                      "); the phone can still pair with this computer's address");
    }
    return;
  }
  state.relayRequestSent = true;
  RefreshWizard(state);

  // Ends when the window closes or pause reports a stop. The count limit is tested before the due
  // check, so 31 answered checks are made before checking stops.
  while (state.wizardOpen.load() && rounds.pause()) {
    const std::uint32_t now = state.platform.clock->TickMs();
    const bool due = CheckIsDue(state, now);
    if (state.relayCheckCount.load() > kMaxRelayChecks) {
      state.relayCheckingStopped = true;
      RefreshWizard(state);
      return;
    }
    // Rounds that are not due only pause, for example while the user is on another page.
    if (!due) continue;
    const RelayReply status = AskRelay(state, relay, RelayStatusTarget(passcode), rounds);
    if (status.abandoned) return;
    // A check that reached no server is tried again next round and not counted.
    if (!status.answered) continue;
    // Only answered checks move the spacing and the count forward.
    state.relayLastCheck = now;
    ++state.relayCheckCount;
    if (status.text == kRelayCheckedReply) {
      state.phoneContactedServer = true;
      RefreshWizard(state);
      return;
    }
  }
}

RelayPairing::~RelayPairing() {
  Stop();
}

bool RelayPairing::Start(HelperState& state, const std::string& passcode) {
  // Joins any earlier thread before stopRequested_ is cleared, so at most one thread runs.
  Stop();
  const std::string setting = state.CurrentSettings().relayHost;
  if (setting.empty()) return false;
  const auto relay = ParseRelayHost(setting);
  if (!relay) {
    state.log.Write("The RelayHost setting \"" + setting +
                    "\" is not a host name with an optional :port; pairing goes without the relay");
    return false;
  }
  stopRequested_ = false;
  const RelayRounds rounds{[this] { return PauseRound(); },
                           [this] { return stopRequested_.load(); }};
  // relay and passcode are copied into the thread, but state is referenced, so the thread must end
  // before state goes; Stop in the destructor ensures that.
  thread_ = std::thread([&state, relay = *relay, passcode, rounds] {
    RelayPairingThread(state, relay, passcode, rounds);
  });
  return true;
}

void RelayPairing::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Setting the flag under the mutex means PauseRound cannot test the predicate, miss this
    // notify and then sleep a whole round.
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool RelayPairing::PauseRound() {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate, true when stopping, so the result is false on stop and true
  // after a plain timeout.
  return !wake_.wait_for(lock, kRelayRoundPause, [this] { return stopRequested_.load(); });
}

}  // namespace vo
