#pragma once
// The helper's own HTTP server: one connection at a time, one request per connection (request
// line and header, never a body), the handler's answer, then the close.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "http/http_request.h"
#include "platform/socket.h"

namespace vo {

// A client has this long to send its request line and header; one silent client must not hold the
// single server thread.
inline constexpr std::chrono::milliseconds kRequestHeaderTimeout{10000};
// Request lines of real clients stay far below this; a DACP target is at most a few hundred bytes.
inline constexpr std::size_t kMaxRequestLineLength = 8192;
// More header lines than any phone or player sends.
inline constexpr int kMaxHeaderLines = 100;
// Writing an answer to a client that does not read is given up after this.
inline constexpr std::chrono::milliseconds kAnswerWriteTimeout{10000};
// Unread request bytes (a body) are read and dropped for this long, up to kMaxDrainBytes, so the
// close does not reset the connection before the client has read the answer.
inline constexpr std::chrono::milliseconds kDrainTimeout{1000};
inline constexpr std::size_t kMaxDrainBytes = 1 << 20;
// How often the accept loop looks at the stop flag.
inline constexpr std::chrono::milliseconds kAcceptPollInterval{200};

// The bounds above, gathered so that tests can run the server with short ones.
struct ServerLimits {
  std::chrono::milliseconds requestHeaderTimeout = kRequestHeaderTimeout;
  std::size_t maxRequestLineLength = kMaxRequestLineLength;
  int maxHeaderLines = kMaxHeaderLines;
  std::chrono::milliseconds answerWriteTimeout = kAnswerWriteTimeout;
  std::chrono::milliseconds drainTimeout = kDrainTimeout;
  std::size_t maxDrainBytes = kMaxDrainBytes;
  std::chrono::milliseconds acceptPollInterval = kAcceptPollInterval;
};

// Reads one request from the connection, calls the handler and writes its answer. The connection is
// closed when this returns.
void ServeConnection(Socket& connection, const RequestHandler& handler,
                     const ServerLimits& limits = {});

// Serves connections on the listener until stop is set; accept failures end it with SocketError.
void RunHttpServer(SocketServer& listener, const RequestHandler& handler,
                   const std::atomic<bool>& stop, const ServerLimits& limits = {});

}  // namespace vo
