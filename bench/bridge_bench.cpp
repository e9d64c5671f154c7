// The cost of the bridge, measured side by side in one run: a phone request through the helper
// against the same request sent straight to the player (the DACP player double), for a small and a
// 5 MB reply; requests per second on "/test"; the helper's resident memory idle and after 10,000
// requests. Prints a Markdown table.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/measures.h"
#include "support/private_network.h"

namespace {

using namespace std::chrono_literals;
using vo::testing::ChildProcess;
using vo::testing::Median;
using vo::testing::Milliseconds;
using vo::testing::TempHome;
using Clock = std::chrono::steady_clock;

// Times `runs` requests of the target through the helper and straight to the player, alternating.
void CompareBridge(const char* label, int helperPort, int playerPort, const std::string& target,
                   int runs) {
  std::vector<double> bridged, direct;
  std::size_t bridgedBytes = 0, directBytes = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto viaHelper = vo::testing::HttpGet(helperPort, target);
    bridged.push_back(Milliseconds(Clock::now() - start));
    start = Clock::now();
    auto straight = vo::testing::HttpGet(playerPort, target);
    direct.push_back(Milliseconds(Clock::now() - start));
    if (!viaHelper || !straight) {
      std::fprintf(stderr, "%s: a request failed\n", label);
      std::exit(1);
    }
    bridgedBytes = viaHelper->size();
    directBytes = straight->size();
  }
  double b = Median(bridged), d = Median(direct);
  std::printf("| %s | %d | %.3f ms (%zu B) | %.3f ms (%zu B) | %+.3f ms | %.2f |\n", label, runs, b,
              bridgedBytes, d, directBytes, b - d, b / d);
}

int RunBench() {
  TempHome home;
  int helperPort = vo::testing::FreeLoopbackPort();
  home.WriteSettings("Port=" + std::to_string(helperPort) + "\n");

  // A small reply (a status answer of a few dozen bytes) and a 5 MB listing.
  ChildProcess player(std::string(VO_TOOLS_DIR) + "/dacp-player",
                      {"--port", "0", "--accept-guid", "both", "--reply-bytes", "5000000"},
                      home.Environment(), home.Root());
  if (!player.WaitForText("listening on ", 10s, false)) return 1;
  int playerPort = vo::testing::PortAfter(player.Output(), "listening on ");

  ChildProcess helper(VO_HELPER_BINARY,
                      {"--headless", "--player", "127.0.0.1:" + std::to_string(playerPort)},
                      home.Environment(), home.Root());
  if (!helper.WaitForText("Player: Connected", 15s)) {
    std::fprintf(stderr, "the helper did not connect: %s\n", helper.Errors().c_str());
    return 1;
  }
  std::this_thread::sleep_for(500ms);
  long idle = helper.ResidentKiB();

  std::printf(
      "| request | runs | through the helper (median) | straight to the player (median) "
      "| added | ratio |\n|---|---|---|---|---|---|\n");
  CompareBridge("small reply (login)", helperPort, playerPort,
                "/login?pairing-guid=0x72188438742742C8", 2000);
  CompareBridge("5 MB reply, converted", helperPort, playerPort,
                "/databases/1/containers/1/items?meta=dmap.itemname", 20);
  CompareBridge("5 MB reply, &decode=0", helperPort, playerPort,
                "/databases/1/containers/1/items?meta=dmap.itemname&decode=0", 20);

  constexpr int kRequests = 10000;
  long before = helper.ResidentKiB();
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    if (!vo::testing::HttpGet(helperPort, "/test")) return 1;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long after = helper.ResidentKiB();
  std::printf("\n| measure | value |\n|---|---|\n");
  std::printf("| \"/test\" requests per second (one client, sequential) | %.0f |\n",
              kRequests / seconds);
  std::printf("| resident memory, idle after start | %ld KiB |\n", idle);
  std::printf("| resident memory before %d \"/test\" requests | %ld KiB |\n", kRequests, before);
  std::printf("| resident memory after them | %ld KiB |\n", after);
  return 0;
}

}  // namespace

int main() {
  // The helper announces itself: that stays inside a network of the benchmark's own, or the
  // benchmark does not run.
  vo::testing::RunInPrivateNetwork(vo::testing::Responder::kNone, RunBench);
  std::fputs(
      "bridge_bench: refusing to run the helper on this machine's network; run it as root, "
      "so that it can make a private network namespace\n",
      stderr);
  return 1;
}
