// The library with no avahi-daemon in reach: its embedded responder against python3-zeroconf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "mdns/dnssd_behaviour.h"
#include "mdns/dnssd_calls.h"
#include "mdns/mdns_sandbox.h"
#include "support/child_process.h"

namespace vo::testing {

// Without a daemon the embedded responder runs; its interfaces are fixed once it does.
const ExpectedBackend kExpectedBackend{"embedded", kDNSServiceErr_BadState};

namespace {

using namespace std::chrono_literals;

// The test program started again as a helper-like process: registers the remote service under a
// name, restricted to the interfaces given, and exits with the registration still open.
constexpr char kRegisterAndExit[] = "--register-and-exit";
constexpr auto kChildRegistrationTimeout = 5s;

int RegisterAndExit(const char* name, const char* interfaces) {
  if (VoDnsSdSetAllowedInterfaces(interfaces) != kDNSServiceErr_NoError) return 2;
  OwnedReference ref;
  ReplyLog<RegisterReply> log;
  if (RegisterRemote(ref, log, name) != kDNSServiceErr_NoError) return 3;
  bool established = WaitForFirst(ref.get(), log, kChildRegistrationTimeout) != nullptr;
  std::printf(established ? "established\n" : "not established\n");
  std::fflush(stdout);
  // Left open on purpose: what peers see must come from the process's exit.
  static_cast<void>(ref.release());
  return 0;
}

std::string ThisProgram() {
  char path[4096] = {};
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0);
}

TEST(EmbeddedBackend, AnnouncesOnlyOnAllowedInterfacesAndSaysGoodbyeAtExit) {
  struct Case {
    const char* name;
    const char* interfaces;
    bool seen;
  };
  const Case cases[] = {
      {"Exit On Loopback", "lo", true},
      {"Exit Nowhere", "vo-absent0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interfaces);
    ZeroconfBrowser browser("_touch-remote._tcp");
    ChildProcess helper(ThisProgram(), {kRegisterAndExit, c.name, c.interfaces},
                        SandboxEnvironment(), ScratchFolder());
    if (c.seen) {
      EXPECT_TRUE(browser.WaitForFound(c.name, 10s)) << "zeroconf did not find the service";
      EXPECT_EQ(helper.WaitForExit(10s), 0) << helper.Errors();
      EXPECT_TRUE(browser.WaitForRemoved(c.name, 3s)) << "no goodbye when the process ended";
    } else {
      EXPECT_EQ(helper.WaitForExit(10s), 0) << helper.Errors();
      EXPECT_FALSE(browser.WaitForFound(c.name, 1s)) << "announced on an interface not allowed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Embedded, PeerTest, ::testing::Values(PeerKind::kZeroconf), PeerTestName);

}  // namespace
}  // namespace vo::testing

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], vo::testing::kRegisterAndExit) == 0) {
    return vo::testing::RegisterAndExit(argv[2], argv[3]);
  }
  return vo::testing::RunTestsInMdnsSandbox(argc, argv, vo::testing::Responder::kNone);
}
