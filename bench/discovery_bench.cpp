// How quickly the helper sees a player come and go on a multicast network, with each DNS-SD
// backend (its embedded responder, then avahi-daemon), side by side with an independent browser
// (python3-zeroconf) watching the same announcements: from a player's announcement to its entry
// being present and active in --status, and from the player's goodbye to the sweep that marks it
// gone; and the helper's resident memory after start-up and after the runs. Everything runs in a
// private network namespace of the benchmark's own, or the benchmark does not run. Prints Markdown
// tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/headless_helper.h"
#include "support/mdns_peers.h"
#include "support/measures.h"
#include "support/private_network.h"

namespace {

using namespace std::chrono_literals;
using vo::testing::Announcement;
using vo::testing::HeadlessHelper;
using vo::testing::Median;
using vo::testing::Milliseconds;
using vo::testing::PlayerStatusLine;
using vo::testing::TempHome;
using vo::testing::ZeroconfBrowser;
using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 7;
constexpr char kPlayerType[] = "_touch-able._tcp";
constexpr char kLibraryName[] = "Studio Library";
// Far beyond what the slowest step takes (the sweep: about 9 s after a goodbye).
constexpr auto kStepTimeout = 20s;
// The helper settles after start-up (registration, first browse) and after finding a player (its
// login) before it is measured.
constexpr auto kSettleTime = 1s;

struct BackendRuns {
  std::vector<double> found, referenceFound, swept, referenceRemoved;
  long startKiB = -1;
  long afterKiB = -1;
};

// The player's display name: the zeroconf peer's host label and host target.
std::string DisplayName() {
  std::string host = vo::testing::kZeroconfHost;
  return host.substr(0, host.find('.')) + " (" + host + ")";
}

// Starts a wait on another thread and gives the moment it ended; nothing when it failed.
template <typename Wait>
std::future<std::optional<Clock::time_point>> TimeInBackground(Wait wait) {
  return std::async(std::launch::async, [wait]() -> std::optional<Clock::time_point> {
    if (!wait()) return std::nullopt;
    return Clock::now();
  });
}

bool Fail(const char* backend, const std::string& what) {
  std::fprintf(stderr, "discovery_bench: %s: %s\n", backend, what.c_str());
  return false;
}

// One repetition: a new announcement of the player, then its goodbye.
bool MeasureOnce(const char* backend, int run, HeadlessHelper& helper,
                 const ZeroconfBrowser& reference, int playerPort, BackendRuns& runs) {
  const std::string name = "Studio " + std::to_string(run);
  const std::string present =
      PlayerStatusLine(DisplayName(), kLibraryName, "127.0.0.1", playerPort, true, true);
  const std::string gone =
      PlayerStatusLine(DisplayName(), kLibraryName, "127.0.0.1", playerPort, true, false);

  auto start = Clock::now();
  auto referenceFound =
      TimeInBackground([&] { return reference.WaitForFound(name, kStepTimeout).has_value(); });
  std::unique_ptr<Announcement> player =
      vo::testing::Announce(vo::testing::PeerKind::kZeroconf, kPlayerType, name, playerPort,
                            {"txtvers=1", std::string("CtlN=") + kLibraryName});
  if (!helper.WaitForStatusLine(present, kStepTimeout)) {
    return Fail(backend, "the player did not become present and active:\n" + helper.LastStatus());
  }
  runs.found.push_back(Milliseconds(Clock::now() - start));
  auto seen = referenceFound.get();
  if (!seen) return Fail(backend, "python3-zeroconf did not find the player");
  runs.referenceFound.push_back(Milliseconds(*seen - start));
  std::this_thread::sleep_for(kSettleTime);

  start = Clock::now();
  auto referenceRemoved =
      TimeInBackground([&] { return reference.WaitForRemoved(name, kStepTimeout); });
  player->Withdraw();
  if (!helper.WaitForStatusLine(gone, kStepTimeout)) {
    return Fail(backend, "the player was not swept:\n" + helper.LastStatus());
  }
  runs.swept.push_back(Milliseconds(Clock::now() - start));
  auto removed = referenceRemoved.get();
  if (!removed) return Fail(backend, "python3-zeroconf did not see the player go");
  runs.referenceRemoved.push_back(Milliseconds(*removed - start));
  return true;
}

std::optional<BackendRuns> MeasureBackend(const char* backend) {
  TempHome home;
  home.WriteSettings("Port=" + std::to_string(vo::testing::FreeLoopbackPort()) + "\n");
  // The announced port leads to a player double, so the helper logs in as it would to a player.
  auto player = vo::testing::StartListening(std::string(VO_TOOLS_DIR) + "/dacp-player", {}, home);
  if (player.port == 0) {
    Fail(backend, "the player double did not start");
    return std::nullopt;
  }
  HeadlessHelper helper(VO_HELPER_BINARY, home,
                        {{"DBUS_SYSTEM_BUS_ADDRESS",
                          vo::testing::SandboxEnvironment().at("DBUS_SYSTEM_BUS_ADDRESS")}});
  const std::string announced = std::string("Announced to players through ") + backend + "\n";
  if (!helper.Process().WaitForText("Announced to players through ", kStepTimeout) ||
      helper.Process().Errors().find(announced) == std::string::npos) {
    Fail(backend,
         "the helper did not announce itself through this backend:\n" + helper.Process().Errors());
    return std::nullopt;
  }
  ZeroconfBrowser reference(kPlayerType);
  std::this_thread::sleep_for(kSettleTime);

  BackendRuns runs;
  runs.startKiB = helper.Process().ResidentKiB();
  for (int run = 1; run <= kRepetitions; ++run) {
    if (!MeasureOnce(backend, run, helper, reference, player.port, runs)) return std::nullopt;
  }
  runs.afterKiB = helper.Process().ResidentKiB();
  return runs;
}

std::string Summary(const std::vector<double>& values) {
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.0f ms (%.0f–%.0f)", Median(values), *low, *high);
  return text;
}

int RunBench() {
  // As the helper names them when it has announced itself.
  const char* backends[] = {"its own mDNS responder", "avahi-daemon"};
  std::vector<std::pair<const char*, BackendRuns>> results;
  for (const char* backend : backends) {
    // The sandbox starts without a daemon, so the first helper runs the embedded responder.
    if (std::string(backend) == "avahi-daemon" && !vo::testing::StartAvahiDaemon()) return 1;
    auto runs = MeasureBackend(backend);
    if (!runs) return 1;
    results.emplace_back(backend, std::move(*runs));
  }

  // Both found columns count from the start of the player's process, so they include its start-up
  // and name probing; the difference is the helper's own share.
  std::printf(
      "| backend | runs | player started → present and active in --status: median (min–max) "
      "| → found by python3-zeroconf | added by the helper (median) "
      "| goodbye → swept (\"gone\") | → removed by python3-zeroconf |\n"
      "|---|---|---|---|---|---|---|\n");
  for (const auto& [backend, runs] : results) {
    std::vector<double> added;
    for (std::size_t i = 0; i < runs.found.size(); ++i) {
      added.push_back(runs.found[i] - runs.referenceFound[i]);
    }
    std::printf("| %s | %d | %s | %s | %+.0f ms | %s | %s |\n", backend, kRepetitions,
                Summary(runs.found).c_str(), Summary(runs.referenceFound).c_str(), Median(added),
                Summary(runs.swept).c_str(), Summary(runs.referenceRemoved).c_str());
  }
  std::printf("\n| backend | resident memory after start-up | after the runs |\n|---|---|---|\n");
  for (const auto& [backend, runs] : results) {
    std::printf("| %s | %ld KiB | %ld KiB |\n", backend, runs.startKiB, runs.afterKiB);
  }
  return 0;
}

}  // namespace

int main() {
  vo::testing::RunInPrivateNetwork(vo::testing::Responder::kNone, RunBench);
  std::fputs(
      "discovery_bench: refusing to run outside a private network namespace, since the "
      "helper and the peers multicast; run it as root, so that it can make one\n",
      stderr);
  return 1;
}
