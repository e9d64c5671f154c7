#pragma once
// The HTTP pieces that the serving doubles share: a listening socket, the request head and the
// query's values. Plain POSIX, apart from the helper's own HTTP server for the same reason as
// plain_socket.h.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "plain_socket.h"

namespace vo::tools {

inline bool IsIpv4Address(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// A socket listening on the IPv4 address and port (0: a free one), with the port it got; an
// invalid one with the reason in `error`.
inline Fd ListenOn(const std::string& bindAddress, int port, int& boundPort, std::string& error) {
  Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
    error = "--bind takes an IPv4 address, not " + bindAddress;
    return Fd();
  }
  const int yes = 1;
  setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (!listener.Valid() ||
      bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.Get(), 64) != 0) {
    error = "cannot listen on " + bindAddress + " port " + std::to_string(port) + ": " +
            std::strerror(errno);
    return Fd();
  }
  socklen_t size = sizeof address;
  getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  boundPort = ntohs(address.sin_port);
  return listener;
}

// ListenOn for a double's main: says "listening on PORT" as the first line on standard output,
// or why not on standard error, prefixed with the program's name.
inline Fd ListenAndAnnounce(const char* program, const std::string& bindAddress, int port) {
  int boundPort = 0;
  std::string error;
  Fd listener = ListenOn(bindAddress, port, boundPort, error);
  if (!listener.Valid()) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return listener;
  }
  std::printf("listening on %d\n", boundPort);
  std::fflush(stdout);
  return listener;
}

// Takes the next request head from what came (`buffered`, which keeps any bytes after it); empty
// when the client sent none by the deadline, closed, or sent more than `maxBytes` without one.
inline std::string ReadRequestHead(int fd, std::string& buffered, std::size_t maxBytes,
                                   Clock::time_point deadline) {
  char buffer[4096];
  while (true) {
    for (std::string_view end : {"\r\n\r\n", "\n\n"}) {
      const std::size_t at = buffered.find(end);
      if (at == std::string::npos) continue;
      std::string head = buffered.substr(0, at + end.size());
      buffered.erase(0, at + end.size());
      return head;
    }
    if (buffered.size() >= maxBytes || !WaitFor(fd, POLLIN, deadline)) return {};
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return {};
    }
    buffered.append(buffer, std::size_t(got));
  }
}

// The value of `name` in the target's query, as it was sent; empty when it is not there.
inline std::string QueryValue(std::string_view target, std::string_view name) {
  const std::size_t query = target.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (pair.substr(0, name.size()) == name && pair.size() > name.size() &&
        pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace vo::tools
