// The main of the integration tests: each program runs in a private network of its own, where the
// helper it starts can announce itself without anything leaving the machine. Where none can be
// made, the tests run here and those that start the helper skip themselves.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/private_network.h"

int main(int argc, char** argv) {
  auto runTests = [&] {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  };
  vo::testing::RunInPrivateNetwork(vo::testing::Responder::kNone, runTests);
  std::fputs(
      "integration tests: running on this machine's network; the tests that start the "
      "helper are skipped\n",
      stderr);
  return runTests();
}
