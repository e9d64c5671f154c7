// The cost of the bridge, measured side by side in one run: a phone request through the helper
// against the same request sent straight to the player (the DACP player double), for a small and a
// 5 MB reply; "/test" alone and beside connections that wait; requests per second on "/test"; the
// helper's resident memory idle, after the large replies and after 10,000 requests. Prints
// Markdown tables.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../tools/plain_socket.h"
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

// A phone's request whose answer is counted, not kept: the client's own cost of storing a large
// answer (growing a buffer of 18 MB) is no cost of the helper, and would hide it. Nothing when
// the request failed or the peer stayed silent.
std::optional<std::size_t> CountedGet(int port, const std::string& target) {
  const auto deadline = Clock::now() + 30s;
  std::string error;
  vo::tools::Fd fd = vo::tools::ConnectTo("127.0.0.1", std::to_string(port), deadline, error);
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (!fd.Valid() || !vo::tools::SendAll(fd.Get(), request, deadline)) return std::nullopt;
  std::size_t received = 0;
  const auto end =
      vo::tools::ReadUntilClose(fd.Get(), std::size_t(-1), deadline, [&](std::string_view bytes) {
        received += bytes.size();
        return true;
      });
  if (end != vo::tools::ReadEnd::kClosed) return std::nullopt;
  return received;
}

// Times `runs` requests of the target through the helper and straight to the player, alternating,
// and prints a row of medians.
void CompareBridge(const char* label, int helperPort, int playerPort, const std::string& target,
                   int runs) {
  std::vector<double> bridged, direct;
  std::size_t bridgedBytes = 0, directBytes = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto viaHelper = CountedGet(helperPort, target);
    bridged.push_back(Milliseconds(Clock::now() - start));
    start = Clock::now();
    auto straight = CountedGet(playerPort, target);
    direct.push_back(Milliseconds(Clock::now() - start));
    if (!viaHelper || !straight) {
      std::fprintf(stderr, "%s: a request failed\n", label);
      std::exit(1);
    }
    bridgedBytes = *viaHelper;
    directBytes = *straight;
  }
  double b = Median(bridged), d = Median(direct);
  std::printf("| %s | %d | %.3f ms (%zu B) | %.3f ms (%zu B) | %+.3f ms | %.2f |\n", label, runs, b,
              bridgedBytes, d, directBytes, b - d, b / d);
}

// Connections that hold the helper: silent ones that sent part of a request line, and a status
// long poll that the player never answers.
std::vector<vo::tools::Fd> HoldConnections(int helperPort) {
  const auto deadline = Clock::now() + 10s;
  std::vector<vo::tools::Fd> held;
  for (const char* bytes :
       {"GET /te", "GET /te", "GET /te",
        "GET /ctrl-int/1/playstatusupdate?revision-number=1&session-id=1000 HTTP/1.1\r\n\r\n"}) {
    std::string error;
    held.push_back(vo::tools::ConnectTo("127.0.0.1", std::to_string(helperPort), deadline, error));
    if (!held.back().Valid() || !vo::tools::SendAll(held.back().Get(), bytes, deadline)) {
      std::fprintf(stderr, "cannot open a waiting connection: %s\n", error.c_str());
      std::exit(1);
    }
  }
  return held;
}

double MedianTestMs(int helperPort, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!vo::testing::HttpGet(helperPort, "/test")) std::exit(1);
    times.push_back(Milliseconds(Clock::now() - start));
  }
  return Median(times);
}

int RunBench() {
  TempHome home;
  int helperPort = vo::testing::FreeLoopbackPort();
  home.WriteSettings("Port=" + std::to_string(helperPort) + "\n");
  // A status property of a few dozen bytes, as the phone asks for many times a minute.
  const std::string property = home.Root() + "/volume.dmap";
  std::ofstream(property, std::ios::binary) << std::string(
      "cmgt\0\0\0\x18"
      "mstt\0\0\0\x04\0\0\0\xc8"
      "cmvo\0\0\0\x04\0\0\0\x32",
      32);

  // The player double answers the property from the file, holds status long polls, and answers
  // anything else with a 5 MB listing.
  ChildProcess player(
      std::string(VO_TOOLS_DIR) + "/dacp-player",
      {"--port", "0", "--accept-guid", "both", "--reply-bytes", "5000000", "--fixture",
       "/ctrl-int/1/getproperty=" + property, "--hold", "/ctrl-int/1/playstatusupdate"},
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

  double testAlone = MedianTestMs(helperPort, 50);
  double testBesideWaiting = 0;
  {
    std::vector<vo::tools::Fd> held = HoldConnections(helperPort);
    std::this_thread::sleep_for(200ms);
    testBesideWaiting = MedianTestMs(helperPort, 50);
  }

  std::printf(
      "| request | runs | through the helper (median) | straight to the player (median) "
      "| added | ratio |\n|---|---|---|---|---|---|\n");
  CompareBridge("small reply (getproperty)", helperPort, playerPort,
                "/ctrl-int/1/getproperty?properties=dmcp.volume&session-id=1000", 2000);
  CompareBridge("5 MB reply, converted", helperPort, playerPort,
                "/databases/1/containers/1/items?meta=dmap.itemname", 20);
  CompareBridge("5 MB reply, &decode=0", helperPort, playerPort,
                "/databases/1/containers/1/items?meta=dmap.itemname&decode=0", 20);
  std::this_thread::sleep_for(200ms);
  long afterLarge = helper.ResidentKiB();

  constexpr int kRequests = 10000;
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    if (!vo::testing::HttpGet(helperPort, "/test")) return 1;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long after = helper.ResidentKiB();
  std::printf("\n| measure | value |\n|---|---|\n");
  std::printf("| \"/test\", median of 50, alone | %.3f ms |\n", testAlone);
  std::printf(
      "| \"/test\", median of 50, beside 3 silent connections and a held long poll | %.3f ms |\n",
      testBesideWaiting);
  std::printf("| \"/test\" requests per second (one client, sequential) | %.0f |\n",
              kRequests / seconds);
  std::printf("| resident memory, idle after start | %ld KiB |\n", idle);
  std::printf("| resident memory after the 5 MB replies | %ld KiB |\n", afterLarge);
  std::printf("| resident memory after %d \"/test\" requests | %ld KiB |\n", kRequests, after);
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
