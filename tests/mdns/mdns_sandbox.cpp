#include "mdns/mdns_sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "support/child_process.h"

namespace vo::testing {

namespace {

using namespace std::chrono_literals;

constexpr char kScratchFolder[] = "/run/vo-mdns";
constexpr char kSystemBusSocket[] = "/run/dbus/system_bus_socket";
// The daemon probes its host name (about a second) before it answers for services.
constexpr auto kDaemonStartTimeout = 15s;

// avahi-daemon for the tests: IPv4 on the sandbox's loopback only, nothing else announced.
constexpr char kAvahiDaemonConfig[] =
    "[server]\n"
    "use-ipv4=yes\n"
    "use-ipv6=no\n"
    "allow-interfaces=lo\n"
    "enable-dbus=yes\n"
    "[wide-area]\n"
    "enable-wide-area=no\n"
    "[publish]\n"
    "publish-hinfo=no\n"
    "publish-workstation=no\n";

std::unique_ptr<ChildProcess> busDaemon;
std::unique_ptr<ChildProcess> avahiDaemon;

bool Fail(const char* what) {
  std::fprintf(stderr, "mDNS sandbox: %s: %s\n", what, std::strerror(errno));
  return false;
}

bool BringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_MULTICAST);
  done = done && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return done || Fail("loopback up with multicast");
}

bool MountPrivateFolders() {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Fail("mount private");
  if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return Fail("tmpfs on /run");
  if (::mount("proc", "/proc", "proc", 0, nullptr) != 0) return Fail("proc");
  for (const char* folder : {kScratchFolder, "/run/dbus", "/run/avahi-daemon"}) {
    if (::mkdir(folder, 0755) != 0) return Fail(folder);
  }
  return true;
}

template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool StartAvahiDaemon() {
  std::string config = std::string(kScratchFolder) + "/avahi-daemon.conf";
  std::ofstream(config) << kAvahiDaemonConfig;
  busDaemon = std::make_unique<ChildProcess>(
      "/usr/bin/dbus-daemon", std::vector<std::string>{"--system", "--nofork", "--nopidfile"},
      SandboxEnvironment(), kScratchFolder);
  struct stat info;
  if (!WaitUntil([&] { return ::stat(kSystemBusSocket, &info) == 0; }, kDaemonStartTimeout)) {
    std::fprintf(stderr, "mDNS sandbox: dbus-daemon did not start: %s\n",
                 busDaemon->Errors().c_str());
    return false;
  }
  avahiDaemon = std::make_unique<ChildProcess>(
      "/usr/sbin/avahi-daemon",
      std::vector<std::string>{"--no-chroot", "--no-drop-root", "--no-rlimits", "-f", config},
      SandboxEnvironment(), kScratchFolder);
  if (!avahiDaemon->WaitForText("Server startup complete", kDaemonStartTimeout)) {
    std::fprintf(stderr, "mDNS sandbox: avahi-daemon did not start: %s\n",
                 avahiDaemon->Errors().c_str());
    return false;
  }
  return true;
}

int RunTests(int argc, char** argv, Responder responder) {
  if (!MountPrivateFolders() || !BringLoopbackUp()) return 1;
  // The library and avahi's tools find the system bus here, in the sandbox's /run.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket", 1);
  if (responder == Responder::kAvahiDaemon && !StartAvahiDaemon()) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  avahiDaemon.reset();
  busDaemon.reset();
  return result;
}

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return ExitCode(status);
}

// The first process of the new process namespace only waits for the tests: when it ends, every
// peer and daemon started inside ends with it, whatever way the tests end. (The tests do not run
// as that first process: leak checking cannot work there.)
[[noreturn]] void RunAsFirstProcess(int argc, char** argv, Responder responder) {
  pid_t tests = ::fork();
  if (tests == 0) std::exit(RunTests(argc, argv, responder));
  ::_exit(tests < 0 ? 1 : WaitFor(tests));
}

}  // namespace

int RunTestsInMdnsSandbox(int argc, char** argv, Responder responder) {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWPID) != 0) {
    std::fprintf(stderr, "SKIPPED: the mDNS tests need root for a private network namespace (%s)\n",
                 std::strerror(errno));
    return kSkippedExitCode;
  }
  // The parent holds the pipe's write end while it lives; the child sees it close if the parent
  // died before the child asked to die with it.
  int parentAlive[2];
  pid_t child = ::pipe2(parentAlive, O_CLOEXEC) == 0 ? ::fork() : -1;
  if (child < 0) {
    Fail("pipe and fork");
    return 1;
  }
  if (child == 0) {
    ::close(parentAlive[1]);
    // If the test runner kills the parent, the sandbox goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd hangUp{parentAlive[0], POLLIN, 0};
    if (::poll(&hangUp, 1, 0) != 0) ::_exit(1);
    ::close(parentAlive[0]);
    RunAsFirstProcess(argc, argv, responder);
  }
  ::close(parentAlive[0]);
  // This process may no longer start threads or processes (its new ones would belong to the
  // ended namespace), which the leak checker at exit needs; it has only waited, so it just ends.
  ::_exit(WaitFor(child));
}

void StopAvahiDaemon() {
  avahiDaemon.reset();
}

std::string ScratchFolder() {
  return kScratchFolder;
}

std::map<std::string, std::string> SandboxEnvironment() {
  return {
      {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket"},
      {"HOME", kScratchFolder},
      {"LANG", "C.UTF-8"},
  };
}

}  // namespace vo::testing
