#pragma once
// Finding players: a browse for "_touch-able._tcp." restarted every kBrowseCycle, a resolve of each
// instance found (library name from "CtlN", host target, DACP port), an address query for the host,
// and the sweep that marks players not seen for kStaleAfterMs as gone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/helper_state.h"
#include "platform/dnssd_api.h"

namespace vo {

inline constexpr char kPlayerServiceType[] = "_touch-able._tcp.";
inline constexpr std::chrono::milliseconds kBrowseCycle{3000};
inline constexpr std::uint32_t kStaleAfterMs = 6000;
// A player answers a resolve or an address query on the local network within a second; one that
// has gone must not hold discovery longer than this.
inline constexpr std::chrono::milliseconds kResolveTimeout{2000};
inline constexpr std::chrono::milliseconds kAddressTimeout{2000};
// How often the browse thread looks at its stop flag while it waits for replies.
inline constexpr std::chrono::milliseconds kBrowsePollInterval{100};
// The row text of a player is at most this many bytes.
inline constexpr std::size_t kMaxDisplayTextLength = 259;

// The value of the "CtlN" entry of a TXT record, or "Unknown name".
std::string LibraryNameFromTxt(std::string_view txt);
// The host target without its last two dot-separated parts: "studio-pc.local." gives "studio-pc".
std::string HostLabelOf(std::string_view hostTarget);
// The player's row text: "studio-pc (studio-pc.local.)".
std::string DisplayTextOf(std::string_view hostLabel, std::string_view hostTarget);
// The dotted IPv4 address of an A record's data; nothing when the data is shorter than 4 bytes.
std::optional<std::string> AddressTextOf(std::string_view recordData);

// What the resolve reply hands to the address reply.
struct ResolveContext {
  std::string libraryName;
  std::string hostTarget;
  std::uint16_t port = kDefaultDacpPort;
};

class PlayerDiscovery {
 public:
  PlayerDiscovery(HelperState& state, DnsSdApi& dnsSd) : state_(state), dnsSd_(dnsSd) {}

  // One browse cycle: the given browse (or a new one) for kBrowseCycle, then its release and the
  // sweep. Returns early once state.running is cleared.
  void RunBrowseCycle(std::unique_ptr<DnsSdOperation> browse);
  // The reply functions of the chain; each bounded wait happens inside the reply that started it.
  void OnBrowseReply(const BrowseReply& reply);
  void OnResolveReply(const ResolveReply& reply);
  void OnAddressReply(const RecordReply& reply, const ResolveContext& context);
  void SweepStalePlayers();

  std::unique_ptr<DnsSdOperation> StartBrowse(std::int32_t* error);

 private:
  HelperState& state_;
  DnsSdApi& dnsSd_;
};

// The browse thread: browse cycles until state.running is cleared. The start-up browse, when
// given, serves as the first cycle's browse, so it is released exactly once.
// everyCycle, when given, runs on the browse thread after each cycle.
void PlayerBrowseLoop(HelperState& state, DnsSdApi& dnsSd,
                      std::unique_ptr<DnsSdOperation> startupBrowse,
                      const std::function<void()>& everyCycle = {});

}  // namespace vo
