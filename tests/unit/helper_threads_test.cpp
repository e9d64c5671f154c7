#include "app/helper_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

class FailingListener : public SocketServer {
 public:
  std::unique_ptr<Socket> Accept(std::chrono::milliseconds) override {
    throw SocketError("Invalid Socket");
  }
  int Port() const override { return 8910; }
};

// A helper whose phone server has ended can serve nobody: it must say so and quit, not linger.
TEST(HelperThreadsTest, ServerThatEndsOnAnErrorMarksTheHelperFailed) {
  test::FakeServices services;
  HelperState state(services.MakePlatform());
  FailingListener listener;
  HelperThreads threads(state, listener);
  for (int i = 0; i < 500 && !state.serverFailed; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(state.serverFailed);
  threads.Stop();
}

}  // namespace
}  // namespace vo
