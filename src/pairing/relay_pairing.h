#pragma once
// Pairing through a relay server: the helper registers the passcode and this computer's
// addresses with the server named by the RelayHost setting, then asks, while the pairing window
// shows its phone page, whether a phone has come for that passcode. Progress goes to the pairing
// window through HelperState's flags and a refresh.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/helper_state.h"

namespace vo {

inline constexpr char kRelayAgent[] = "Remote/1.2.1";
// The relay server's answer once a phone has asked it for this passcode.
inline constexpr std::string_view kRelayCheckedReply = "checked";
inline constexpr std::chrono::milliseconds kRelayRoundPause{1000};
// A phone's user needs some seconds to type the passcode; asking more often only loads the server.
inline constexpr std::uint32_t kRelayCheckSpacingMs = 10000;
// About five minutes of checking on the phone page; after that the user pairs by address.
inline constexpr int kMaxRelayChecks = 30;

struct RelayEndpoint {
  std::string host;  // as given; an IPv6 address keeps its brackets
  std::uint16_t port = 80;
};

// "host" or "host:port" (an IPv6 address in brackets); empty for an empty or unusable setting.
std::optional<RelayEndpoint> ParseRelayHost(std::string_view setting);

std::string RelayRegistrationTarget(std::string_view localAddressesList, std::string_view passcode);
std::string RelayStatusTarget(std::string_view passcode);

// How the rounds wait, so that tests can run them without a clock of their own.
struct RelayRounds {
  // Waits one round; false once the rounds are to end.
  std::function<bool()> pause;
  // Asked by every request while it waits: true gives the request up at once.
  std::function<bool()> stopping;
};

// One opening's relay rounds on the calling thread: the registration, then the status checks
// while the window is open. `passcode` is the one the window shows.
void RelayPairingThread(HelperState& state, const RelayEndpoint& relay, const std::string& passcode,
                        const RelayRounds& rounds);

// The relay thread of one opening of the pairing window. Stop (and the destructor) wakes the
// thread from its pause, gives up its request and joins it, so the thread never outlives the
// window's state.
class RelayPairing {
 public:
  RelayPairing() = default;
  ~RelayPairing();
  RelayPairing(const RelayPairing&) = delete;
  RelayPairing& operator=(const RelayPairing&) = delete;

  // Ends a thread still running, then starts one when RelayHost names a server; returns whether
  // it started.
  bool Start(HelperState& state, const std::string& passcode);
  void Stop();

 private:
  bool PauseRound();

  std::mutex mutex_;              // guards the wait on wake_; stopRequested_ is also atomic
  std::condition_variable wake_;  // signalled by Stop
  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
};

}  // namespace vo
