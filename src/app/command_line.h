#pragma once
// The program's command line: GNU-style options first, then the start mode, which is the whole
// remaining argument text compared exactly with "/kill", "/server" and "/serverforce".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vo {

enum class StartMode { kInteractive, kKill, kServer, kServerForce };

struct ManualPlayer {
  std::string host;
  std::uint16_t port = 3689;
};

struct CommandLine {
  StartMode startMode = StartMode::kInteractive;
  bool help = false;
  bool version = false;
  bool headless = false;
  bool pair = false;
  bool status = false;
  std::vector<ManualPlayer> players;
  std::string error;  // one line for the user when the options cannot be read
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
// The start mode that the whole argument text names, compared exactly and case-sensitively;
// anything else (extra blanks, two options) is an interactive start.
StartMode StartModeOf(std::string_view text);
std::optional<ManualPlayer> ParsePlayerOption(std::string_view text);
std::string UsageText();

}  // namespace vo
