#pragma once
// Test support: run the real program and the doubles as child processes in a temporary home, and
// talk to them over loopback sockets.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vo::testing {

// Asks ready() every interval until it holds; false once the timeout has passed without it.
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

// A temporary home with the XDG folders, TEMP and the runtime folder of one helper.
class TempHome {
 public:
  // Made in the parent folder; in the system's temporary folder when none is given.
  explicit TempHome(const std::string& parent = {});
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& Root() const { return root_; }
  std::map<std::string, std::string> Environment() const;
  std::string SettingsFile() const;
  void WriteSettings(const std::string& text) const;

 private:
  std::string root_;
};

class ChildProcess {
 public:
  // Starts the program; standard output and standard error go to files in the folder.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, const std::string& folder);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::string Output() const;
  std::string Errors() const;
  // Waits until the output or errors contain the text; false after the timeout.
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout,
                   bool inErrors = true) const;
  // The exit status once the process ended within the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  void Terminate();
  int Pid() const { return pid_; }
  // The process's resident memory (VmRSS); -1 when it cannot be read.
  long ResidentKiB() const;

 private:
  int pid_ = -1;
  std::optional<int> status_;
  std::string outputFile_;
  std::string errorFile_;
};

struct RunResult {
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs the program to its end (killed after the timeout).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A program that prints "listening on PORT" on its first line, started on a free port
// ("--port 0" goes before the arguments); port is 0 when it did not say so within 10 s.
struct ListeningProcess {
  std::unique_ptr<ChildProcess> process;
  int port = 0;
};
ListeningProcess StartListening(const std::string& program, std::vector<std::string> arguments,
                                const TempHome& home);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// Sends the bytes to 127.0.0.1:port and returns everything the peer sends until it closes;
// nothing when the connection fails or the peer stays silent past the timeout.
std::optional<std::string> Exchange(int port, const std::string& bytes,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The number that follows the label in the text (a port a program printed); 0 when none does.
int PortAfter(const std::string& text, const std::string& label);

// What follows the blank line that ends an answer's header; empty when there is no header.
std::string HttpBody(const std::string& answer);

// "GET target HTTP/1.1" with a Host header and "Connection: close", through Exchange.
std::optional<std::string> HttpGet(int port, const std::string& target);

}  // namespace vo::testing
