// The main of the integration tests: each program runs in a private network of its own.
#include <gtest/gtest.h>

#include "support/private_network.h"

int main(int argc, char** argv) {
  vo::testing::EnterPrivateNetwork(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
