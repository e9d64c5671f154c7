#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace vo::testing {

namespace {

using namespace std::chrono_literals;

// How long the test server waits for a request, and how long a stalled answer may last at most.
constexpr int kServerPollMs = 20;
constexpr auto kRequestWait = 5s;

}  // namespace

RawSocket LoopbackListener(int backlog) {
  const RawSocket socket = OpenRawSocket();
  if (socket == kNoRawSocket) throw std::runtime_error("socket");
  const sockaddr_in address = LoopbackAddress(0);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket, backlog) != 0) {
    CloseRawSocket(socket);
    throw std::runtime_error("bind");
  }
  return socket;
}

std::uint16_t PortOf(RawSocket socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::string ReadHeader(RawSocket socket, const std::atomic<bool>& stop) {
  std::string request;
  const auto deadline = std::chrono::steady_clock::now() + kRequestWait;
  while (request.find("\r\n\r\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline && !stop) {
    pollfd readable{socket, POLLIN, 0};
    if (PollRaw(&readable, 1, kServerPollMs) <= 0) continue;
    char buffer[4096];
    const auto got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
  }
  return request;
}

LoopbackServer::LoopbackServer(Script script)
    : listener_(LoopbackListener(8)), script_(std::move(script)), thread_([this] { Serve(); }) {}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
  CloseRawSocket(listener_);
}

std::vector<std::string> LoopbackServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::Serve() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (PollRaw(&waiting, 1, kServerPollMs) <= 0) continue;
    const RawSocket socket = AcceptRaw(listener_);
    if (socket == kNoRawSocket) continue;
    std::string request = ReadHeader(socket, stop_);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    script_(socket, stop_);
    CloseRawSocket(socket);
  }
}

LoopbackServer::Script Answer(std::string bytes) {
  return [bytes](RawSocket socket, const std::atomic<bool>&) { SendAll(socket, bytes); };
}

std::string Response(int status, std::string_view reason, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace vo::testing
