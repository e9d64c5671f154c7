#pragma once
// The single-instance channel: a Unix socket on which the running helper takes one request line
// per connection and writes one answer. A second start of the program finds the running helper
// by connecting to it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vo {

// A request line is a single word; an answer is a few lines of status.
inline constexpr std::size_t kMaxInstanceRequestLength = 256;
inline constexpr std::size_t kMaxInstanceAnswerLength = 1 << 20;
// A peer on the same machine answers at once; a helper that does not is treated as not running.
inline constexpr std::chrono::milliseconds kInstanceRequestTimeout{2000};

class InstanceChannelServer {
 public:
  // Null when another helper already listens on the path. A socket file left behind by a helper
  // that died is replaced.
  static std::unique_ptr<InstanceChannelServer> Listen(const std::string& path);
  ~InstanceChannelServer();
  InstanceChannelServer(const InstanceChannelServer&) = delete;
  InstanceChannelServer& operator=(const InstanceChannelServer&) = delete;

  // Waits up to the timeout for one request and answers it with the handler's text.
  void ServeOne(std::chrono::milliseconds timeout,
                const std::function<std::string(const std::string&)>& handler);

 private:
  InstanceChannelServer(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The running helper's answer, or nothing when no helper answers on the path.
std::optional<std::string> SendInstanceRequest(const std::string& path, const std::string& request);

}  // namespace vo
