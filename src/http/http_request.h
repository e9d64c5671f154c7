#pragma once
// One parsed request, filled by the HTTP server and completed by the request handler with its
// answer. The answer bytes are owned by the request, so they live until the server wrote them.
#include <functional>
#include <map>
#include <string>

namespace vo {

class Socket;

struct HttpRequest {
  Socket* connection = nullptr;               // valid during the handler call
  std::string method;                         // "GET" or "POST", else empty
  std::string path;                           // target before the first '?', not decoded
  std::string target;                         // path and query, not decoded
  std::map<std::string, std::string> params;  // names as sent, values decoded
  std::string accept;
  std::string acceptLanguage;
  std::string acceptEncoding;
  std::string userAgent;
  bool authGiven = false;
  std::string userName;
  std::string password;

  // The answer.
  std::string body;
  bool sendTextHeader = false;  // write kTextHeader before the body
  // Set by a handler that wrote its answer to the connection itself, piece by piece as it was
  // produced; the server then writes nothing more.
  bool answerWritten = false;
};

// The handler's result: true writes the answer (unless the handler wrote it), false closes
// without writing anything more.
using RequestHandler = std::function<bool(HttpRequest&)>;

// The status and header block written before a text answer.
inline constexpr char kTextHeader[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

}  // namespace vo
