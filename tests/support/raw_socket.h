#pragma once
// The few plain socket calls that the tests' own clients and servers make, written once for
// POSIX sockets and Windows Sockets: these stand for a phone or a player on the other side, so
// they do not go through the helper's socket layer.
#include <chrono>
#include <cstdint>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/winsock_startup.h"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace vo::testing {

#ifdef _WIN32
using RawSocket = SOCKET;
inline constexpr RawSocket kNoRawSocket = INVALID_SOCKET;
// Windows Sockets raise no signal when the peer has gone.
inline constexpr int kSendFlags = 0;

inline void CloseRawSocket(RawSocket socket) {
  closesocket(socket);
}
inline int PollRaw(pollfd* entries, unsigned long count, int timeoutMs) {
  return WSAPoll(entries, count, timeoutMs);
}
#else
using RawSocket = int;
inline constexpr RawSocket kNoRawSocket = -1;
inline constexpr int kSendFlags = MSG_NOSIGNAL;

inline void CloseRawSocket(RawSocket socket) {
  close(socket);
}
inline int PollRaw(pollfd* entries, nfds_t count, int timeoutMs) {
  return poll(entries, count, timeoutMs);
}
#endif

// A blocking IPv4 stream socket, not inherited by child programs.
inline RawSocket OpenRawSocket() {
#ifdef _WIN32
  StartWinsock();
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
#else
  return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

// The next waiting connection, blocking, not inherited by child programs.
inline RawSocket AcceptRaw(RawSocket listener) {
#ifdef _WIN32
  return accept(listener, nullptr, nullptr);
#else
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

inline bool SetNonBlocking(RawSocket socket) {
#ifdef _WIN32
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
#else
  return fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK) == 0;
#endif
}

// Bounds each blocking receive and send of the socket.
inline void SetRawTimeouts(RawSocket socket, std::chrono::seconds limit) {
#ifdef _WIN32
  const DWORD value = static_cast<DWORD>(std::chrono::milliseconds(limit).count());
#else
  const timeval value{static_cast<time_t>(limit.count()), 0};
#endif
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

inline sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// True once connected; a non-blocking socket may also still be connecting.
inline bool ConnectToLoopback(RawSocket socket, std::uint16_t port) {
  const sockaddr_in address = LoopbackAddress(port);
  return connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Every byte, or false when the connection failed first.
inline bool SendAll(RawSocket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = send(socket, bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Closes with a reset instead of an orderly close.
inline void ResetRawSocket(RawSocket socket) {
  const linger abort{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  CloseRawSocket(socket);
}

// Wine closes a socket whose linger time is zero in order, where Windows resets the connection: a
// test of resets has nothing to look at there.
inline bool ResetsReachThePeer() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
  return true;
#endif
}

}  // namespace vo::testing
