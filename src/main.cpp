// The program's entry: reads the command line, finds a running helper over the single-instance
// channel, wires the platform services to the helper and runs the front end.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/config_window.h"
#include "app/helper_threads.h"
#include "app/instance_requests.h"
#include "app/prerequisites.h"
#include "app/scratch_files.h"
#include "app/settings.h"
#include "app/status_display.h"
#include "discovery/player_list.h"
#include "platform/dnssd/loaded_dnssd_api.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/ini_settings_store.h"
#include "platform/linux/proc_process_control.h"
#include "platform/linux/xdg_autostart_entry.h"
#include "platform/linux/xdg_folders.h"
#include "platform/linux/xdg_shell.h"
#include "platform/portable/address_resolver.h"
#include "platform/portable/steady_clock.h"
#include "platform/posix/display_probe.h"
#include "platform/posix/instance_channel.h"
#include "platform/posix/local_addresses.h"
#include "platform/posix/posix_socket.h"
#include "platform/posix/private_folder.h"
#include "ui/headless/headless_front_end.h"
#if defined(VO_HAVE_QT)
#include "ui/qt/qt_front_end.h"
#endif

namespace {

using namespace vo;

std::atomic<bool> signalled{false};

// The DNS-SD library's backend names, in words a user understands.
constexpr std::pair<std::string_view, std::string_view> kBackendWords[] = {
    {"embedded", "its own mDNS responder"},
    {"avahi-daemon", "avahi-daemon"},
};
// What the helper announces through when the library does not say.
constexpr char kUnnamedBackend[] = "DNS-SD";

std::string BackendInWords(const std::optional<std::string>& name) {
  for (const auto& [backend, words] : kBackendWords) {
    if (name == backend) return std::string(words);
  }
  return name.value_or(kUnnamedBackend);
}

void OnSignal(int) {
  signalled = true;
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// A helper ends its threads within about a second of a quit; one that takes much longer is stuck
// in a transfer, and the user hears of it rather than being told it has gone.
constexpr std::chrono::seconds kQuitTimeout{5};

// What the user can do about a channel that cannot be made where the environment puts it.
constexpr char kSocketFolderAdvice[] =
    "set XDG_RUNTIME_DIR to a short path of a folder of your own that you can write";
constexpr char kPrivateFolderAdvice[] =
    "so it cannot hold the single-instance socket; remove it (as root when it is not yours), or "
    "set XDG_RUNTIME_DIR to a folder of your own";

// "/kill": asks the running helper to quit; success once it has gone or when none ran.
int AskToQuit(const std::string& channel) {
  switch (SendInstanceRequestAndWaitForEnd(channel, kQuitRequest, kQuitTimeout)) {
    case InstanceEnd::kNotRunning:
    case InstanceEnd::kEnded:
      return 0;
    case InstanceEnd::kNoAnswer:
      std::fprintf(stderr,
                   "vuvarer-ovozed: the helper on %s does not answer; if it stays, end its "
                   "process\n",
                   channel.c_str());
      return 1;
    case InstanceEnd::kStillRunning:
      std::fprintf(stderr,
                   "vuvarer-ovozed: the helper is quitting but still runs after %lld seconds; try "
                   "/kill again, or end its process\n",
                   static_cast<long long>(kQuitTimeout.count()));
      return 1;
  }
  return 1;
}

// "--status" and "--pair": the user's own helper answers, else the system service's.
int AskRunningHelper(const Folders& folders, bool pair) {
  const std::string request = pair ? kPairRequest : kStatusRequest;
  auto answer = SendInstanceRequest(folders.instanceSocket, request);
  const std::string& service = folders.serviceInstanceSocket;
  if (!answer && service != folders.instanceSocket) {
    if (RefusesThisUser(service)) {
      std::fprintf(stderr,
                   "vuvarer-ovozed: no helper of yours runs, and the system service's socket %s "
                   "is closed to you; ask as root or as a member of its group\n",
                   service.c_str());
      return 1;
    }
    answer = SendInstanceRequest(service, request);
  }
  if (!answer) {
    std::fprintf(stderr,
                 "vuvarer-ovozed: no running helper answers on %s, nor the system service on %s; "
                 "start one with vuvarer-ovozed --headless\n",
                 folders.instanceSocket.c_str(), service.c_str());
    return 1;
  }
  std::fputs(answer->c_str(), stdout);
  return 0;
}

bool AddManualPlayers(HelperState& state, const std::vector<ManualPlayer>& players) {
  for (const auto& player : players) {
    auto address = ResolveIpv4(player.host);
    if (!address) {
      std::fprintf(stderr, "vuvarer-ovozed: --player %s: no IPv4 address found for this name\n",
                   player.host.c_str());
      return false;
    }
    PlayerEntry entry;
    entry.displayName = player.host + " (" + *address + ":" + std::to_string(player.port) + ")";
    entry.libraryName = kUnknownLibraryName;
    entry.lastSeen = state.platform.clock->TickMs();
    entry.address = *address;
    entry.hostLabel = player.host;
    entry.present = true;
    entry.dacpPort = player.port;
    entry.addedByHand = true;
    AddFoundPlayer(state, std::move(entry));
  }
  return true;
}

void RemoveScratchFiles(const std::string& cacheFolder) {
  for (const char* name : kScratchFiles) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(cacheFolder) / name, ignored);
  }
}

// Whether this start opens the windows; says in one line why not when the user could expect
// them.
bool UseDesktop(const CommandLine& line) {
  if (line.headless) return false;
#if defined(VO_HAVE_QT)
  if (auto problem = DisplayProblem(DisplayEnvironmentFromProcess())) {
    std::fprintf(stderr, "vuvarer-ovozed: %s; running headless\n", problem->c_str());
    return false;
  }
  return true;
#else
  std::fputs("vuvarer-ovozed: this build has no desktop front end; running headless\n", stderr);
  return false;
#endif
}

int RunHelper(int& argc, char** argv, const CommandLine& line, const Folders& folders) {
  std::string channelProblem;
  auto channel = InstanceChannelServer::Listen(folders.instanceSocket, &channelProblem);
  if (!channelProblem.empty()) {
    // "/serverforce" runs even so, out of reach of the requests of later starts.
    std::fprintf(stderr, "vuvarer-ovozed: %s; %s\n", channelProblem.c_str(), kSocketFolderAdvice);
    if (line.startMode != StartMode::kServerForce) return 1;
  } else if (!channel && line.startMode != StartMode::kServerForce) {
    // Left at 0, as when the helper had answered: two starts at log-on race for the channel.
    std::fprintf(stderr,
                 "vuvarer-ovozed: another helper holds %s but has not answered, as when it is "
                 "starting or quitting; if --status finds none in a few seconds, start again\n",
                 folders.instanceSocket.c_str());
    return 0;
  }

  IniSettingsStore settingsStore(folders.settingsFile);
  CurlHttpClient httpClient;
  ProcProcessControl processes;
  SteadyClock clock;
  std::string dnsSdLoadError;
  std::unique_ptr<LoadedDnsSdApi> dnsSd = LoadedDnsSdApi::Load(&dnsSdLoadError);
  HelperState state(
      Platform{&settingsStore, &httpClient, &processes, &clock, folders.cacheFolder, dnsSd.get()},
      folders.logFile);
  LoadSettings(state);
  LoadRememberedPlayer(state);
  const bool desktopWanted = UseDesktop(line);
  // A failure to start: on standard error after the caption, and in a message where the user
  // sees the desktop.
  auto tellStartProblem = [&](const char* caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
#if defined(VO_HAVE_QT)
    if (desktopWanted) ShowStartProblem(argc, argv, caption, text);
#endif
  };
  // Earlier versions kept the player's last reply (the user's library) in a scratch file.
  RemoveScratchFiles(folders.cacheFolder);

  std::string interfaces = state.CurrentSettings().mdnsInterfaces;
  if (dnsSd && !interfaces.empty() &&
      (!dnsSd->SetAllowedInterfaces(interfaces) || !NamesALocalInterface(interfaces))) {
    std::fprintf(stderr, "vuvarer-ovozed: MdnsInterfaces=%s names no usable interface\n",
                 interfaces.c_str());
  }
  if (auto problem = DnsSdProblem(dnsSd.get(), dnsSdLoadError)) {
    tellStartProblem(kErrorCaption,
                     std::string(kDnsSdMissingMessage) + "\nvuvarer-ovozed: " + *problem);
    return 1;
  }

  const bool background =
      line.startMode == StartMode::kServer || line.startMode == StartMode::kServerForce;
  XdgAutostartEntry autostart(folders.autostartFile, CurrentProgramPath());
  XdgShell shell;
  HeadlessDialog dialog;
  HeadlessPlayerList rows;
#if defined(VO_HAVE_QT)
  std::unique_ptr<QtFrontEnd> desktop;
  if (desktopWanted) {
    state.windowMayShow = !background;
    // A background start is the autostart entry's: it writes the entry again, as a repair.
    if (background) autostart.Write();
    desktop = std::make_unique<QtFrontEnd>(argc, argv, state,
                                           DesktopServices{&autostart, &shell, folders.logFile});
  }
#else
  (void)desktopWanted;
  (void)argc;
  (void)argv;
  (void)background;
#endif
  if (!state.configWindow.load()) {
    state.configWindow = &dialog;
    state.playerList = &rows;
  }
  if (!AddManualPlayers(state, line.players)) return 1;

  int port = state.CurrentSettings().port;
  std::unique_ptr<SocketServer> listener;
  try {
    listener = OpenSocketServer(port);
  } catch (const SocketError&) {
    tellStartProblem(kMessageCaption, "cannot listen on TCP port " + std::to_string(port) +
                                          "; another program may hold it. Stop it, or set "
                                          "another Port= in " +
                                          folders.settingsFile);
    return 1;
  }
  std::fprintf(stderr, "Vuvarer Ovozed %s listening on port %d\n", kHelperVersion,
               listener->Port());
  ShowConnectionStatus(state);

  CatchStopSignals();
  {
    HelperThreads threads(state, *listener, dnsSd.get(), LocalIpv4Addresses());
    if (threads.Registered()) {
      std::fprintf(stderr, "Announced to players through %s\n",
                   BackendInWords(dnsSd->BackendName()).c_str());
    } else {
      std::fputs(
          "vuvarer-ovozed: the DNS-SD browse could not start; players will neither be "
          "found nor be able to pair\n",
          stderr);
    }
#if defined(VO_HAVE_QT)
    if (desktop) {
      desktop->Run(channel.get(), signalled);
    } else {
      RunHeadlessLoop(state, channel.get(), signalled);
    }
#else
    RunHeadlessLoop(state, channel.get(), signalled);
#endif
  }
#if defined(VO_HAVE_QT)
  // After the threads: until they ended, they could reach the windows.
  desktop.reset();
#endif
  RemoveScratchFiles(folders.cacheFolder);
  if (state.serverFailed) {
    std::fputs(
        "vuvarer-ovozed: the phone server stopped on an error it cannot recover from; start the "
        "helper again\n",
        stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.error.empty()) {
    std::fprintf(stderr, "vuvarer-ovozed: %s\n", line.error.c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::printf("vuvarer-ovozed %s\n", kHelperVersion);
    return 0;
  }
  Folders folders = FoldersFromEnvironment();
  if (!folders.privateInstanceFolder.empty()) {
    if (auto problem = MakePrivateFolder(folders.privateInstanceFolder)) {
      std::fprintf(stderr, "vuvarer-ovozed: %s, %s\n", problem->c_str(), kPrivateFolderAdvice);
      return 1;
    }
  }
  if (line.pair || line.status) return AskRunningHelper(folders, line.pair);
  switch (line.startMode) {
    case StartMode::kKill:
      return AskToQuit(folders.instanceSocket);
    case StartMode::kServer:
      if (SendInstanceRequest(folders.instanceSocket, kServerRequest)) return 0;
      break;
    case StartMode::kInteractive:
      if (SendInstanceRequest(folders.instanceSocket, kShowRequest)) return 0;
      break;
    case StartMode::kServerForce:
      break;
  }
  return RunHelper(argc, argv, line, folders);
}
