/*
 * Checks player discovery and remote registration against ScriptedDnsSd, a DNS-SD library that
 * answers from tables the tests fill, with MemoryRows holding the player list rows. Each discovery
 * pass starts a browse. Its add replies start a resolve per instance and then an address query per
 * host, and ServeAll keeps serving ready replies until ServeReplies reports false, so one
 * DiscoverOnce carries an announced player from browse to a found, listed entry. Time only moves
 * when a test advances the FakeServices clock, which drives the staleness sweeps and the lookup
 * time-outs. Operations report their destruction through ScriptedDnsSd::released, which lets tests
 * count that browses and lookups are let go.
 */
#include "discovery/player_discovery.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "app/status_display.h"
#include "discovery/remote_registration.h"
#include "fakes.h"

namespace vo {
namespace {

using test::FakeServices;

// Builds one DNS-SD TXT entry as a length byte followed by the text, e.g. "CtlN=Den" becomes the
// byte 8 and those eight characters; the length only fits for texts of at most 255 bytes.
std::string TxtEntry(std::string_view text) {
  return std::string(1, static_cast<char>(text.size())) + std::string(text);
}

// A DNS-SD library that answers from tables: browse replies queued by the test, a resolve answer
// per instance name, an address per host. Operations count their releases.
class ScriptedDnsSd : public DnsSdApi {
 public:
  // Holds the replies an operation will deliver, each a callable bound to its answer. It is ready
  // while any remain and never becomes ready once empty, so an unanswered lookup stays pending
  // until discovery times it out.
  class Operation : public DnsSdOperation {
   public:
    Operation(ScriptedDnsSd& owner, std::deque<std::function<void()>> replies)
        : owner_(owner), replies_(std::move(replies)) {}
    // Counting in the owner lets tests check how many operations were destroyed; the owner must
    // outlive every operation it hands out.
    ~Operation() override { ++owner_.released; }
    bool WaitForReply(std::chrono::milliseconds) override { return !replies_.empty(); }
    // Delivers the oldest queued reply; it must only be called after WaitForReply reported one,
    // since front on an empty deque is undefined.
    std::int32_t ProcessResult() override {
      auto reply = std::move(replies_.front());
      replies_.pop_front();
      reply();
      return kDnsSdNoError;
    }
    int Socket() const override { return -1; }

   private:
    ScriptedDnsSd& owner_;
    std::deque<std::function<void()>> replies_;
  };

  std::unique_ptr<DnsSdOperation> Browse(std::uint32_t, std::uint32_t, const std::string& type,
                                         std::function<void(const BrowseReply&)> reply,
                                         std::int32_t* error) override {
    browsedTypes.push_back(type);
    // A failing browse sets the error and returns no operation.
    if (browseFails) {
      *error = -65537;
      return nullptr;
    }
    std::deque<std::function<void()>> replies;
    // Copies the queued browse replies at call time, so each browse replays the same set in order
    // and later edits of browseReplies only reach later browses.
    for (const auto& found : browseReplies) replies.push_back([reply, found] { reply(found); });
    return std::make_unique<Operation>(*this, std::move(replies));
  }
  std::unique_ptr<DnsSdOperation> Resolve(std::uint32_t flags, std::uint32_t,
                                          const std::string& name, const std::string&,
                                          const std::string&,
                                          std::function<void(const ResolveReply&)> reply,
                                          std::int32_t*) override {
    resolveFlags = flags;
    resolvedNames.push_back(name);
    std::deque<std::function<void()>> replies;
    // Answers are looked up by instance name; an unknown name gets an operation with no reply.
    if (auto found = resolves.find(name); found != resolves.end()) {
      replies.push_back([reply, answer = found->second] { reply(answer); });
    }
    return std::make_unique<Operation>(*this, std::move(replies));
  }
  std::unique_ptr<DnsSdOperation> QueryRecord(std::uint32_t flags, std::uint32_t,
                                              const std::string& name, std::uint16_t type,
                                              std::uint16_t recordClass,
                                              std::function<void(const RecordReply&)> reply,
                                              std::int32_t*) override {
    queryFlags = flags;
    std::deque<std::function<void()>> replies;
    // Keyed by host target, so all instances resolving to one host share its address; the answer
    // carries the raw address bytes as record data.
    if (auto found = addresses.find(name); found != addresses.end()) {
      RecordReply answer{0, 0, 0, name, type, recordClass, found->second, 120};
      replies.push_back([reply, answer] { reply(answer); });
    }
    return std::make_unique<Operation>(*this, std::move(replies));
  }
  std::unique_ptr<DnsSdOperation> Register(std::uint32_t, std::uint32_t, const std::string& name,
                                           const std::string& type, std::uint16_t port,
                                           std::string_view txt,
                                           std::function<void(const RegisterReply&)> reply,
                                           std::int32_t*) override {
    registered = {name, type, port, std::string(txt)};
    ++registrations;
    std::deque<std::function<void()>> replies;
    // Queued register replies go to this registration only; clearing them leaves any later
    // registration without a reply.
    for (const auto& answer : registerReplies)
      replies.push_back([reply, answer] { reply(answer); });
    registerReplies.clear();
    return std::make_unique<Operation>(*this, std::move(replies));
  }
  std::string BuildTxtRecord(const TxtEntries& entries) override {
    std::string bytes;
    // Each entry is written as key=value behind its length byte, in the order the entries are
    // iterated.
    for (const auto& [key, value] : entries) bytes += TxtEntry(key + "=" + value);
    return bytes;
  }
  // Answers at once: a reply that the tables hold is there from the start, one they lack never is.
  std::vector<std::size_t> WaitForReplies(const std::vector<DnsSdOperation*>& operations,
                                          std::chrono::milliseconds) override {
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < operations.size(); ++i) {
      // Null entries are skipped; a zero wait is enough because readiness depends only on the
      // reply queue.
      if (operations[i] && operations[i]->WaitForReply(std::chrono::milliseconds(0))) {
        ready.push_back(i);
      }
    }
    return ready;
  }

  // A player announced as name on host (e.g. "studio-pc.local.") at the address bytes.
  void AnnouncePlayer(const std::string& name, const std::string& host, const std::string& txt,
                      std::string address, std::uint16_t port = 3689) {
    // Queues an add on interface 2, answers the resolve with the full service name, host, port and
    // TXT, and maps the host to its address; announcing the same name again replaces its resolve
    // answer.
    browseReplies.push_back({kDnsSdFlagAdd, 2, 0, name, kPlayerServiceType, "local."});
    resolves[name] = {0, 2, 0, name + "._touch-able._tcp.local.", host, port, txt};
    addresses[host] = std::move(address);
  }

  std::vector<BrowseReply> browseReplies;
  std::map<std::string, ResolveReply> resolves;
  std::map<std::string, std::string> addresses;
  bool browseFails = false;
  std::vector<RegisterReply> registerReplies;  // for the next registration
  int registrations = 0;
  std::vector<std::string> browsedTypes;
  std::vector<std::string> resolvedNames;
  // These hold the flags of the latest resolve and address query only.
  std::uint32_t resolveFlags = 0;
  std::uint32_t queryFlags = 0;
  int released = 0;
  struct {
    std::string name, type;
    std::uint16_t port = 0;
    std::string txt;
  } registered;
};

// Player list rows kept in a vector; RowText and SetRowText throw on a row out of range, while
// InsertRow and DeleteRow expect a valid position. No row is ever selected.
class MemoryRows : public PlayerListView {
 public:
  std::size_t RowCount() const override { return rows.size(); }
  std::string RowText(std::size_t row) const override { return rows.at(row); }
  void SetRowText(std::size_t row, std::string_view text) override { rows.at(row) = text; }
  void InsertRow(std::size_t row, std::string_view text) override {
    rows.insert(rows.begin() + static_cast<long>(row), std::string(text));
  }
  void DeleteRow(std::size_t row) override { rows.erase(rows.begin() + static_cast<long>(row)); }
  std::optional<std::size_t> SelectedRow() const override { return std::nullopt; }
  std::vector<std::string> rows;
};

// Members are built in declaration order, so state gets its platform from services before
// PlayerDiscovery is bound to state and dnsSd; the window and rows are hooked into state only once
// all members exist.
class Discovery : public ::testing::Test {
 protected:
  Discovery() : state(services.MakePlatform()) {
    state.configWindow = &window;
    state.playerList = &rows;
  }

  // Runs the replies of the browse and of the lookups it starts until none is left.
  void ServeAll(DnsSdOperation* browse) {
    // Each call serves whatever is ready with no wait; the loop ends at the first call that
    // reports false.
    while (discovery.ServeReplies(browse, std::chrono::milliseconds(0))) {
    }
  }
  // One browse cycle's replies, without the cycle's wait.
  void DiscoverOnce() {
    std::int32_t error = 0;
    // The browse is destroyed at the end of this scope, which counts in dnsSd.released; lookups it
    // started may stay pending in discovery.
    auto browse = discovery.StartBrowse(&error);
    ServeAll(browse.get());
  }
  void Sweep() { discovery.SweepStalePlayers(); }

  FakeServices services;
  test::FakeDialog window;
  MemoryRows rows;
  ScriptedDnsSd dnsSd;
  HelperState state;
  PlayerDiscovery discovery{state, dnsSd};
  // Four TXT entries whose CtlN value gives the library name "Studio Library".
  const std::string kStudioTxt = TxtEntry("txtvers=1") + TxtEntry("CtlN=Studio Library") +
                                 TxtEntry("Ver=131075") + TxtEntry("DbId=0123456789ABCDEF");
};

TEST(DiscoveryTexts, LibraryNameIsTheCtlNEntryAndNeverReadsPastTheRecord) {
  struct Case {
    std::string txt;
    std::string expected;
  };
  // CtlN is found in any entry position, zero bytes in its value are dropped, the key must begin
  // its entry (so "Name=CtlN=Wrong" does not match), and a missing or empty value gives "Unknown
  // name".
  const Case cases[] = {
      {TxtEntry("CtlN=Living Room") + TxtEntry("RemV=10000"), "Living Room"},
      {TxtEntry("CtlN=Living Room") + TxtEntry("Pair=72188438742742C8"), "Living Room"},
      {TxtEntry("txtvers=1") + TxtEntry("CtlN=Den") + TxtEntry("OSsi=0x1F5"), "Den"},
      {TxtEntry("CtlN=Den"), "Den"},
      {TxtEntry(std::string("CtlN=D\0e\0n", 10)), "Den"},
      {TxtEntry("Name=CtlN=Wrong") + TxtEntry("txtvers=1"), "Unknown name"},
      {TxtEntry("txtvers=1"), "Unknown name"},
      {TxtEntry("CtlN="), "Unknown name"},
      {"", "Unknown name"},
      {std::string("\x30") + "CtlN=Cut", "Cut"},  // declared longer than the record
  };
  // In the last case the length byte claims 48 bytes but only 8 follow; the entry is cut at the
  // record's end and still yields "Cut".
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryNameFromTxt(c.txt), c.expected) << ::testing::PrintToString(c.txt);
  }
}

TEST(DiscoveryTexts, HostLabelDisplayTextAndAddress) {
  struct Case {
    std::string hostTarget, label, display;
  };
  // Only a trailing "local." with its final dot is stripped for the label. The display text keeps
  // at most the first two dot parts of the label, then the full host in parentheses, as
  // "a.b.c.d.e.f" shows.
  const Case cases[] = {
      {"studio-pc.local.", "studio-pc", "studio-pc (studio-pc.local.)"},
      {"studio-pc.local", "studio-pc.local", "studio-pc.local (studio-pc.local)"},
      {"den.office.local.", "den.office", "den.office (den.office.local.)"},
      {"a.b.c.d.e.f.local.", "a.b.c.d.e.f", "a.b (a.b.c.d.e.f.local.)"},
      {"host", "host", "host (host)"},
  };
  for (const auto& c : cases) {
    std::string label = HostLabelOf(c.hostTarget);
    EXPECT_EQ(label, c.label) << c.hostTarget;
    EXPECT_EQ(DisplayTextOf(label, c.hostTarget), c.display) << c.hostTarget;
  }
  // A 300-character label is cut so that the whole display text is exactly kMaxDisplayTextLength
  // long.
  EXPECT_EQ(DisplayTextOf(std::string(300, 'x'), "x.local.").size(), kMaxDisplayTextLength);

  // AddressTextOf writes the first four bytes as dotted decimal, ignores any further bytes and
  // gives nothing for fewer than four.
  EXPECT_EQ(AddressTextOf(std::string("\xC0\xA8\x01\xFE", 4)), "192.168.1.254");
  EXPECT_EQ(AddressTextOf(std::string("\x0A\x00\x00\x07\x99", 5)), "10.0.0.7");
  EXPECT_EQ(AddressTextOf(std::string("\x0A\x00\x00", 3)), std::nullopt);
}

TEST_F(Discovery, TheFirstPlayerFoundBecomesActiveWithItsResolvedPort) {
  dnsSd.AnnouncePlayer("Studio", "studio-pc.local.", kStudioTxt, std::string("\x0A\x00\x00\x07", 4),
                       3690);
  DiscoverOnce();

  // Resolves are sent with forced multicast and address queries as long-lived queries.
  EXPECT_EQ(dnsSd.resolveFlags, kDnsSdFlagForceMulticast);
  EXPECT_EQ(dnsSd.queryFlags, kDnsSdFlagLongLivedQuery);
  auto players = state.foundPlayers.Snapshot();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].displayName, "studio-pc (studio-pc.local.)");
  EXPECT_EQ(players[0].libraryName, "Studio Library");
  EXPECT_EQ(players[0].address, "10.0.0.7");
  EXPECT_EQ(players[0].hostLabel, "studio-pc");
  // The port comes from the resolve answer, here 3690, not the default 3689.
  EXPECT_EQ(players[0].dacpPort, 3690);
  EXPECT_TRUE(players[0].present);
  EXPECT_TRUE(players[0].active);
  // Only the active player's row carries the "Active: " prefix.
  EXPECT_EQ(rows.rows, std::vector<std::string>{"Active: studio-pc (studio-pc.local.)"});
  EXPECT_TRUE(services.settingsStore.texts.empty()) << "the first player is not remembered";
}

TEST_F(Discovery, ALaterPlayerBecomesActiveOnlyWhenItIsTheRememberedOne) {
  dnsSd.AnnouncePlayer("Studio", "studio-pc.local.", kStudioTxt,
                       std::string("\x0A\x00\x00\x07", 4));
  DiscoverOnce();
  // Clearing the browse queue makes the next pass announce only the new player, while the earlier
  // resolve and address answers stay.
  dnsSd.browseReplies.clear();
  dnsSd.AnnouncePlayer("Den", "den.local.", TxtEntry("CtlN=Den"),
                       std::string("\x0A\x00\x00\x08", 4));
  DiscoverOnce();
  auto players = state.foundPlayers.Snapshot();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_TRUE(players[0].active);
  EXPECT_FALSE(players[1].active);
  // New players are inserted at the top of the list without the prefix, while foundPlayers keeps
  // them in the order found.
  EXPECT_EQ(rows.rows.front(), "den (den.local.)");

  // Set to the value the Kitchen player is remembered under, so finding it moves the active mark
  // away from Studio.
  state.rememberedPlayer = "Kitchenkitchen";
  dnsSd.browseReplies.clear();
  dnsSd.AnnouncePlayer("Kitchen", "kitchen.local.", TxtEntry("CtlN=Kitchen"),
                       std::string("\x0A\x00\x00\x09", 4));
  DiscoverOnce();
  players = state.foundPlayers.Snapshot();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_FALSE(players[0].active);
  EXPECT_TRUE(players[2].active);
  // The index is the entry's place in foundPlayers, third found, not its row.
  EXPECT_EQ(state.foundPlayers.FindActivePlayer(), 2u);
}

TEST_F(Discovery, SweepMarksPlayersGoneAfterSixSecondsAcrossTheTickWrap) {
  // With lastSeen at 0xFFFFF000, adding 6001 wraps the tick to 0x771, and the unsigned difference
  // 0x771 - 0xFFFFF000 is still 6001, so staleness holds across the wrap.
  services.clock.now = 0xFFFFF000u;  // 4096 ms before the tick count wraps
  dnsSd.AnnouncePlayer("Studio", "studio-pc.local.", kStudioTxt,
                       std::string("\x0A\x00\x00\x07", 4));
  DiscoverOnce();
  state.playerConnected = true;

  // A player goes stale only when strictly more than kStaleAfterMs has passed.
  services.clock.now += kStaleAfterMs;
  Sweep();
  EXPECT_TRUE(state.foundPlayers.At(0)->present) << "exactly 6000 ms is not stale";
  EXPECT_TRUE(state.playerConnected);

  services.clock.now += 1;
  Sweep();
  // Going stale removes the row, drops the connection and shows "Not connected" in the status
  // label, but the entry stays in foundPlayers, marked not present.
  EXPECT_FALSE(state.foundPlayers.At(0)->present);
  EXPECT_TRUE(rows.rows.empty());
  EXPECT_FALSE(state.playerConnected);
  EXPECT_EQ(window.ControlText(kPlayerStatusLabel), "Not connected");

  // It comes back under the same index, at the top of the list, and active again.
  DiscoverOnce();
  // Rediscovery reuses the same entry instead of appending a new one, and it becomes active again.
  auto players = state.foundPlayers.Snapshot();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_TRUE(players[0].present);
  EXPECT_EQ(state.foundPlayers.FindActivePlayer(), 0u);
  EXPECT_EQ(rows.rows.size(), 1u);
}

TEST_F(Discovery, PlayersAddedByHandAreNeverSwept) {
  PlayerEntry manual;
  manual.displayName = "media (10.0.0.9:3689)";
  manual.address = "10.0.0.9";
  manual.present = true;
  // Entries added by hand are skipped by the sweep however old lastSeen is, here 60 s.
  manual.addedByHand = true;
  manual.lastSeen = services.clock.now;
  state.foundPlayers.Append(manual);
  services.clock.now += 60000;
  Sweep();
  EXPECT_TRUE(state.foundPlayers.At(0)->present);
}

TEST_F(Discovery, WithdrawnOrSilentInstancesAddNothing) {
  // Without the add flag a browse reply is a withdrawal and starts no resolve.
  dnsSd.browseReplies.push_back({0, 2, 0, "Gone", kPlayerServiceType, "local."});
  dnsSd.browseReplies.push_back({kDnsSdFlagAdd, 2, 0, "Silent", kPlayerServiceType, "local."});
  // NoAddress resolves to a host with no address answer and Short to a host whose two bytes are
  // too few for an address, so neither is added; Silent gets no resolve answer at all.
  dnsSd.resolves["NoAddress"] = {0, 2, 0, "NoAddress", "nowhere.local.", 3689, ""};
  dnsSd.browseReplies.push_back({kDnsSdFlagAdd, 2, 0, "NoAddress", kPlayerServiceType, "local."});
  dnsSd.addresses["short.local."] = std::string("\x0A\x00", 2);
  dnsSd.resolves["Short"] = {0, 2, 0, "Short", "short.local.", 3689, ""};
  dnsSd.browseReplies.push_back({kDnsSdFlagAdd, 2, 0, "Short", kPlayerServiceType, "local."});
  DiscoverOnce();
  // Only the three added instances were resolved, in browse order.
  EXPECT_EQ(dnsSd.resolvedNames, (std::vector<std::string>{"Silent", "NoAddress", "Short"}));
  EXPECT_EQ(state.foundPlayers.Size(), 0u);
  EXPECT_TRUE(rows.rows.empty());
}

// Services that players gone without a goodbye leave behind: they resolve to a host that never
// answers for its address.
TEST_F(Discovery, HostsThatNeverAnswerNeitherHoldUpNorSweepThePlayerBesideThem) {
  // Both instances resolve to gone.local., which has no address, so each pass leaves two lookups
  // pending next to Studio's finished one.
  for (const std::string name : {"Left 1", "Left 2"}) {
    dnsSd.browseReplies.push_back({kDnsSdFlagAdd, 2, 0, name, kPlayerServiceType, "local."});
    dnsSd.resolves[name] = {0, 2, 0, name + "._touch-able._tcp.local.", "gone.local.", 3689, ""};
  }
  dnsSd.AnnouncePlayer("Studio", "studio-pc.local.", kStudioTxt,
                       std::string("\x0A\x00\x00\x07", 4));
  DiscoverOnce();
  state.playerConnected = true;  // logged in to the player found
  for (int cycle = 1; cycle <= 3; ++cycle) {
    EXPECT_EQ(discovery.PendingLookups(), 2u) << "the two address queries, cycle " << cycle;
    // A browse cycle's worth of time must take the stuck queries past their time-out; serving with
    // no browse only services the lookups.
    services.clock.now += static_cast<std::uint32_t>(kBrowseCycle.count());
    discovery.ServeReplies(nullptr, std::chrono::milliseconds(0));
    EXPECT_EQ(discovery.PendingLookups(), 0u) << "past their time-out, cycle " << cycle;
    Sweep();
    auto player = state.foundPlayers.At(0);
    ASSERT_TRUE(player);
    // The stuck neighbours must not make the sweep drop Studio or end its connection.
    EXPECT_TRUE(player->present) << "cycle " << cycle;
    EXPECT_TRUE(player->active) << "cycle " << cycle;
    // The next pass starts the two lookups again, which the next cycle's first check expects.
    DiscoverOnce();
  }
  EXPECT_TRUE(state.playerConnected);
}

TEST_F(Discovery, ALookupUnderWayIsStartedOnceAndEndsAtItsTimeOutOrWhenWithdrawn) {
  dnsSd.resolves["Left"] = {0, 2, 0, "Left._touch-able._tcp.local.", "gone.local.", 3689, ""};
  dnsSd.browseReplies.push_back({kDnsSdFlagAdd, 2, 0, "Left", kPlayerServiceType, "local."});
  dnsSd.browseReplies.push_back({kDnsSdFlagAdd, 2, 0, "Silent", kPlayerServiceType, "local."});
  DiscoverOnce();
  // A second pass while both lookups are pending starts no second resolve for either.
  DiscoverOnce();
  EXPECT_EQ(dnsSd.resolvedNames, (std::vector<std::string>{"Left", "Silent"}));
  EXPECT_EQ(discovery.PendingLookups(), 2u);

  // Replacing the queue with only a withdrawal of Left ends Left's lookup and leaves Silent's.
  dnsSd.browseReplies = {{0, 2, 0, "Left", kPlayerServiceType, "local."}};
  DiscoverOnce();
  EXPECT_EQ(discovery.PendingLookups(), 1u) << "the withdrawn instance's lookup ended";

  // Silent's lookup started at the first pass; one millisecond short of kResolveTimeout it is
  // kept, and reaching kResolveTimeout ends it.
  services.clock.now += static_cast<std::uint32_t>(kResolveTimeout.count()) - 1;
  discovery.ServeReplies(nullptr, std::chrono::milliseconds(0));
  EXPECT_EQ(discovery.PendingLookups(), 1u);
  services.clock.now += 1;
  discovery.ServeReplies(nullptr, std::chrono::milliseconds(0));
  EXPECT_EQ(discovery.PendingLookups(), 0u);
}

TEST_F(Discovery, LookupsUnderWayStayWithinTheirLimitAndAreReleasedAtTheirTimeOut) {
  // Eight more silent instances than lookups may be pending at once.
  for (std::size_t i = 0; i < kMaxPendingLookups + 8; ++i) {
    std::string name = "Silent " + std::to_string(i);
    dnsSd.browseReplies.push_back({kDnsSdFlagAdd, 2, 0, name, kPlayerServiceType, "local."});
  }
  DiscoverOnce();
  // Instances past the limit are not resolved in this pass.
  EXPECT_EQ(dnsSd.resolvedNames.size(), kMaxPendingLookups);
  EXPECT_EQ(discovery.PendingLookups(), kMaxPendingLookups);

  services.clock.now += static_cast<std::uint32_t>(kResolveTimeout.count());
  discovery.ServeReplies(nullptr, std::chrono::milliseconds(0));
  EXPECT_EQ(discovery.PendingLookups(), 0u);
  // Each timed-out lookup is destroyed, plus the browse released when DiscoverOnce returned.
  EXPECT_EQ(dnsSd.released, static_cast<int>(kMaxPendingLookups) + 1) << "and the browse";
}

TEST_F(Discovery, WithoutAConfigurationWindowRepliesChangeNothing) {
  // With no configuration window, replies are served but no player is recorded.
  state.configWindow = nullptr;
  dnsSd.AnnouncePlayer("Studio", "studio-pc.local.", kStudioTxt,
                       std::string("\x0A\x00\x00\x07", 4));
  DiscoverOnce();
  EXPECT_EQ(state.foundPlayers.Size(), 0u);
}

TEST_F(Discovery, TheStartupBrowseIsReleasedExactlyOnce) {
  // With running already false, RunBrowseLoop runs no cycle and only releases the start-up browse
  // it took over.
  state.running = false;
  std::int32_t error = 0;
  auto startup = discovery.StartBrowse(&error);
  discovery.RunBrowseLoop(std::move(startup));
  EXPECT_EQ(dnsSd.released, 1);

  state.running = true;
  // Stops the loop from another thread after 300 ms.
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    state.running = false;
  });
  dnsSd.released = 0;
  discovery.RunBrowseLoop(discovery.StartBrowse(&error));
  stopper.join();
  EXPECT_EQ(dnsSd.released, 1) << "the first cycle used the start-up browse";
  // Only the two StartBrowse calls here browsed, so during those 300 ms the loop started no browse
  // of its own.
  EXPECT_EQ(dnsSd.browsedTypes.size(), 2u);
}

TEST_F(Discovery, RegistrationAnnouncesTheRemoteWithItsTxtRecord) {
  // The result holds the start-up browse for the caller to serve.
  auto registration =
      RegisterRemoteService(state, dnsSd, discovery, 8910, {"192.168.1.20", "10.0.0.5"});
  EXPECT_TRUE(registration.started);
  EXPECT_NE(registration.startupBrowse, nullptr);
  EXPECT_EQ(dnsSd.registered.name, "Didura Dirudiz Evivaz Odivodo");
  EXPECT_EQ(dnsSd.registered.type, "_touch-remote._tcp.");
  EXPECT_EQ(dnsSd.registered.port, 8910);
  // Each TXT entry is preceded by its length, e.g. 0x0A for the ten characters of "RemV=10000".
  const std::string expected =
      "\x12"
      "DvNm=VuvarerOvozed"
      "\x0A"
      "RemV=10000"
      "\x09"
      "DvTy=iPod"
      "\x0B"
      "RemN=Remote"
      "\x09"
      "txtvers=1"
      "\x15"
      "Pair=72188438742742C8";
  EXPECT_EQ(dnsSd.registered.txt, expected);
  // The addresses are joined with CR LF for display and with commas for the list.
  EXPECT_EQ(state.localAddressesText, "192.168.1.20\r\n10.0.0.5");
  EXPECT_EQ(state.localAddressesList, "192.168.1.20,10.0.0.5");

  // A single address gets no separator.
  auto single = RegisterRemoteService(state, dnsSd, discovery, 8910, {"192.168.1.20"});
  EXPECT_EQ(state.localAddressesText, "192.168.1.20");
  EXPECT_EQ(state.localAddressesList, "192.168.1.20");
}

TEST_F(Discovery, TheStartupBrowseFindsPlayersAfterTheRegistrationReturned) {
  dnsSd.AnnouncePlayer("Studio", "studio-pc.local.", kStudioTxt,
                       std::string("\x0A\x00\x00\x07", 4));
  auto registration = RegisterRemoteService(state, dnsSd, discovery, 8910, {});
  ASSERT_NE(registration.startupBrowse, nullptr);
  // The player comes from serving the browse handed back after registration returned.
  ServeAll(registration.startupBrowse.get());
  EXPECT_EQ(state.foundPlayers.Size(), 1u);
}

TEST_F(Discovery, ARegistrationThatTheServiceDroppedIsMadeAgain) {
  // An add reply with no error, which the first registration receives.
  dnsSd.registerReplies.push_back(
      {kDnsSdFlagAdd, kDnsSdNoError, kRemoteInstanceName, kRemoteServiceType, "local."});
  auto registration = RegisterRemoteService(state, dnsSd, discovery, 8910, {});
  KeepRemoteServiceRegistered(state, dnsSd, registration);
  // Its reply reports no error, so nothing is registered again.
  EXPECT_EQ(dnsSd.registrations, 1) << "an established registration stays";

  // The daemon went away: the registration's reply says so, and the next cycle registers again.
  dnsSd.registerReplies.push_back({0, -65563, "", "", ""});
  // Releases the old operation first, then registers anew by hand (registration 2) with a callback
  // that sets the failed flag on any error; the capture copies the handle, so callback and
  // registration see one flag.
  registration.service = nullptr;
  registration.service = dnsSd.Register(
      0, 0, kRemoteInstanceName, kRemoteServiceType, 8910, "",
      [failed = registration.failed](const RegisterReply& r) {
        if (r.error) failed->store(true);
      },
      nullptr);
  // Serving the failing reply sets failed, and the call registers again (registration 3) with the
  // same port and TXT; that one gets no reply, so a further call leaves it.
  KeepRemoteServiceRegistered(state, dnsSd, registration);
  EXPECT_EQ(dnsSd.registrations, 3);
  EXPECT_EQ(dnsSd.registered.port, 8910);
  EXPECT_EQ(dnsSd.registered.txt, registration.txt);
  KeepRemoteServiceRegistered(state, dnsSd, registration);
  EXPECT_EQ(dnsSd.registrations, 3);
}

TEST_F(Discovery, RegistrationStopsWhenTheStartupBrowseFails) {
  // A failed start-up browse ends registration before Register is called, so registered stays
  // empty.
  dnsSd.browseFails = true;
  auto registration = RegisterRemoteService(state, dnsSd, discovery, 8910, {"192.168.1.20"});
  EXPECT_FALSE(registration.started);
  EXPECT_EQ(registration.service, nullptr);
  EXPECT_TRUE(dnsSd.registered.name.empty());
}

}  // namespace
}  // namespace vo
