// The relay thread against our own relay server on loopback, with the helper's real HTTP client.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/helper_state.h"
#include "pairing/pairing_window_controls.h"
#include "pairing/relay_pairing.h"
#include "platform/linux/curl_http_client.h"
#include "platform/portable/steady_clock.h"
#include "support/child_process.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::TempHome;

const std::string kRelayServer = std::string(VO_TOOLS_DIR) + "/relay-server";
constexpr char kPasscode[] = "4821";

class RelayServerTest : public ::testing::Test {
 protected:
  RelayServerTest() {
    state_.localAddressesList = "192.0.2.7,198.51.100.3";
    state_.wizardOpen = true;
    state_.wizardPage = kPhonePage;
  }

  // The phone's side: asks the relay for the helper's addresses.
  HttpGetResult FindHelper(int port, std::string& body) {
    HttpGetRequest request;
    request.host = "127.0.0.1";
    request.port = static_cast<std::uint16_t>(port);
    request.target = std::string("/pair/find?passcode=") + kPasscode;
    request.connectTimeout = 5s;
    request.transferTimeout = 5s;
    return http_.Get(request, [&body](std::string_view chunk) {
      body.append(chunk);
      return true;
    });
  }

  TempHome home_;
  CurlHttpClient http_;
  SteadyClock clock_;
  HelperState state_{Platform{nullptr, &http_, nullptr, &clock_, {}}};
  RelayPairing relay_;
};

TEST_F(RelayServerTest, PhoneFindingTheHelperThroughTheRelayIsSeenByTheHelper) {
  auto server = testing::StartListening(kRelayServer, {}, home_);
  ASSERT_NE(server.port, 0) << server.process->Errors();
  state_.settings.relayHost = "127.0.0.1:" + std::to_string(server.port);

  ASSERT_TRUE(relay_.Start(state_, kPasscode));
  ASSERT_TRUE(testing::WaitUntil([&] { return state_.relayRequestSent.load(); }, 10s))
      << server.process->Errors();

  std::string addresses;
  const HttpGetResult found = FindHelper(server.port, addresses);
  ASSERT_TRUE(found.transferred) << found.error;
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(addresses, "192.0.2.7,198.51.100.3");

  // The first check comes a round after the registration, the next ten seconds later.
  EXPECT_TRUE(testing::WaitUntil([&] { return state_.phoneContactedServer.load(); }, 30s))
      << server.process->Errors();
  relay_.Stop();
  EXPECT_FALSE(state_.relayCheckingStopped);
  EXPECT_TRUE(
      server.process->WaitForText("GET /pair/check_status?app=Rerudid&passcode=4821&v=w1.66", 1s));
}

TEST_F(RelayServerTest, ClosingTheWindowEndsTheChecksAgainstAServerThatNeverAnswers) {
  // A server that takes connections and never answers: the relay thread must still end at once.
  auto silent = testing::StartListening(std::string(VO_TOOLS_DIR) + "/dacp-player",
                                        {"--mode", "stall"}, home_);
  ASSERT_NE(silent.port, 0) << silent.process->Errors();
  state_.settings.relayHost = "127.0.0.1:" + std::to_string(silent.port);

  ASSERT_TRUE(relay_.Start(state_, kPasscode));
  ASSERT_TRUE(silent.process->WaitForText("GET /pair/create", 10s));
  state_.wizardOpen = false;
  relay_.Stop();
  EXPECT_FALSE(state_.relayRequestSent);
}

}  // namespace
}  // namespace vo
