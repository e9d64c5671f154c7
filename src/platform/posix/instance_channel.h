#pragma once
// The single-instance channel: a Unix socket on which the running helper takes one request line
// per connection and writes one answer. A second start of the program finds the running helper
// by connecting to it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vo {

// A request line is a single word; an answer is a few lines of status.
inline constexpr std::size_t kMaxInstanceRequestLength = 256;
inline constexpr std::size_t kMaxInstanceAnswerLength = 1 << 20;
// A peer on the same machine answers at once; a helper that does not is treated as not running.
inline constexpr std::chrono::milliseconds kInstanceRequestTimeout{2000};

// The answer to one request. An asker that is held stays connected until the channel closes,
// which is how the asker of a quit learns that the helper has gone.
struct InstanceAnswer {
  std::string text;
  bool holdAsker = false;
};

class InstanceChannelServer {
 public:
  // Null when the channel cannot be had: with *problem empty, another helper listens on the path;
  // else *problem says in one line why the socket cannot be made. A socket file left behind by a
  // helper that died is replaced.
  static std::unique_ptr<InstanceChannelServer> Listen(const std::string& path,
                                                       std::string* problem);
  // Removes the socket file first, then lets the held askers go.
  ~InstanceChannelServer();
  InstanceChannelServer(const InstanceChannelServer&) = delete;
  InstanceChannelServer& operator=(const InstanceChannelServer&) = delete;

  // Waits up to the timeout for one request and answers it as the handler says.
  void ServeOne(std::chrono::milliseconds timeout,
                const std::function<InstanceAnswer(const std::string&)>& handler);

 private:
  InstanceChannelServer(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  std::vector<int> heldAskers_;
};

// Whether the path is closed to this user, in its folders or in the socket itself: connecting
// needs write access to the socket.
bool RefusesThisUser(const std::string& path);

// The running helper's answer, or nothing when no helper answers on the path.
std::optional<std::string> SendInstanceRequest(const std::string& path, const std::string& request);

// How a request that ends the running helper went.
enum class InstanceEnd {
  kNotRunning,    // nothing listens on the path
  kEnded,         // the helper closed the connection: it has gone
  kNoAnswer,      // something took the connection but answered nothing within the time
  kStillRunning,  // the helper answered but had not gone when the time was up
};

// Sends the request and waits up to the timeout for the helper to close the connection, which it
// holds (see InstanceAnswer) until it has ended.
InstanceEnd SendInstanceRequestAndWaitForEnd(const std::string& path, const std::string& request,
                                             std::chrono::milliseconds timeout);

}  // namespace vo
