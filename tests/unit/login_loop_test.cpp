#include "discovery/login_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

// Long enough for any machine to have made the loop's first pass, and for a second one to be due.
constexpr auto kFirstPass = 300ms;
constexpr auto kLongerThanInterval = kLoginInterval + 500ms;
// Bounds every wait for something that should happen, so a fault fails instead of hanging.
constexpr auto kPatience = 10s;

// A player whose login is answered by the test: unreachable until it is told to accept.
class CountingHttpClient : public HttpClient {
 public:
  HttpGetResult Get(const HttpGetRequest& request,
                    const std::function<bool(std::string_view chunk)>& sink) override {
    std::function<void()> action;
    bool accept;
    {
      std::lock_guard lock(mutex_);
      hosts_.push_back(request.host);
      action = onCall;
      accept = accept_;
    }
    if (action) action();
    if (!accept) return {false, 0, "connection refused"};
    sink(kLoginReply);
    return {true, 200, {}};
  }

  std::size_t Calls() const {
    std::lock_guard lock(mutex_);
    return hosts_.size();
  }
  std::vector<std::string> Hosts() const {
    std::lock_guard lock(mutex_);
    return hosts_;
  }
  void Accept() {
    std::lock_guard lock(mutex_);
    accept_ = true;
  }
  void OnCall(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    onCall = std::move(action);
  }

 private:
  // mlog { mstt 200, mlid 0x1234 }
  static constexpr std::string_view kLoginReply{
      "mlog\0\0\0\x18"
      "mstt\0\0\0\x04\0\0\0\xc8"
      "mlid\0\0\0\x04\0\0\x12\x34",
      32};

  mutable std::mutex mutex_;
  std::vector<std::string> hosts_;
  bool accept_ = false;
  std::function<void()> onCall;
};

PlayerEntry Player(const std::string& address, bool active, bool present) {
  PlayerEntry entry;
  entry.displayName = address + " (player.local.)";
  entry.address = address;
  entry.active = active;
  entry.present = present;
  return entry;
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class LoginLoopTest : public testing::Test {
 protected:
  ~LoginLoopTest() override { Stop(); }

  void Start() {
    loop_ = std::thread([this] { PlayerLoginLoop(state_); });
  }
  void Stop() {
    state_.running = false;
    if (loop_.joinable()) loop_.join();
  }

  CountingHttpClient http_;
  HelperState state_{Platform{nullptr, &http_, nullptr, nullptr, {}}};
  std::thread loop_;
};

TEST_F(LoginLoopTest, WithoutActivePresentPlayerOnlyWaits) {
  state_.foundPlayers.Append(Player("10.0.0.1", false, true));
  state_.foundPlayers.Append(Player("10.0.0.2", true, false));
  Start();
  std::this_thread::sleep_for(kFirstPass);
  Stop();
  EXPECT_EQ(http_.Calls(), 0u);
}

TEST_F(LoginLoopTest, LogsInToTheLowestActivePresentPlayer) {
  state_.foundPlayers.Append(Player("10.0.0.1", true, false));
  state_.foundPlayers.Append(Player("10.0.0.2", false, true));
  state_.foundPlayers.Append(Player("10.0.0.3", true, true));
  state_.foundPlayers.Append(Player("10.0.0.4", true, true));
  http_.OnCall([this] { state_.running = false; });
  Start();
  ASSERT_TRUE(WaitFor([this] { return http_.Calls() > 0; }));
  Stop();
  for (const std::string& host : http_.Hosts()) EXPECT_EQ(host, "10.0.0.3");
}

TEST_F(LoginLoopTest, RetriesUntilConnectedThenStops) {
  state_.foundPlayers.Append(Player("10.0.0.5", true, true));
  Start();
  // A refused login is tried again an interval later.
  ASSERT_TRUE(WaitFor([this] { return http_.Calls() >= 2; }));
  EXPECT_FALSE(state_.playerConnected);

  http_.Accept();
  ASSERT_TRUE(WaitFor([this] { return state_.playerConnected.load(); }));
  const std::size_t callsWhenConnected = http_.Calls();
  std::this_thread::sleep_for(kLongerThanInterval);
  EXPECT_EQ(http_.Calls(), callsWhenConnected);
}

TEST_F(LoginLoopTest, ConnectedPlayerIsLeftAloneUntilDisconnected) {
  state_.playerConnected = true;
  state_.foundPlayers.Append(Player("10.0.0.6", true, true));
  Start();
  std::this_thread::sleep_for(kLongerThanInterval);
  EXPECT_EQ(http_.Calls(), 0u);

  state_.playerConnected = false;
  EXPECT_TRUE(WaitFor([this] { return http_.Calls() > 0; }));
}

TEST_F(LoginLoopTest, EndsSoonAfterRunningIsCleared) {
  Start();
  // Early in the loop's first wait, most of the interval is still ahead.
  std::this_thread::sleep_for(100ms);
  const auto cleared = std::chrono::steady_clock::now();
  Stop();
  // Not a speed check: a loop that sleeps out the whole interval before looking takes longer.
  EXPECT_LT(std::chrono::steady_clock::now() - cleared, kLoginInterval / 2);
}

}  // namespace
}  // namespace vo
