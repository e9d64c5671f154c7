#include "discovery/player_discovery.h"

#include <vector>

#include "app/status_display.h"
#include "discovery/player_list.h"
#include "platform/clock.h"

namespace vo {

namespace {

constexpr std::string_view kLibraryNameKey = "CtlN";

bool Stale(std::uint32_t now, std::uint32_t lastSeen) {
  // Unsigned difference: right across the wrap of the tick count.
  return static_cast<std::uint32_t>(now - lastSeen) > kStaleAfterMs;
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string CutUtf8(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::optional<std::size_t> RowContaining(PlayerListView& list, const std::string& text) {
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    if (list.RowText(row).find(text) != std::string::npos) return row;
  }
  return std::nullopt;
}

}  // namespace

std::string LibraryNameFromTxt(std::string_view txt) {
  // Entries are a length byte followed by "key=value"; the name is the CtlN entry's value, taken
  // whole and never past its entry or the record.
  std::size_t at = 0;
  while (at < txt.size()) {
    std::size_t length = static_cast<unsigned char>(txt[at]);
    std::string_view entry = txt.substr(at + 1, length);
    at += 1 + length;
    if (entry.size() <= kLibraryNameKey.size() || !entry.starts_with(kLibraryNameKey) ||
        entry[kLibraryNameKey.size()] != '=') {
      continue;
    }
    std::string name;
    for (char c : entry.substr(kLibraryNameKey.size() + 1)) {
      if (c != '\0') name += c;
    }
    if (!name.empty()) return name;
    break;
  }
  return kUnknownLibraryName;
}

std::string HostLabelOf(std::string_view hostTarget) {
  int dots = 0;
  for (std::size_t i = hostTarget.size(); i-- > 1;) {
    if (hostTarget[i] != '.') continue;
    if (++dots == 2) return std::string(hostTarget.substr(0, i));
  }
  return std::string(hostTarget);
}

std::string DisplayTextOf(std::string_view hostLabel, std::string_view hostTarget) {
  std::string label(hostLabel);
  int dots = 0;
  for (std::size_t i = label.size(); i-- > 0;) {
    if (label[i] == '.' && ++dots == 4) {
      label.resize(i);
      break;
    }
  }
  return CutUtf8(label + " (" + std::string(hostTarget) + ")", kMaxDisplayTextLength);
}

std::optional<std::string> AddressTextOf(std::string_view recordData) {
  if (recordData.size() < 4) return std::nullopt;
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i) text += '.';
    text += std::to_string(static_cast<unsigned char>(recordData[i]));
  }
  return text;
}

std::unique_ptr<DnsSdOperation> PlayerDiscovery::StartBrowse(std::int32_t* error) {
  return dnsSd_.Browse(
      0, 0, kPlayerServiceType, [this](const BrowseReply& reply) { OnBrowseReply(reply); }, error);
}

void PlayerDiscovery::OnBrowseReply(const BrowseReply& reply) {
  state_.log.Write("didFindService");
  if (!state_.configWindow.load()) return;
  state_.log.Write("hWnd found");
  if (reply.error != kDnsSdNoError) return;
  if (!(reply.flags & kDnsSdFlagAdd)) {
    // A withdrawn instance is left to the sweep, and its lookup ends: resolving it again would
    // only find a cached answer and keep a player present that has gone.
    for (auto& lookup : lookups_) {
      if (lookup.interfaceIndex == reply.interfaceIndex && lookup.name == reply.name) {
        lookup.ended = true;
      }
    }
    return;
  }
  StartLookup(reply);
}

void PlayerDiscovery::StartLookup(const BrowseReply& reply) {
  // Every browse cycle finds each instance again; one lookup at a time is enough.
  for (const auto& lookup : lookups_) {
    if (!lookup.ended && lookup.interfaceIndex == reply.interfaceIndex &&
        lookup.name == reply.name) {
      return;
    }
  }
  if (lookups_.size() >= kMaxPendingLookups) return;
  PlayerLookup& lookup = lookups_.emplace_back();
  lookup.interfaceIndex = reply.interfaceIndex;
  lookup.name = reply.name;
  lookup.stepStarted = state_.platform.clock->TickMs();
  std::int32_t error = kDnsSdNoError;
  lookup.operation = dnsSd_.Resolve(
      kDnsSdFlagForceMulticast, reply.interfaceIndex, reply.name, reply.type, reply.domain,
      [this, &lookup](const ResolveReply& resolved) { OnResolveReply(resolved, lookup); }, &error);
  if (!lookup.operation) lookup.ended = true;
}

void PlayerDiscovery::OnResolveReply(const ResolveReply& reply, PlayerLookup& lookup) {
  state_.log.Write("didResolveService");
  if (!state_.configWindow.load()) return;
  state_.log.Write("hWnd found");
  if (reply.error != kDnsSdNoError || reply.hostTarget.empty()) return;
  lookup.resolved =
      ResolveContext{LibraryNameFromTxt(reply.txt), reply.hostTarget,
                     reply.port ? reply.port : kDefaultDacpPort, reply.interfaceIndex};
}

void PlayerDiscovery::NextStep(PlayerLookup& lookup) {
  if (lookup.step != PlayerLookup::Step::kResolve || !lookup.resolved) {
    lookup.ended = true;
    return;
  }
  // The resolve is released here, outside its own reply function.
  const ResolveContext& context = *lookup.resolved;
  lookup.step = PlayerLookup::Step::kAddress;
  lookup.stepStarted = state_.platform.clock->TickMs();
  std::int32_t error = kDnsSdNoError;
  lookup.operation = dnsSd_.QueryRecord(
      kDnsSdFlagLongLivedQuery, context.interfaceIndex, context.hostTarget, kDnsTypeA, kDnsClassIn,
      [this, &context](const RecordReply& record) { OnAddressReply(record, context); }, &error);
  if (!lookup.operation) lookup.ended = true;
}

void PlayerDiscovery::OnAddressReply(const RecordReply& reply, const ResolveContext& context) {
  if (reply.error != kDnsSdNoError) return;
  auto address = AddressTextOf(reply.data);
  if (!address) return;
  std::string hostLabel = HostLabelOf(context.hostTarget);
  state_.log.Write("didQueryService");
  if (!state_.configWindow.load()) return;
  state_.log.Write("hWnd found");

  std::string displayText = DisplayTextOf(hostLabel, context.hostTarget);
  std::uint32_t now = state_.platform.clock->TickMs();
  bool known = false;
  state_.foundPlayers.Update([&](std::vector<PlayerEntry>& entries) {
    for (auto& entry : entries) {
      if (entry.displayName != displayText) continue;
      // Seen now, so present now, whatever the sweep has not yet caught up with.
      known = true;
      entry.lastSeen = now;
      entry.present = true;
      entry.address = *address;
      entry.dacpPort = context.port;
    }
  });
  if (!known) {
    PlayerEntry entry;
    entry.displayName = displayText;
    entry.libraryName = context.libraryName;
    entry.lastSeen = now;
    entry.address = *address;
    entry.hostLabel = hostLabel;
    entry.present = true;
    entry.dacpPort = context.port;
    AddFoundPlayer(state_, std::move(entry));
    return;
  }
  PlayerListView* list = state_.playerList.load();
  if (list && !RowContaining(*list, displayText)) list->InsertRow(0, displayText);
}

void PlayerDiscovery::SweepStalePlayers() {
  std::uint32_t now = state_.platform.clock->TickMs();
  std::vector<std::string> gone;
  bool anyStale = false;
  bool activePresent = false;
  state_.foundPlayers.Update([&](std::vector<PlayerEntry>& entries) {
    for (auto& entry : entries) {
      if (!entry.addedByHand && Stale(now, entry.lastSeen)) {
        anyStale = true;
        if (entry.present) gone.push_back(entry.displayName);
        entry.present = false;
      }
      activePresent = activePresent || (entry.active && entry.present);
    }
  });
  if (PlayerListView* list = state_.playerList.load()) {
    for (const auto& name : gone) {
      if (auto row = RowContaining(*list, name)) list->DeleteRow(*row);
    }
  }
  if (anyStale && !activePresent) {
    state_.playerConnected = false;
    ShowConnectionStatus(state_);
  }
}

void PlayerDiscovery::EndFinishedLookups() {
  std::uint32_t now = state_.platform.clock->TickMs();
  lookups_.remove_if([now](const PlayerLookup& lookup) {
    auto timeout = lookup.step == PlayerLookup::Step::kResolve ? kResolveTimeout : kAddressTimeout;
    // Unsigned difference: right across the wrap of the tick count.
    return lookup.ended || static_cast<std::uint32_t>(now - lookup.stepStarted) >= timeout.count();
  });
}

bool PlayerDiscovery::ServeReplies(DnsSdOperation* browse, std::chrono::milliseconds wait) {
  std::vector<DnsSdOperation*> operations{browse};
  std::vector<PlayerLookup*> owners{nullptr};
  for (auto& lookup : lookups_) {
    operations.push_back(lookup.operation.get());
    owners.push_back(&lookup);
  }
  std::vector<std::size_t> ready = dnsSd_.WaitForReplies(operations, wait);
  // The lookups' replies first: the browse's reply may end lookups or start new ones.
  for (std::size_t position : ready) {
    if (PlayerLookup* lookup = owners[position]) {
      lookup->operation->ProcessResult();
      NextStep(*lookup);
    }
  }
  if (!ready.empty() && ready.front() == 0) browse->ProcessResult();
  EndFinishedLookups();
  return !ready.empty();
}

void PlayerDiscovery::RunBrowseCycle(std::unique_ptr<DnsSdOperation> browse) {
  if (!browse) {
    std::int32_t error = kDnsSdNoError;
    browse = StartBrowse(&error);
  }
  auto deadline = std::chrono::steady_clock::now() + kBrowseCycle;
  while (state_.running && std::chrono::steady_clock::now() < deadline) {
    ServeReplies(browse.get(), kBrowsePollInterval);
  }
  browse.reset();
  SweepStalePlayers();
}

void PlayerDiscovery::RunBrowseLoop(std::unique_ptr<DnsSdOperation> startupBrowse,
                                    const std::function<void()>& everyCycle) {
  while (state_.running) {
    RunBrowseCycle(std::move(startupBrowse));
    startupBrowse = nullptr;
    if (everyCycle) everyCycle();
  }
}

}  // namespace vo
