#pragma once
// The loops that read a line, write an answer and drain a connection, and what a failed accept
// means, written once over the few calls in which POSIX sockets and Windows Sockets differ. Each
// platform's connection offers:
//   Transfer Receive(char* buffer, std::size_t length, bool peek);  // without waiting
//   Transfer SendSome(std::string_view bytes);                      // without waiting
//   WaitResult WaitUntilReady(bool writable, SteadyTime deadline);
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <thread>

#include "platform/socket.h"

namespace vo::socket_loops {

using SteadyTime = std::chrono::steady_clock::time_point;

// Small enough for the stack, large enough that a header line mostly comes in one read.
inline constexpr std::size_t kReadChunk = 4096;
// Connections wait here between two accepts; phones open a few at a time.
inline constexpr int kListenBacklog = 64;
inline constexpr int kMaxPort = 65535;
// The pause after an accept() that failed for want of descriptors or memory.
inline constexpr std::chrono::milliseconds kResourceBackoff{100};

enum class Outcome {
  kMoved,       // `bytes` bytes were read or written
  kEnded,       // the peer ended its sending (reads only)
  kWouldBlock,  // nothing can move before the socket is ready
  kFailed,
};

struct Transfer {
  Outcome outcome = Outcome::kFailed;
  std::size_t bytes = 0;
};

enum class WaitResult { kReady, kTimedOut, kFailed };

// Peeks at what has come and consumes only up to the line feed, so the bytes after the line stay
// in the socket for the next read.
template <typename Connection>
ReceivedLine ReceiveLine(Connection& connection, SteadyTime deadline, std::size_t maxLength) {
  ReceivedLine line;
  char buffer[kReadChunk];
  while (true) {
    if (line.text.size() >= maxLength) {
      line.status = LineStatus::kTooLong;
      return line;
    }
    const std::size_t wanted = std::min(sizeof buffer, maxLength - line.text.size());
    const Transfer peeked = connection.Receive(buffer, wanted, true);
    if (peeked.outcome == Outcome::kMoved) {
      const auto* lineFeed = static_cast<const char*>(std::memchr(buffer, '\n', peeked.bytes));
      const std::size_t take = lineFeed ? lineFeed - buffer + 1 : peeked.bytes;
      const Transfer taken = connection.Receive(buffer, take, false);
      if (taken.outcome != Outcome::kMoved) break;
      line.text.append(buffer, taken.bytes);
      if (lineFeed && taken.bytes == take) {
        line.status = LineStatus::kComplete;
        return line;
      }
    } else if (peeked.outcome == Outcome::kEnded) {
      line.status = LineStatus::kClosed;
      return line;
    } else if (peeked.outcome == Outcome::kWouldBlock) {
      const WaitResult wait = connection.WaitUntilReady(false, deadline);
      if (wait == WaitResult::kTimedOut) {
        line.status = LineStatus::kTimedOut;
        return line;
      }
      if (wait == WaitResult::kFailed) break;
    } else {
      break;
    }
  }
  return ReceivedLine{{}, LineStatus::kFailed};
}

template <typename Connection>
bool SendAll(Connection& connection, std::string_view bytes, SteadyTime deadline) {
  while (!bytes.empty()) {
    const Transfer sent = connection.SendSome(bytes);
    if (sent.outcome == Outcome::kMoved) {
      bytes.remove_prefix(sent.bytes);
    } else if (sent.outcome == Outcome::kWouldBlock) {
      if (connection.WaitUntilReady(true, deadline) != WaitResult::kReady) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads and discards what the peer still sends, up to its end, the deadline or the byte cap.
template <typename Connection>
void Drain(Connection& connection, SteadyTime deadline, std::size_t maxBytes) {
  char buffer[kReadChunk];
  std::size_t drained = 0;
  while (drained < maxBytes) {
    const Transfer got =
        connection.Receive(buffer, std::min(sizeof buffer, maxBytes - drained), false);
    if (got.outcome == Outcome::kMoved) {
      drained += got.bytes;
    } else if (got.outcome == Outcome::kWouldBlock) {
      if (connection.WaitUntilReady(false, deadline) != WaitResult::kReady) break;
    } else {
      break;
    }
  }
}

// After a failed accept(): no connection for now when the error is transient (the connection
// went away before it was taken, the network had a passing fault) or says that the system is
// short of resources for a moment; then after a pause, since the waiting connection stays queued
// and the listener readable, so that the caller does not spin. Any other error is the listener's
// own failure.
inline std::nullptr_t AfterFailedAccept(int error, std::span<const int> transientErrors,
                                        std::span<const int> resourceErrors,
                                        std::chrono::milliseconds timeout) {
  auto isOneOf = [error](std::span<const int> errors) {
    return std::find(errors.begin(), errors.end(), error) != errors.end();
  };
  if (isOneOf(transientErrors)) return nullptr;
  if (!isOneOf(resourceErrors)) throw SocketError("Invalid Socket");
  std::this_thread::sleep_for(std::min(timeout, kResourceBackoff));
  return nullptr;
}

}  // namespace vo::socket_loops
