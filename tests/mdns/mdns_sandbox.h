#pragma once
// The mDNS tests' sandbox: each test program runs its tests in private network, mount and process
// namespaces, so that no multicast reaches a real interface and every peer it starts ends with
// it. Inside, only the loopback interface exists, up and with multicast on, and /run is a fresh
// tmpfs, so the machine's own D-Bus and avahi-daemon are out of sight.
#include <map>
#include <string>

namespace vo::testing {

enum class Responder {
  kNone,         // no avahi-daemon: the library starts its embedded responder
  kAvahiDaemon,  // D-Bus and avahi-daemon on the loopback interface
};

// The exit code that CTest counts as skipped.
inline constexpr int kSkippedExitCode = 77;

// Runs the program's tests inside the sandbox and ends the process with their exit code; returns
// kSkippedExitCode where the namespaces cannot be made (not root).
int RunTestsInMdnsSandbox(int argc, char** argv, Responder responder);

// Stops the sandbox's avahi-daemon (D-Bus stays up), as when the daemon dies under a program.
void StopAvahiDaemon();

// A folder for the peers' files, inside the sandbox's /run.
std::string ScratchFolder();

// The environment for programs started inside the sandbox.
std::map<std::string, std::string> SandboxEnvironment();

}  // namespace vo::testing
