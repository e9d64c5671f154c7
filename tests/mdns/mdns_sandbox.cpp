/*
 * Runs the test program inside the private network namespace, and reports a skip when the
 * namespace cannot be made.
 */
#include "mdns/mdns_sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vo::testing {

int RunTestsInMdnsSandbox(int argc, char** argv, Responder responder) {
  RunInPrivateNetwork(responder, [&] {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  });
  std::fputs("SKIPPED: the mDNS tests need root for a private network namespace\n", stderr);
  return kSkippedExitCode;
}

}  // namespace vo::testing
