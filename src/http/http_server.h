#pragma once
// The helper's own HTTP server: one request per connection (request line and header, never a
// body), the handler's answer, then the close. Connections are served at the same time, each on a
// thread of its own, so that a silent client or a request that the player holds open never holds
// up the phone's other requests; their number is bounded, and a connection beyond the bound is
// refused at once.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "http/http_request.h"
#include "platform/socket.h"

namespace vo {

// A client has this long to send its request line and header.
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
// Connections served at once. A phone holds a few (a long poll for the player's status, a
// request, artwork); the bound keeps a flood of connections from taking threads without end.
inline constexpr int kMaxConnections = 64;
// What a connection beyond the bound gets before the close.
inline constexpr char kBusyAnswer[] =
    "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";

// The bounds above, gathered so that tests can run the server with short ones.
struct ServerLimits {
  std::chrono::milliseconds requestHeaderTimeout = kRequestHeaderTimeout;
  std::size_t maxRequestLineLength = kMaxRequestLineLength;
  int maxHeaderLines = kMaxHeaderLines;
  std::chrono::milliseconds answerWriteTimeout = kAnswerWriteTimeout;
  std::chrono::milliseconds drainTimeout = kDrainTimeout;
  std::size_t maxDrainBytes = kMaxDrainBytes;
  std::chrono::milliseconds acceptPollInterval = kAcceptPollInterval;
  int maxConnections = kMaxConnections;
};

// Reads one request from the connection, calls the handler and writes its answer. The connection is
// closed when this returns.
void ServeConnection(Socket& connection, const RequestHandler& handler,
                     const ServerLimits& limits = {});

// Serves connections on the listener until stop is set, each on a worker thread, at most
// limits.maxConnections at once. When it returns, connections still being served have been
// interrupted and their workers joined. Accept failures end it with SocketError.
void RunHttpServer(SocketServer& listener, const RequestHandler& handler,
                   const std::atomic<bool>& stop, const ServerLimits& limits = {});

}  // namespace vo
