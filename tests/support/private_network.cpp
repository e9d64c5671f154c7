#include "support/private_network.h"

#include <fcntl.h>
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
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"

namespace vo::testing {

namespace {

using namespace std::chrono_literals;

constexpr char kScratchFolder[] = "/run/vo-sandbox";
constexpr char kSystemBusSocket[] = "/run/dbus/system_bus_socket";
constexpr char kSystemBusAddress[] = "unix:path=/run/dbus/system_bus_socket";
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
bool inside = false;

bool Fail(const char* what) {
  std::fprintf(stderr, "private network: %s: %s\n", what, std::strerror(errno));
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

int RunBody(Responder responder, const std::function<int()>& body) {
  if (!MountPrivateFolders() || !BringLoopbackUp()) return 1;
  // The library and avahi's tools find the system bus here, in the sandbox's /run.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", kSystemBusAddress, 1);
  if (responder == Responder::kAvahiDaemon && !StartAvahiDaemon()) return 1;
  inside = true;
  int result = body();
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

// The first process of the new process namespace only waits for the body: when it ends, every
// peer and daemon started inside ends with it, whatever way the body ends. (The body does not run
// as that first process: leak checking cannot work there.)
[[noreturn]] void RunAsFirstProcess(Responder responder, const std::function<int()>& body) {
  pid_t worker = ::fork();
  if (worker == 0) std::exit(RunBody(responder, body));
  ::_exit(worker < 0 ? 1 : WaitFor(worker));
}

}  // namespace

void RunInPrivateNetwork(Responder responder, const std::function<int()>& body) {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWPID) != 0) {
    std::fprintf(stderr, "private network: no namespace can be made (needs root): %s\n",
                 std::strerror(errno));
    return;
  }
  // The parent holds the pipe's write end while it lives; the child sees it close if the parent
  // died before the child asked to die with it.
  int parentAlive[2];
  pid_t child = ::pipe2(parentAlive, O_CLOEXEC) == 0 ? ::fork() : -1;
  if (child < 0) {
    Fail("pipe and fork");
    ::_exit(1);
  }
  if (child == 0) {
    ::close(parentAlive[1]);
    // If the test runner kills the parent, the sandbox goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd hangUp{parentAlive[0], POLLIN, 0};
    if (::poll(&hangUp, 1, 0) != 0) ::_exit(1);
    ::close(parentAlive[0]);
    RunAsFirstProcess(responder, body);
  }
  ::close(parentAlive[0]);
  // This process may no longer start threads or processes (its new ones would belong to the
  // ended namespace), which the leak checker at exit needs; it has only waited, so it just ends.
  ::_exit(WaitFor(child));
}

bool InPrivateNetwork() {
  return inside;
}

bool StartAvahiDaemon() {
  if (avahiDaemon) return true;
  if (!busDaemon) {
    busDaemon = std::make_unique<ChildProcess>(
        "/usr/bin/dbus-daemon", std::vector<std::string>{"--system", "--nofork", "--nopidfile"},
        SandboxEnvironment(), kScratchFolder);
    struct stat info;
    if (!WaitUntil([&] { return ::stat(kSystemBusSocket, &info) == 0; }, kDaemonStartTimeout)) {
      std::fprintf(stderr, "private network: dbus-daemon did not start: %s\n",
                   busDaemon->Errors().c_str());
      return false;
    }
  }
  std::string config = std::string(kScratchFolder) + "/avahi-daemon.conf";
  std::ofstream(config) << kAvahiDaemonConfig;
  avahiDaemon = std::make_unique<ChildProcess>(
      "/usr/sbin/avahi-daemon",
      std::vector<std::string>{"--no-chroot", "--no-drop-root", "--no-rlimits", "-f", config},
      SandboxEnvironment(), kScratchFolder);
  if (!avahiDaemon->WaitForText("Server startup complete", kDaemonStartTimeout)) {
    std::fprintf(stderr, "private network: avahi-daemon did not start: %s\n",
                 avahiDaemon->Errors().c_str());
    return false;
  }
  return true;
}

void StopAvahiDaemon() {
  avahiDaemon.reset();
}

bool HoldsUdpPort(int pid, int port) {
  // One socket a line after the heading: "sl local_address rem_address st tx_queue:rx_queue
  // tr:tm->when retrnsmt uid timeout inode ...", the local address as "0100007F:14E9".
  std::set<std::string> bound;
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    auto colon = local.rfind(':');
    if (colon == std::string::npos || inode.empty()) continue;
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) {
      bound.insert("socket:[" + inode + "]");
    }
  }
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (bound.count(std::filesystem::read_symlink(entry.path(), error).string()) > 0) return true;
  }
  return false;
}

std::string ScratchFolder() {
  return kScratchFolder;
}

std::map<std::string, std::string> SandboxEnvironment() {
  return {
      {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
      {"DBUS_SYSTEM_BUS_ADDRESS", kSystemBusAddress},
      {"HOME", kScratchFolder},
      {"LANG", "C.UTF-8"},
  };
}

}  // namespace vo::testing
