#include "platform/win32/winsock_socket.h"

// After winsock2.h (from the header): these extend its declarations.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/portable/socket_loops.h"
#include "platform/win32/winsock_startup.h"

namespace vo {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;
using socket_loops::Outcome;
using socket_loops::Transfer;
using socket_loops::WaitResult;

using socket_loops::kListenBacklog;
using socket_loops::kMaxPort;
// The events that wake a wait on a connection; the system records each until it is looked at.
constexpr long kConnectionEvents = FD_READ | FD_WRITE | FD_CLOSE;

// Errors after which accept() is simply tried again.
constexpr int kTransientAcceptErrors[] = {WSAEWOULDBLOCK, WSAEINTR, WSAECONNRESET, WSAENETDOWN,
                                          WSAEINPROGRESS};

// Errors that say the process or the system is short of sockets or memory for the moment.
constexpr int kResourceAcceptErrors[] = {WSAEMFILE, WSAENOBUFS};

bool WouldBlock() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}

DWORD WaitTimeoutMs(std::chrono::steady_clock::duration remaining) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  // INFINITE is all ones: a long wait stays one below it.
  return static_cast<DWORD>(std::clamp<decltype(ms)>(ms, 0, INFINITE - 1));
}

int ChunkLength(std::size_t wanted) {
  return static_cast<int>(std::min<std::size_t>(wanted, INT_MAX));
}

// A phone that vanished without closing (out of the network, switched off) is found by
// keep-alive probes, so that an answer that waits on the player for a long time is given up.
constexpr ULONG kKeepAliveIdleMs = 30000;
constexpr ULONG kKeepAliveIntervalMs = 10000;

void TuneConnection(SOCKET handle) {
  // Accepted sockets must not leak into the player or a browser that the helper starts.
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  tcp_keepalive keepAlive{1, kKeepAliveIdleMs, kKeepAliveIntervalMs};
  DWORD returned = 0;
  WSAIoctl(handle, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned, nullptr,
           nullptr);
  // Answers are written in pieces of many kilobytes; the last, short one must not wait for the
  // acknowledgement of the one before.
  const BOOL on = TRUE;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

[[noreturn]] void FailToOpen(SOCKET handle) {
  if (handle != INVALID_SOCKET) closesocket(handle);
  throw SocketError("INVALID_SOCKET");
}

std::optional<sockaddr_in> LocalEnd(SOCKET handle) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return std::nullopt;
  }
  return address;
}

}  // namespace

WinsockSocket::WinsockSocket(SOCKET handle)
    : handle_(handle), networkEvent_(WSACreateEvent()), wakeEvent_(WSACreateEvent()) {
  // WSAEventSelect also makes the socket non-blocking.
  if (networkEvent_ == WSA_INVALID_EVENT || wakeEvent_ == WSA_INVALID_EVENT ||
      WSAEventSelect(handle_, networkEvent_, kConnectionEvents) != 0) {
    Close();
    if (networkEvent_ != WSA_INVALID_EVENT) WSACloseEvent(networkEvent_);
    if (wakeEvent_ != WSA_INVALID_EVENT) WSACloseEvent(wakeEvent_);
    throw SocketError("Invalid Socket");
  }
}

WinsockSocket::~WinsockSocket() {
  Close();
  WSACloseEvent(networkEvent_);
  WSACloseEvent(wakeEvent_);
}

void WinsockSocket::Close() {
  std::lock_guard lock(closeMutex_);
  if (handle_ != INVALID_SOCKET) closesocket(handle_);
  handle_ = INVALID_SOCKET;
}

void WinsockSocket::NoteNetworkEvents() {
  WSANETWORKEVENTS recorded{};
  if (WSAEnumNetworkEvents(handle_, networkEvent_, &recorded) != 0) return;
  if (recorded.lNetworkEvents & FD_CLOSE) {
    peerClosed_ = true;
    if (recorded.iErrorCode[FD_CLOSE_BIT] != 0) connectionBroken_ = true;
  }
}

struct WinsockSocket::Connection {
  WinsockSocket& socket;

  Transfer Receive(char* buffer, std::size_t length, bool peek) {
    const int got = recv(socket.handle_, buffer, ChunkLength(length), peek ? MSG_PEEK : 0);
    if (got > 0) return {Outcome::kMoved, static_cast<std::size_t>(got)};
    if (got == 0) return {Outcome::kEnded};
    return {WouldBlock() ? Outcome::kWouldBlock : Outcome::kFailed};
  }

  Transfer SendSome(std::string_view bytes) {
    const int sent = send(socket.handle_, bytes.data(), ChunkLength(bytes.size()), 0);
    if (sent > 0) return {Outcome::kMoved, static_cast<std::size_t>(sent)};
    return {sent == SOCKET_ERROR && WouldBlock() ? Outcome::kWouldBlock : Outcome::kFailed};
  }

  // Every wait follows an attempt that would have blocked, and every wake is followed by a new
  // attempt: the system records a read or write event again only after such an attempt, so none
  // is missed. One event serves both directions; a wake for the other one costs an attempt.
  WaitResult WaitUntilReady(bool, SteadyTime deadline) {
    while (true) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return WaitResult::kTimedOut;
      // The wake event first: an interrupted connection fails even when it is also readable.
      const WSAEVENT events[] = {socket.wakeEvent_, socket.networkEvent_};
      const DWORD woken =
          WSAWaitForMultipleEvents(2, events, FALSE, WaitTimeoutMs(deadline - now), FALSE);
      if (woken == WSA_WAIT_EVENT_0 + 1) {
        socket.NoteNetworkEvents();
        return WaitResult::kReady;
      }
      if (woken != WSA_WAIT_TIMEOUT) return WaitResult::kFailed;
    }
  }
};

ReceivedLine WinsockSocket::ReceiveLine(SteadyTime deadline, std::size_t maxLength) {
  if (handle_ == INVALID_SOCKET) return ReceivedLine{{}, LineStatus::kFailed};
  Connection connection{*this};
  ReceivedLine line = socket_loops::ReceiveLine(connection, deadline, maxLength);
  if (line.status == LineStatus::kClosed) peerEndedSending_ = true;
  return line;
}

bool WinsockSocket::Send(std::string_view bytes, SteadyTime deadline) {
  if (handle_ == INVALID_SOCKET) return false;
  Connection connection{*this};
  return socket_loops::SendAll(connection, bytes, deadline);
}

std::optional<std::string> WinsockSocket::LocalAddress() const {
  std::optional<sockaddr_in> address = LocalEnd(handle_);
  if (!address) return std::nullopt;
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

void WinsockSocket::DrainAndClose(SteadyTime deadline, std::size_t maxBytes) {
  if (handle_ == INVALID_SOCKET) return;
  // Our end goes first, so the peer sees the answer complete and closes its side.
  shutdown(handle_, SD_SEND);
  Connection connection{*this};
  socket_loops::Drain(connection, deadline, maxBytes);
  Close();
}

bool WinsockSocket::PeerGone() {
  if (handle_ == INVALID_SOCKET) return true;
  NoteNetworkEvents();
  return connectionBroken_ || (peerClosed_ && !peerEndedSending_);
}

void WinsockSocket::Abort() {
  if (handle_ == INVALID_SOCKET) return;
  // A zero linger time makes the close send a reset instead of the orderly end.
  const linger reset{1, 0};
  setsockopt(handle_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
  Close();
}

void WinsockSocket::Interrupt() {
  std::lock_guard lock(closeMutex_);
  if (handle_ == INVALID_SOCKET) return;
  WSASetEvent(wakeEvent_);
  shutdown(handle_, SD_BOTH);
}

WinsockSocketServer::WinsockSocketServer(SOCKET handle) : handle_(handle) {}

WinsockSocketServer::~WinsockSocketServer() {
  if (handle_ != INVALID_SOCKET) closesocket(handle_);
}

std::unique_ptr<Socket> WinsockSocketServer::Accept(std::chrono::milliseconds timeout) {
  WSAPOLLFD entry{handle_, POLLRDNORM, 0};
  const int ready = WSAPoll(&entry, 1, static_cast<int>(WaitTimeoutMs(timeout)));
  if (ready == SOCKET_ERROR) throw SocketError("Invalid Socket");
  if (ready == 0) return nullptr;
  const SOCKET accepted = accept(handle_, nullptr, nullptr);
  if (accepted != INVALID_SOCKET) {
    TuneConnection(accepted);
    try {
      return std::make_unique<WinsockSocket>(accepted);
    } catch (const SocketError&) {
      // The system had no event object for the connection, which is then closed: as short of
      // resources as when accept() itself says so.
      return socket_loops::AfterFailedAccept(WSAENOBUFS, kTransientAcceptErrors,
                                             kResourceAcceptErrors, timeout);
    }
  }
  const int error = WSAGetLastError();
  return socket_loops::AfterFailedAccept(error, kTransientAcceptErrors, kResourceAcceptErrors,
                                         timeout);
}

int WinsockSocketServer::Port() const {
  std::optional<sockaddr_in> address = LocalEnd(handle_);
  return address ? ntohs(address->sin_port) : 0;
}

// The listener is exclusive: no other program can bind the port after it and take over its
// connections.
std::unique_ptr<SocketServer> OpenSocketServer(int port, const std::string& bindAddress) {
  if (!StartWinsock()) FailToOpen(INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (port < 0 || port > kMaxPort) FailToOpen(INVALID_SOCKET);
  address.sin_port = htons(static_cast<u_short>(port));
  if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
    FailToOpen(INVALID_SOCKET);
  }

  const SOCKET handle = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) FailToOpen(handle);
  // Windows lets a later socket that asks for address reuse bind the same port and take over its
  // connections; exclusive use refuses that, so no other program can steal the phones' requests.
  const BOOL exclusive = TRUE;
  if (setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive) != 0 ||
      bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(handle, kListenBacklog) != 0) {
    FailToOpen(handle);
  }
  // Non-blocking, so that a connection reset between the wait and accept() cannot hold the
  // caller until the next one comes.
  u_long nonBlocking = 1;
  if (ioctlsocket(handle, FIONBIO, &nonBlocking) != 0) FailToOpen(handle);
  return std::make_unique<WinsockSocketServer>(handle);
}

}  // namespace vo
