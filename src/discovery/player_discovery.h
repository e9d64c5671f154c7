#pragma once
// Finding players: a browse for "_touch-able._tcp." restarted every kBrowseCycle, a resolve of each
// instance found (library name from "CtlN", host target, DACP port), an address query for the host,
// and the sweep that marks players not seen for kStaleAfterMs as gone. The lookups of the instances
// run side by side and across cycles, each bounded by its own time-outs, so that instances that
// never resolve hold up neither the browse nor the players beside them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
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
// How often the browse thread looks at its stop flag and the lookups' time-outs while it waits.
inline constexpr std::chrono::milliseconds kBrowsePollInterval{100};
// Lookups under way at once. Each holds a DNS-SD reference with a socket of its own; a network full
// of announcements that never resolve must not use up the process's descriptors. An instance found
// while this many are under way waits for a later browse cycle.
inline constexpr std::size_t kMaxPendingLookups = 32;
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
  std::uint32_t interfaceIndex = 0;
};

// One instance being looked up: its resolve, then the address query for the host it names. Each
// step ends with its first reply or its time-out.
struct PlayerLookup {
  enum class Step { kResolve, kAddress };

  std::uint32_t interfaceIndex = 0;
  std::string name;
  Step step = Step::kResolve;
  std::unique_ptr<DnsSdOperation> operation;  // the step's
  std::uint32_t stepStarted = 0;              // clock tick
  std::optional<ResolveContext> resolved;     // set by the resolve's reply
  bool ended = false;
};

// Used by the browse thread alone (or, before it starts, by the thread that makes it).
class PlayerDiscovery {
 public:
  PlayerDiscovery(HelperState& state, DnsSdApi& dnsSd) : state_(state), dnsSd_(dnsSd) {}
  PlayerDiscovery(const PlayerDiscovery&) = delete;
  PlayerDiscovery& operator=(const PlayerDiscovery&) = delete;

  // A browse whose replies start lookups here; this object must outlive it.
  std::unique_ptr<DnsSdOperation> StartBrowse(std::int32_t* error);
  // Browse cycles until state.running is cleared. The start-up browse, when given, serves as the
  // first cycle's browse, so it is released exactly once. everyCycle, when given, runs after each
  // cycle.
  void RunBrowseLoop(std::unique_ptr<DnsSdOperation> startupBrowse,
                     const std::function<void()>& everyCycle = {});
  // One browse cycle: the given browse (or a new one) for kBrowseCycle, then its release and the
  // sweep. Lookups still under way go on into the next cycle. Returns early once state.running
  // is cleared.
  void RunBrowseCycle(std::unique_ptr<DnsSdOperation> browse);
  // Waits up to the time for a reply to the browse (may be null) or to a lookup, runs one reply of
  // each that has one, and ends the lookups past their time-out. True when a reply ran.
  bool ServeReplies(DnsSdOperation* browse, std::chrono::milliseconds wait);
  void SweepStalePlayers();
  std::size_t PendingLookups() const { return lookups_.size(); }

  // The reply functions.
  void OnBrowseReply(const BrowseReply& reply);
  void OnResolveReply(const ResolveReply& reply, PlayerLookup& lookup);
  void OnAddressReply(const RecordReply& reply, const ResolveContext& context);

 private:
  void StartLookup(const BrowseReply& reply);
  // After the step's one reply: the address query once resolved, else the end.
  void NextStep(PlayerLookup& lookup);
  void EndFinishedLookups();

  HelperState& state_;
  DnsSdApi& dnsSd_;
  std::list<PlayerLookup> lookups_;  // a list: reply functions hold their lookup's address
};

}  // namespace vo
