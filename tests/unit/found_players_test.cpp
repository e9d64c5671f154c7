#include "discovery/found_players.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vo {
namespace {

struct Flags {
  bool active;
  bool present;
};

PlayerEntry Player(std::size_t number, Flags flags) {
  PlayerEntry entry;
  entry.displayName = "player" + std::to_string(number) + " (player.local.)";
  entry.address = "10.0.0." + std::to_string(number);
  entry.active = flags.active;
  entry.present = flags.present;
  return entry;
}

void Fill(FoundPlayers& players, const std::vector<Flags>& flags) {
  for (std::size_t i = 0; i < flags.size(); ++i) players.Append(Player(i, flags[i]));
}

std::vector<bool> ActiveFlags(const FoundPlayers& players) {
  std::vector<bool> flags;
  for (const PlayerEntry& entry : players.Snapshot()) flags.push_back(entry.active);
  return flags;
}

constexpr Flags kActivePresent{true, true};
constexpr Flags kActiveGone{true, false};
constexpr Flags kPresent{false, true};
constexpr Flags kGone{false, false};

struct ActiveCase {
  const char* name;
  std::vector<Flags> flags;
  std::optional<std::size_t> active;
};

void PrintTo(const ActiveCase& c, std::ostream* os) {
  *os << c.name;
}

class ActivePlayerTest : public testing::TestWithParam<ActiveCase> {};

TEST_P(ActivePlayerTest, IsFirstEntryBothActiveAndPresent) {
  FoundPlayers players;
  Fill(players, GetParam().flags);
  EXPECT_EQ(players.FindActivePlayer(), GetParam().active);
  auto entry = players.ActivePlayer();
  ASSERT_EQ(entry.has_value(), GetParam().active.has_value());
  if (entry) {
    EXPECT_EQ(entry->address, "10.0.0." + std::to_string(*GetParam().active));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ActivePlayerTest,
    testing::Values(ActiveCase{"Empty", {}, std::nullopt},
                    ActiveCase{"NoneActive", {kPresent, kGone}, std::nullopt},
                    ActiveCase{"ActiveButGone", {kActiveGone, kPresent}, std::nullopt},
                    ActiveCase{"One", {kPresent, kActivePresent, kGone}, 1},
                    ActiveCase{"LowerIndexWins", {kGone, kActivePresent, kActivePresent}, 1},
                    ActiveCase{"GoneOneSkipped", {kActiveGone, kPresent, kActivePresent}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FoundPlayers, IndexesStayWhilePlayersComeAndGo) {
  FoundPlayers players;
  EXPECT_EQ(players.Append(Player(0, kPresent)), 0u);
  EXPECT_EQ(players.Append(Player(1, kActivePresent)), 1u);
  EXPECT_EQ(players.FindActivePlayer(), 1u);

  players.Update([](std::vector<PlayerEntry>& entries) { entries[1].present = false; });
  EXPECT_EQ(players.FindActivePlayer(), std::nullopt);
  EXPECT_EQ(players.Append(Player(2, kPresent)), 2u);

  players.Update([](std::vector<PlayerEntry>& entries) { entries[1].present = true; });
  EXPECT_EQ(players.FindActivePlayer(), 1u);
  EXPECT_EQ(players.Size(), 3u);
  EXPECT_EQ(players.At(1)->address, "10.0.0.1");
  EXPECT_EQ(players.At(3), std::nullopt);
}

TEST(FoundPlayers, ActivateByAddressLeavesOneActive) {
  FoundPlayers players;
  Fill(players, {kActivePresent, kPresent, kActiveGone, kPresent});
  players.Append(Player(1, kPresent));  // a second entry with the same address

  EXPECT_TRUE(players.ActivateByAddress("10.0.0.1"));
  EXPECT_EQ(ActiveFlags(players), (std::vector<bool>{false, true, false, false, false}));

  EXPECT_FALSE(players.ActivateByAddress("10.0.0.9"));
  EXPECT_FALSE(players.ActivateByAddress(""));
  EXPECT_EQ(ActiveFlags(players), (std::vector<bool>{false, true, false, false, false}));
}

TEST(FoundPlayers, LoginFormIsKeptPerEntry) {
  FoundPlayers players;
  Fill(players, {kPresent, kPresent});
  players.SetLoginForm(1, GuidForm::kPrefixed);
  players.SetLoginForm(7, GuidForm::kPlain);  // no such entry: ignored
  EXPECT_EQ(players.At(0)->loginForm, GuidForm::kUnknown);
  EXPECT_EQ(players.At(1)->loginForm, GuidForm::kPrefixed);
}

// Discovery appends while the server and the login loop read; a reader never sees a half entry.
TEST(FoundPlayers, ReadersRunWhileEntriesAreAppended) {
  constexpr std::size_t kEntries = 2000;
  FoundPlayers players;
  std::thread writer([&] {
    for (std::size_t i = 0; i < kEntries; ++i) {
      players.Append(Player(i, i % 3 == 0 ? kActivePresent : kPresent));
    }
  });
  std::size_t seen = 0;
  while (seen < kEntries) {
    seen = players.Size();
    if (auto index = players.FindActivePlayer()) {
      ASSERT_EQ(*index, 0u);
    }
    if (seen > 0) {
      auto last = players.At(seen - 1);
      ASSERT_TRUE(last.has_value());
      ASSERT_EQ(last->address, "10.0.0." + std::to_string(seen - 1));
    }
  }
  writer.join();
  EXPECT_EQ(players.Snapshot().size(), kEntries);
}

}  // namespace
}  // namespace vo
