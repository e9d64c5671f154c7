#include "app/command_line.h"

#include "app/port_text.h"

namespace vo {

namespace {

struct StartModeName {
  std::string_view text;
  StartMode mode;
};
constexpr StartModeName kStartModes[] = {
    {"/kill", StartMode::kKill},
    {"/server", StartMode::kServer},
    {"/serverforce", StartMode::kServerForce},
};

constexpr std::string_view kPlayerOption = "--player";

}  // namespace

std::optional<ManualPlayer> ParsePlayerOption(std::string_view text) {
  ManualPlayer player;
  auto colon = text.rfind(':');
  std::string_view host = text;
  if (colon != std::string_view::npos) {
    host = text.substr(0, colon);
    const auto port = ParsePortText(text.substr(colon + 1));
    if (!port) return std::nullopt;
    player.port = static_cast<std::uint16_t>(*port);
  }
  if (host.empty() || host.find_first_of(" /?#@") != std::string_view::npos) return std::nullopt;
  player.host = std::string(host);
  return player;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::string rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      line.help = true;
    } else if (argument == "--version") {
      line.version = true;
    } else if (argument == "--headless") {
      line.headless = true;
    } else if (argument == "--pair") {
      line.pair = true;
    } else if (argument == "--status") {
      line.status = true;
    } else if (argument == kPlayerOption || argument.starts_with("--player=")) {
      std::string value;
      if (argument == kPlayerOption) {
        if (i + 1 == arguments.size()) {
          line.error = "--player needs a value: --player HOST[:PORT]";
          return line;
        }
        value = arguments[++i];
      } else {
        value = argument.substr(kPlayerOption.size() + 1);
      }
      auto player = ParsePlayerOption(value);
      if (!player) {
        line.error =
            "--player " + value + ": expected HOST or HOST:PORT with a port from 1 to 65535";
        return line;
      }
      line.players.push_back(*player);
    } else if (argument.starts_with("--")) {
      line.error = "unknown option " + argument + " (see --help)";
      return line;
    } else {
      if (!rest.empty()) rest += ' ';
      rest += argument;
    }
  }
  line.startMode = StartModeOf(rest);
  return line;
}

StartMode StartModeOf(std::string_view text) {
  for (const auto& mode : kStartModes) {
    if (text == mode.text) return mode.mode;
  }
  return StartMode::kInteractive;
}

std::string UsageText() {
  return "Usage: vuvarer-ovozed [OPTION]... [/kill | /server | /serverforce]\n"
         "Lets a phone remote control a DACP media player on this computer.\n"
         "\n"
         "  --headless          run without a window system; status goes to standard error\n"
         "  --player HOST[:PORT]\n"
         "                      add a player by hand (port 3689 by default), for networks\n"
         "                      without multicast DNS; may be given more than once\n"
         "  --pair              ask the running helper for a new pairing passcode and print it\n"
         "  --status            print the running helper's players and connection state\n"
         "  --help              print this help and exit\n"
         "  --version           print the version and exit\n"
         "\n"
         "  /kill               ask the running helper to quit\n"
         "  /server             start in the background (as at log-on); defer to a running helper\n"
         "  /serverforce        start in the background even when a helper runs\n"
         "\n"
         "The phone connects to the port of the \"Port\" setting (8910 by default).\n";
}

}  // namespace vo
