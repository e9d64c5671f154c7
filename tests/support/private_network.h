#pragma once
// The sandbox of the tests and benchmarks that start the helper or an mDNS peer: private network,
// mount and process namespaces, so that no multicast reaches a real interface and every process
// started inside ends with it. Inside, only the loopback interface exists, up and with multicast
// on; /run is a fresh tmpfs, so the machine's own D-Bus and avahi-daemon are out of sight; /proc
// shows the sandbox's own processes.
#include <functional>
#include <map>
#include <string>

namespace vo::testing {

enum class Responder {
  kNone,         // no avahi-daemon: the DNS-SD library starts its embedded responder
  kAvahiDaemon,  // D-Bus and avahi-daemon on the loopback interface
};

// The exit code that CTest counts as skipped.
inline constexpr int kSkippedExitCode = 77;

// Runs the body inside a new sandbox and ends the process with the body's exit code. Returns only
// when the namespaces cannot be made (not root), having said why on standard error; the caller
// must then start nothing that announces itself, since it would reach this machine's network.
void RunInPrivateNetwork(Responder responder, const std::function<int()>& body);

// True inside the body of RunInPrivateNetwork.
bool InPrivateNetwork();

// D-Bus (started once) and avahi-daemon inside the sandbox; false, having said why, when either
// does not come up. True at once when the daemon runs already.
bool StartAvahiDaemon();
// Stops the sandbox's avahi-daemon (D-Bus stays up), as when the daemon dies under a program.
void StopAvahiDaemon();

// The port every mDNS responder listens on.
inline constexpr int kMdnsPort = 5353;
// Whether the process holds a UDP socket bound to the port on the sandbox's network.
bool HoldsUdpPort(int pid, int port);

// A folder for the peers' files, inside the sandbox's /run.
std::string ScratchFolder();

// The environment for programs started inside the sandbox.
std::map<std::string, std::string> SandboxEnvironment();

}  // namespace vo::testing
