#include "app/command_line.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

struct StartModeCase {
  std::vector<std::string> arguments;
  StartMode expected;
};

TEST(CommandLine, StartModeIsTheWholeRemainingTextComparedExactly) {
  const StartModeCase cases[] = {
      {{}, StartMode::kInteractive},
      {{"/kill"}, StartMode::kKill},
      {{"/server"}, StartMode::kServer},
      {{"/serverforce"}, StartMode::kServerForce},
      {{"--headless", "/server"}, StartMode::kServer},
      {{"/server", "--player", "h"}, StartMode::kServer},
      {{"/server "}, StartMode::kInteractive},
      {{"/SERVER"}, StartMode::kInteractive},
      {{"/server", "/kill"}, StartMode::kInteractive},
      {{"/kill", ""}, StartMode::kInteractive},
  };
  for (const auto& c : cases) {
    CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.startMode, c.expected) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, ReadsTheOptions) {
  CommandLine line = ParseCommandLine(
      {"--headless", "--player", "10.1.2.3", "--player=media.local:3690", "--status", "--pair"});
  ASSERT_TRUE(line.error.empty()) << line.error;
  EXPECT_TRUE(line.headless);
  EXPECT_TRUE(line.status);
  EXPECT_TRUE(line.pair);
  ASSERT_EQ(line.players.size(), 2u);
  EXPECT_EQ(line.players[0].host, "10.1.2.3");
  EXPECT_EQ(line.players[0].port, 3689);
  EXPECT_EQ(line.players[1].host, "media.local");
  EXPECT_EQ(line.players[1].port, 3690);
}

TEST(CommandLine, ReportsOptionsItCannotRead) {
  const std::vector<std::string> bad[] = {
      {"--player"},        {"--player", ""},    {"--player", "h:0"}, {"--player", "h:65536"},
      {"--player", "h:x"}, {"--player", ":80"}, {"--verbose"},       {"--player", "h:80:"},
  };
  for (const auto& arguments : bad) {
    EXPECT_FALSE(ParseCommandLine(arguments).error.empty()) << ::testing::PrintToString(arguments);
  }
}

}  // namespace
}  // namespace vo
