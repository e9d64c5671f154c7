#include "http/http_server.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "http/request_decoding.h"

namespace vo {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Only these two methods are told apart; any other request still reaches the handler, with an
// empty method.
constexpr std::string_view kMethods[] = {"GET", "POST"};

// Header names are matched case-sensitively, with exactly one space after the colon, as the
// phone and the player send them.
constexpr std::string_view kBasicAuthPrefix = "Authorization: Basic ";

struct HeaderField {
  std::string_view prefix;
  std::string HttpRequest::*field;
};

constexpr HeaderField kHeaderFields[] = {
    {"Accept: ", &HttpRequest::accept},
    {"Accept-Language: ", &HttpRequest::acceptLanguage},
    {"Accept-Encoding: ", &HttpRequest::acceptEncoding},
    {"User-Agent: ", &HttpRequest::userAgent},
};

constexpr std::string_view kTextHeaderBytes{kTextHeader, sizeof kTextHeader - 1};

void ParseRequestLine(std::string_view line, HttpRequest& request) {
  std::string_view rest;
  for (std::string_view method : kMethods) {
    if (line.starts_with(method)) {
      request.method = std::string(method);
      rest = line.substr(method.size());
      break;
    }
  }
  if (request.method.empty()) {
    std::size_t space = line.find(' ');
    rest = space == std::string_view::npos ? std::string_view{} : line.substr(space);
  }
  std::size_t start = rest.find_first_not_of(' ');
  rest = start == std::string_view::npos ? std::string_view{} : rest.substr(start);

  SplitTarget split = SplitRequestTarget(rest);
  request.path = std::move(split.path);
  request.target = std::move(split.target);
  request.params = std::move(split.params);
}

void StoreBasicCredentials(std::string_view encoded, HttpRequest& request) {
  request.authGiven = true;
  std::string credentials = Base64Decode(encoded);
  std::size_t colon = credentials.find(':');
  if (colon == std::string::npos) {
    request.userName = credentials;
    request.password = credentials;
  } else {
    request.userName = credentials.substr(0, colon);
    request.password = credentials.substr(colon + 1);
  }
}

void ParseHeaderLine(std::string_view line, HttpRequest& request) {
  if (line.starts_with(kBasicAuthPrefix)) {
    StoreBasicCredentials(line.substr(kBasicAuthPrefix.size()), request);
    return;
  }
  for (const HeaderField& header : kHeaderFields) {
    if (line.starts_with(header.prefix)) {
      request.*header.field = std::string(line.substr(header.prefix.size()));
      return;
    }
  }
}

// The request line and the header share one deadline, so a client that trickles bytes cannot hold
// a worker longer than a silent one. Null when the connection is to be closed
// without calling the handler.
std::optional<HttpRequest> ReadRequest(Socket& connection, SteadyTime deadline,
                                       const ServerLimits& limits) {
  ReceivedLine requestLine = connection.ReceiveLine(deadline, limits.maxRequestLineLength);
  bool usable = requestLine.status == LineStatus::kComplete ||
                (requestLine.status == LineStatus::kClosed && !requestLine.text.empty());
  if (!usable) return std::nullopt;

  HttpRequest request;
  ParseRequestLine(requestLine.text, request);

  for (int headerLines = 0;;) {
    ReceivedLine line = connection.ReceiveLine(deadline, limits.maxRequestLineLength);
    if (line.status == LineStatus::kTimedOut || line.status == LineStatus::kTooLong) {
      return std::nullopt;
    }
    // A peer that closes or fails during the header still gets its request served with what
    // came.
    if (line.status == LineStatus::kFailed) break;
    std::string_view text = line.text;
    std::size_t end = text.find_first_of("\r\n");
    if (end == 0 || text.empty()) break;
    if (++headerLines > limits.maxHeaderLines) return std::nullopt;
    ParseHeaderLine(text.substr(0, end), request);
    if (line.status == LineStatus::kClosed) break;
  }
  return request;
}

// A handler that fails costs its own request only: the connection is closed without an answer
// and the server goes on with the next one.
bool CallHandler(const RequestHandler& handler, HttpRequest& request) {
  try {
    return handler(request);
  } catch (const std::exception&) {
    return false;
  }
}

void WriteAnswer(Socket& connection, const HttpRequest& request, const ServerLimits& limits) {
  SteadyTime deadline = std::chrono::steady_clock::now() + limits.answerWriteTimeout;
  if (!request.sendTextHeader) {
    if (!request.body.empty()) connection.Send(request.body, deadline);
    return;
  }
  // One write for header and body: two small writes would wait on the peer's delayed
  // acknowledgement.
  std::string answer;
  answer.reserve(kTextHeaderBytes.size() + request.body.size());
  answer.append(kTextHeaderBytes).append(request.body);
  connection.Send(answer, deadline);
}

void Refuse(Socket& connection) {
  // Neither the write nor the close may wait: the accept loop does this.
  const SteadyTime now = std::chrono::steady_clock::now();
  connection.Send(kBusyAnswer, now);
  connection.DrainAndClose(now, 0);
}

// The connections being served and the workers that serve them. A connection goes to an idle
// worker, or to a new one while there are fewer than the bound; workers stay for later
// connections. Beyond the bound a connection is refused.
class ConnectionPool {
 public:
  ConnectionPool(const RequestHandler& handler, const ServerLimits& limits)
      : handler_(handler), limits_(limits) {}
  ~ConnectionPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (Socket* connection : serving_) connection->Interrupt();
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void Serve(std::unique_ptr<Socket> connection) {
    {
      std::lock_guard lock(mutex_);
      if (serving_.size() + waiting_.size() >= std::size_t(std::max(limits_.maxConnections, 1))) {
        Refuse(*connection);
        return;
      }
      waiting_.push_back(std::move(connection));
      if (waiting_.size() > idle_) workers_.emplace_back([this] { Work(); });
    }
    ready_.notify_one();
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      --idle_;
      if (stopping_) return;
      std::unique_ptr<Socket> connection = std::move(waiting_.front());
      waiting_.pop_front();
      serving_.push_back(connection.get());
      lock.unlock();
      ServeConnection(*connection, handler_, limits_);
      lock.lock();
      serving_.erase(std::find(serving_.begin(), serving_.end(), connection.get()));
    }
  }

  const RequestHandler& handler_;
  const ServerLimits& limits_;
  std::mutex mutex_;  // guards the members below
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Socket>> waiting_;  // accepted, not yet taken by a worker
  std::vector<Socket*> serving_;                 // owned by the workers serving them
  std::size_t idle_ = 0;                         // workers waiting for a connection
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // touched by the accept thread only
};

}  // namespace

void ServeConnection(Socket& connection, const RequestHandler& handler,
                     const ServerLimits& limits) {
  SteadyTime headerDeadline = std::chrono::steady_clock::now() + limits.requestHeaderTimeout;
  std::optional<HttpRequest> request = ReadRequest(connection, headerDeadline, limits);
  if (!request) {
    connection.DrainAndClose(std::chrono::steady_clock::now(), 0);
    return;
  }
  request->connection = &connection;
  if (CallHandler(handler, *request) && !request->answerWritten) {
    WriteAnswer(connection, *request, limits);
  }
  connection.DrainAndClose(std::chrono::steady_clock::now() + limits.drainTimeout,
                           limits.maxDrainBytes);
}

void RunHttpServer(SocketServer& listener, const RequestHandler& handler,
                   const std::atomic<bool>& stop, const ServerLimits& limits) {
  ConnectionPool pool(handler, limits);
  while (!stop.load()) {
    std::unique_ptr<Socket> connection = listener.Accept(limits.acceptPollInterval);
    if (connection) pool.Serve(std::move(connection));
  }
}

}  // namespace vo
