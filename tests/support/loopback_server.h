#pragma once
// A tiny HTTP server on loopback for the HTTP client's tests: it reads each request's header and
// lets a script answer, well or badly (stalling, cutting the reply short, answering too much).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/raw_socket.h"

namespace vo::testing {

// A listening TCP socket on 127.0.0.1 with a port of the system's choice.
RawSocket LoopbackListener(int backlog);
std::uint16_t PortOf(RawSocket socket);
// A request header, as far as it came before the blank line, the peer's close, a few seconds or
// the stop.
std::string ReadHeader(RawSocket socket, const std::atomic<bool>& stop);

// Serves one connection at a time: reads the request header, then lets the script answer.
class LoopbackServer {
 public:
  using Script = std::function<void(RawSocket socket, const std::atomic<bool>& stop)>;

  explicit LoopbackServer(Script script);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t Port() const { return PortOf(listener_); }
  std::vector<std::string> Requests();

 private:
  void Serve();

  RawSocket listener_;
  Script script_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards requests_
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A script that sends the bytes and closes.
LoopbackServer::Script Answer(std::string bytes);
// A whole HTTP/1.1 reply with its Content-Length.
std::string Response(int status, std::string_view reason, std::string_view body);

}  // namespace vo::testing
