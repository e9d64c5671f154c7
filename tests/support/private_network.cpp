#include "support/private_network.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vo::testing {

namespace {
constexpr char kMarker[] = "VO_TEST_PRIVATE_NETWORK";
}

bool InPrivateNetwork() {
  return std::getenv(kMarker) != nullptr;
}

void EnterPrivateNetwork(int argc, char** argv) {
  if (InPrivateNetwork()) {
    // Inside: bring loopback up for multicast and hide the system's /run (its bus and daemons).
    if (std::system("ip link set lo up && ip link set lo multicast on") != 0 ||
        ::mount("tmpfs", "/run", "tmpfs", 0, nullptr) != 0) {
      std::fputs("private network: set-up failed\n", stderr);
      std::exit(1);
    }
    return;
  }
  if (::geteuid() != 0 ||
      std::system("unshare -n -m --propagation private true 2>/dev/null") != 0) {
    std::fputs("private network: not available (needs root); running on this machine's network\n",
               stderr);
    return;
  }
  ::setenv(kMarker, "1", 1);
  std::vector<char*> arguments{const_cast<char*>("unshare"), const_cast<char*>("-n"),
                               const_cast<char*>("-m"), const_cast<char*>("--propagation"),
                               const_cast<char*>("private")};
  std::vector<char> self(4096);
  ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return;
  self[static_cast<std::size_t>(length)] = '\0';
  arguments.push_back(self.data());
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  ::execvp("unshare", arguments.data());
  std::perror("private network: unshare");
  std::exit(1);
}

}  // namespace vo::testing
