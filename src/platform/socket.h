#pragma once
// One accepted TCP connection and the listener that hands them out. The HTTP server is written
// against these two classes only; platform/posix/ implements them over POSIX sockets,
// platform/win32/ over Windows Sockets.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vo {

// The socket layer raises constant texts: "INVALID_SOCKET" when a socket cannot be made or bound,
// "Invalid Socket" when accepting fails.
class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class LineStatus {
  kComplete,  // ended by a line feed, which is part of the text
  kClosed,    // the peer closed; the text is what came before (possibly empty)
  kFailed,    // receive error; the partial text is discarded
  kTimedOut,  // the deadline passed before the line ended
  kTooLong,   // the line reached the length cap before its line feed
};

struct ReceivedLine {
  std::string text;
  LineStatus status = LineStatus::kFailed;
};

class Socket {
 public:
  virtual ~Socket() = default;
  // Reads one line without reading past its line feed. Stops at the deadline or once maxLength
  // bytes have come without a line feed.
  virtual ReceivedLine ReceiveLine(std::chrono::steady_clock::time_point deadline,
                                   std::size_t maxLength) = 0;
  // Writes all bytes or fails; false when the peer is gone or the deadline passed.
  virtual bool Send(std::string_view bytes, std::chrono::steady_clock::time_point deadline) = 0;
  // The dotted IPv4 address on which this computer received the connection.
  virtual std::optional<std::string> LocalAddress() const = 0;
  // Ends our side of the connection, then reads and discards what the peer still sends (a body we
  // never read) up to the deadline or the byte cap, so that the close does not reset the
  // connection before the peer has read our answer.
  virtual void DrainAndClose(std::chrono::steady_clock::time_point deadline,
                             std::size_t maxBytes) = 0;
  // True once the peer has gone: it closed the connection or the connection broke. A peer that
  // had closed its sending side before its request was read meant only that, and counts as gone
  // only once the connection breaks.
  virtual bool PeerGone() = 0;
  // Closes the connection with a reset, so that the peer sees a broken answer rather than a short
  // one that looks whole.
  virtual void Abort() = 0;
  // Wakes every wait on the connection and makes later ones fail at once. The one call that is
  // safe from another thread while the owner uses the connection: the helper's stop uses it.
  virtual void Interrupt() = 0;
};

class SocketServer {
 public:
  virtual ~SocketServer() = default;
  // Waits up to the timeout for a connection; null when none came (the would-block case), or
  // when the system is short of descriptors or memory for a moment (then after a pause, so that
  // the caller does not spin). Throws SocketError("Invalid Socket") when accepting fails for
  // another reason.
  virtual std::unique_ptr<Socket> Accept(std::chrono::milliseconds timeout) = 0;
  virtual int Port() const = 0;
};

// Listens on the port (0 picks a free one) of the given IPv4 address. Throws
// SocketError("INVALID_SOCKET") when the socket cannot be made, the address or port is not valid,
// or the port is taken. Each platform's socket layer defines it.
std::unique_ptr<SocketServer> OpenSocketServer(int port,
                                               const std::string& bindAddress = "0.0.0.0");

}  // namespace vo
