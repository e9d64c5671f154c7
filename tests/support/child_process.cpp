/*
 * Starts and watches the programs the tests run. TempHome makes a throwaway folder tree whose
 * paths become a child's entire environment and settings file. ChildProcess spawns a program with
 * standard input from /dev/null and its output and errors in files of their own, which Output,
 * Errors and WaitForText re-read while it runs; WaitForExit reaps it and keeps the status,
 * Terminate escalates from SIGTERM to SIGKILL, and the destructor terminates it and deletes the
 * files. RunProgram and StartListening build on ChildProcess, and Exchange and HttpGet talk TCP to
 * loopback ports.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vo::testing {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Reads the whole file on every call; a missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A new file of its own in the folder: process ids repeat across the sandboxes' process
// namespaces, which share the folder.
std::string UniqueFile(const std::string& folder, const std::string& suffix) {
  std::string path = folder + "/child-XXXXXX" + suffix;
  // mkstemps fills in the XXXXXX while keeping the given number of trailing suffix characters; the
  // descriptor is closed at once because the file only reserves the name, and the spawn reopens it
  // by path.
  int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd >= 0) ::close(fd);
  return path;
}

// A normal exit gives its code, and a death by signal gives 128 plus the signal as shells report
// it: SIGTERM (15) gives 143 and SIGKILL (9) gives 137.
int ExitStatus(int raw) {
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

TempHome::TempHome(const std::string& parent) {
  // An empty parent means the system's temporary folder; mkdtemp creates the folder with its
  // random suffix.
  fs::path folder = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
  std::string pattern = (folder / "vo-home-XXXXXX").string();
  root_ = ::mkdtemp(pattern.data());
  for (const char* folder : {"home", "config", "cache", "run", "tmp"}) {
    fs::create_directories(fs::path(root_) / folder);
  }
  // The runtime folder is made owner-only (0700), as the XDG base directory rules require of
  // XDG_RUNTIME_DIR.
  fs::permissions(fs::path(root_) / "run", fs::perms::owner_all, fs::perm_options::replace);
}

TempHome::~TempHome() {
  // Errors are swallowed so that the destructor never throws.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// The child's whole environment: nothing is inherited from the test, and PATH is fixed.
std::map<std::string, std::string> TempHome::Environment() const {
  return {
      {"HOME", root_ + "/home"},
      {"XDG_CONFIG_HOME", root_ + "/config"},
      {"XDG_CACHE_HOME", root_ + "/cache"},
      {"XDG_RUNTIME_DIR", root_ + "/run"},
      {"TEMP", root_ + "/tmp"},
      {"PATH", "/usr/bin:/bin"},
  };
}

std::string TempHome::SettingsFile() const {
  return root_ + "/config/Rurezi Vevuroda/VuvarerOvozed.conf";
}

void TempHome::WriteSettings(const std::string& text) const {
  // Creates the settings folder first; any earlier settings file is replaced.
  fs::create_directories(fs::path(SettingsFile()).parent_path());
  std::ofstream(SettingsFile(), std::ios::binary) << text;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& folder) {
  outputFile_ = UniqueFile(folder, ".out");
  errorFile_ = UniqueFile(folder, ".err");

  // argv[0] is the program path; the char pointers point into argvText and envText, which must
  // stay alive until posix_spawn has returned.
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, so a child that reads input sees end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The path is used as given, with no PATH search; on failure pid_ becomes -1, which turns
  // WaitForExit and Terminate into no-ops.
  if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  Terminate();
  std::error_code ignored;
  fs::remove(outputFile_, ignored);
  fs::remove(errorFile_, ignored);
}

std::string ChildProcess::Output() const {
  return ReadFile(outputFile_);
}
std::string ChildProcess::Errors() const {
  return ReadFile(errorFile_);
}

// Polls every 20 ms and re-reads the whole file, so text written at any time since the start
// matches; a zero timeout returns false without looking.
bool ChildProcess::WaitForText(const std::string& text, std::chrono::milliseconds timeout,
                               bool inErrors) const {
  auto deadline = SteadyClock::now() + timeout;
  while (SteadyClock::now() < deadline) {
    if ((inErrors ? Errors() : Output()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // A reaped status is cached because waitpid cannot report it twice; a child that never started
  // gives nullopt.
  if (status_ || pid_ < 0) return status_;
  auto deadline = SteadyClock::now() + timeout;
  while (true) {
    int raw = 0;
    // Polls at least once, even with a zero timeout.
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = ExitStatus(raw);
      return status_;
    }
    if (SteadyClock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::Terminate() {
  // Does nothing for a child that never started or is already reaped; otherwise it may wait up to
  // about ten seconds.
  if (pid_ < 0 || status_) return;
  ::kill(pid_, SIGTERM);
  if (!WaitForExit(std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    WaitForExit(std::chrono::seconds(5));
  }
}

long ChildProcess::ResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  const std::string label = "VmRSS:";
  for (std::string line; std::getline(status, line);) {
    // The VmRSS value is in kB; stol skips the leading blanks and stops at " kB"; -1 means the
    // line was not found.
    if (line.rfind(label, 0) == 0) return std::stol(line.substr(label.size()));
  }
  return -1;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment,
                     std::chrono::milliseconds timeout) {
  // A child that outlives the timeout is terminated and reported with status -1.
  std::string folder = fs::temp_directory_path().string();
  ChildProcess child(program, arguments, environment, folder);
  RunResult result;
  auto status = child.WaitForExit(timeout);
  if (!status) child.Terminate();
  result.status = status.value_or(-1);
  result.output = child.Output();
  result.errors = child.Errors();
  return result;
}

ListeningProcess StartListening(const std::string& program, std::vector<std::string> arguments,
                                const TempHome& home) {
  // "--port 0" goes before the caller's arguments; the program is expected to print "listening on"
  // followed by its port, which is read from standard output, and the port stays 0 when that does
  // not appear within ten seconds.
  arguments.insert(arguments.begin(), {"--port", "0"});
  ListeningProcess started;
  started.process =
      std::make_unique<ChildProcess>(program, arguments, home.Environment(), home.Root());
  const std::string label = "listening on ";
  if (started.process->WaitForText(label, std::chrono::seconds(10), false)) {
    started.port = PortAfter(started.process->Output(), label);
  }
  return started;
}

// Binding to port 0 makes the kernel choose a free loopback port, read back with getsockname; the
// socket is closed so the helper can bind the port itself.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::optional<std::string> Exchange(int port, const std::string& bytes,
                                    std::chrono::milliseconds timeout) {
  // Returns nullopt when the connection is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; a failed send stops sending,
    // but the answer is still read.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  auto deadline = SteadyClock::now() + timeout;
  char buffer[65536];
  while (true) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    pollfd entry{fd, POLLIN, 0};
    // One deadline covers the whole read: running out of time, even after some bytes have arrived,
    // gives nullopt.
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      ::close(fd);
      return std::nullopt;
    }
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // recv returns 0 when the peer closes, which ends the answer.
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

// Reads the digits right after the first occurrence of the label: "listening on 8910\n" gives
// 8910; no digits, no label or a value above 65535 gives 0.
int PortAfter(const std::string& text, const std::string& label) {
  auto at = text.find(label);
  if (at == std::string::npos) return 0;
  int port = 0;
  for (std::size_t i = at + label.size();
       i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    port = port * 10 + (text[i] - '0');
    if (port > 65535) return 0;
  }
  return port;
}

std::string HttpBody(const std::string& answer) {
  // The body follows the blank line after the headers; an answer without one gives an empty body.
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Connection: close makes the server close the socket, which is what ends Exchange's read loop.
std::optional<std::string> HttpGet(int port, const std::string& target) {
  // As phones do: one request per connection.
  return Exchange(port,
                  "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

}  // namespace vo::testing
