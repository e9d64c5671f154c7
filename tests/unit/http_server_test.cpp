#include "http/http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vo {
namespace {

using std::chrono::steady_clock;

// What a scripted peer sends and what the server did with the connection.
struct Wire {
  std::vector<ReceivedLine> lines = {};
  std::size_t reads = 0;
  std::vector<steady_clock::time_point> readDeadlines = {};
  std::string written = {};
  int closes = 0;
  std::size_t drainMaxBytes = 0;
  std::atomic<int>* closed = nullptr;  // counts closes across the wires of a test
};

class FakeSocket : public Socket {
 public:
  explicit FakeSocket(Wire& wire) : wire_(wire) {}

  ReceivedLine ReceiveLine(steady_clock::time_point deadline, std::size_t maxLength) override {
    EXPECT_EQ(wire_.closes, 0) << "read after close";
    wire_.readDeadlines.push_back(deadline);
    if (steady_clock::now() >= deadline) return {"", LineStatus::kTimedOut};
    if (wire_.reads >= wire_.lines.size()) return {"", LineStatus::kClosed};
    ReceivedLine line = wire_.lines[wire_.reads++];
    if (line.text.size() > maxLength) return {line.text.substr(0, maxLength), LineStatus::kTooLong};
    return line;
  }
  bool Send(std::string_view bytes, steady_clock::time_point) override {
    EXPECT_EQ(wire_.closes, 0) << "write after close";
    wire_.written.append(bytes);
    return true;
  }
  std::optional<std::string> LocalAddress() const override { return "192.168.1.20"; }
  void DrainAndClose(steady_clock::time_point, std::size_t maxBytes) override {
    ++wire_.closes;
    wire_.drainMaxBytes = maxBytes;
    if (wire_.closed) ++*wire_.closed;
  }
  bool PeerGone() override { return false; }
  void Abort() override {}
  void Interrupt() override {}

 private:
  Wire& wire_;
};

ReceivedLine Line(std::string text) {
  return {std::move(text), LineStatus::kComplete};
}
ReceivedLine Closed(std::string text) {
  return {std::move(text), LineStatus::kClosed};
}
ReceivedLine Failed() {
  return {"", LineStatus::kFailed};
}

// Runs one connection with a handler that keeps a copy of the request it saw.
struct Served {
  int handlerCalls = 0;
  HttpRequest seen;
};

Served Serve(Wire& wire, const ServerLimits& limits = {}) {
  Served served;
  FakeSocket socket(wire);
  ServeConnection(
      socket,
      [&](HttpRequest& request) {
        ++served.handlerCalls;
        served.seen = request;
        return true;
      },
      limits);
  return served;
}

// The fields the server fills, all defaulted so that a case names only what it expects.
struct Expected {
  std::string method = "";
  std::string path = "";
  std::string target = "";
  std::map<std::string, std::string> params = {};
  std::string accept = "";
  std::string acceptLanguage = "";
  std::string acceptEncoding = "";
  std::string userAgent = "";
  bool authGiven = false;
  std::string userName = "";
  std::string password = "";
};

void ExpectRequest(const HttpRequest& actual, const Expected& expected) {
  EXPECT_EQ(actual.method, expected.method);
  EXPECT_EQ(actual.path, expected.path);
  EXPECT_EQ(actual.target, expected.target);
  EXPECT_EQ(actual.params, expected.params);
  EXPECT_EQ(actual.accept, expected.accept);
  EXPECT_EQ(actual.acceptLanguage, expected.acceptLanguage);
  EXPECT_EQ(actual.acceptEncoding, expected.acceptEncoding);
  EXPECT_EQ(actual.userAgent, expected.userAgent);
  EXPECT_EQ(actual.authGiven, expected.authGiven);
  EXPECT_EQ(actual.userName, expected.userName);
  EXPECT_EQ(actual.password, expected.password);
}

struct ParseCase {
  const char* name;
  std::vector<ReceivedLine> lines;
  Expected expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseRequestTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRequestTest, HandsTheParsedRequestToTheHandlerOnce) {
  Wire wire{.lines = GetParam().lines};
  Served served = Serve(wire);
  ASSERT_EQ(served.handlerCalls, 1);
  ExpectRequest(served.seen, GetParam().expected);
  EXPECT_EQ(wire.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ParseRequestTest,
    testing::Values(
        ParseCase{"GetWithEmptyHeader",
                  {Line("GET /test HTTP/1.1\r\n"), Line("\r\n")},
                  {.method = "GET", .path = "/test", .target = "/test"}},
        ParseCase{"Post",
                  {Line("POST /x HTTP/1.1\r\n"), Line("Content-Length: 4\r\n"), Line("\r\n")},
                  {.method = "POST", .path = "/x", .target = "/x"}},
        ParseCase{"QueryParameters",
                  {Line("GET /q?a=1&b=2 HTTP/1.1\r\n"), Line("\r\n")},
                  {.method = "GET",
                   .path = "/q",
                   .target = "/q?a=1&b=2",
                   .params = {{"a", "1"}, {"b", "2"}}}},
        ParseCase{"OtherMethodStillServed",
                  {Line("HEAD /h HTTP/1.1\r\n"), Line("\r\n")},
                  {.path = "/h", .target = "/h"}},
        ParseCase{"OtherMethodWithoutSpace", {Line("BREW\r\n"), Line("\r\n")}, {}},
        ParseCase{"SpacesBeforeTarget",
                  {Line("GET    /s HTTP/1.0\r\n"), Line("\r\n")},
                  {.method = "GET", .path = "/s", .target = "/s"}},
        ParseCase{
            "RecognisedHeaders",
            {Line("GET / HTTP/1.1\r\n"), Line("Host: 10.0.0.2:8910\r\n"), Line("Accept: */*\r\n"),
             Line("Accept-Language: de-de\r\n"), Line("Accept-Encoding: gzip\r\n"),
             Line("User-Agent: Remote/1.66 (x)\r\n"), Line("\r\n")},
            {.method = "GET",
             .path = "/",
             .target = "/",
             .accept = "*/*",
             .acceptLanguage = "de-de",
             .acceptEncoding = "gzip",
             .userAgent = "Remote/1.66 (x)"}},
        ParseCase{"NameInOtherCaseOrWithoutSpaceIgnored",
                  {Line("GET / HTTP/1.1\r\n"), Line("accept: a\r\n"), Line("Accept:b\r\n"),
                   Line("USER-AGENT: c\r\n"), Line("\r\n")},
                  {.method = "GET", .path = "/", .target = "/"}},
        ParseCase{"LaterLineOverwrites",
                  {Line("GET / HTTP/1.1\r\n"), Line("Accept: first\r\n"),
                   Line("Accept: second\r\n"), Line("\r\n")},
                  {.method = "GET", .path = "/", .target = "/", .accept = "second"}},
        ParseCase{"ValueNotTrimmed",
                  {Line("GET / HTTP/1.1\r\n"), Line("Accept:  text/xml \r\n"), Line("\r\n")},
                  {.method = "GET", .path = "/", .target = "/", .accept = " text/xml "}},
        ParseCase{"ValueEndsAtFirstCr",
                  {Line("GET / HTTP/1.1\r\n"), Line("Accept: a\rb\r\n"), Line("\r\n")},
                  {.method = "GET", .path = "/", .target = "/", .accept = "a"}},
        ParseCase{"LineFeedOnly",
                  {Line("GET /lf HTTP/1.1\n"), Line("Accept: x\n"), Line("\n")},
                  {.method = "GET", .path = "/lf", .target = "/lf", .accept = "x"}},
        ParseCase{"BasicCredentials",
                  {Line("GET / HTTP/1.1\r\n"), Line("Authorization: Basic dXNlcjpwYTpzcw==\r\n"),
                   Line("\r\n")},
                  {.method = "GET",
                   .path = "/",
                   .target = "/",
                   .authGiven = true,
                   .userName = "user",
                   .password = "pa:ss"}},
        ParseCase{
            "BasicCredentialsWithoutColon",
            {Line("GET / HTTP/1.1\r\n"), Line("Authorization: Basic dXNlcg==\r\n"), Line("\r\n")},
            {.method = "GET",
             .path = "/",
             .target = "/",
             .authGiven = true,
             .userName = "user",
             .password = "user"}},
        ParseCase{
            "BasicCredentialsEmptyUser",
            {Line("GET / HTTP/1.1\r\n"), Line("Authorization: Basic OnNlY3JldA==\r\n"),
             Line("\r\n")},
            {.method = "GET", .path = "/", .target = "/", .authGiven = true, .password = "secret"}},
        ParseCase{"OtherAuthorizationSchemeIgnored",
                  {Line("GET / HTTP/1.1\r\n"), Line("Authorization: Digest abc\r\n"),
                   Line("authorization: Basic dXNlcg==\r\n"), Line("\r\n")},
                  {.method = "GET", .path = "/", .target = "/"}},
        ParseCase{"LinesAfterBlankLineNotRead",
                  {Line("GET / HTTP/1.1\r\n"), Line("\r\n"), Line("Accept: late\r\n")},
                  {.method = "GET", .path = "/", .target = "/"}},
        ParseCase{"RequestLineCutByClose",
                  {Closed("GET /cut")},
                  {.method = "GET", .path = "/cut", .target = "/cut"}},
        ParseCase{"HeaderLineCutByClose",
                  {Line("GET / HTTP/1.1\r\n"), Line("Accept: a\r\n"), Closed("User-Agent: u")},
                  {.method = "GET", .path = "/", .target = "/", .accept = "a", .userAgent = "u"}},
        ParseCase{"PeerClosedBeforeBlankLine",
                  {Line("GET / HTTP/1.1\r\n"), Line("Accept: a\r\n")},
                  {.method = "GET", .path = "/", .target = "/", .accept = "a"}},
        ParseCase{"ReceiveErrorDuringHeader",
                  {Line("GET / HTTP/1.1\r\n"), Line("Accept: a\r\n"), Failed()},
                  {.method = "GET", .path = "/", .target = "/", .accept = "a"}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ServeConnection, NeverReadsTheBody) {
  Wire wire{.lines = {Line("POST /x HTTP/1.1\r\n"), Line("Content-Length: 5\r\n"), Line("\r\n"),
                      Line("body\n")}};
  Serve(wire);
  EXPECT_EQ(wire.reads, 3u);
}

TEST(ServeConnection, LetsTheHandlerAskForTheLocalAddress) {
  Wire wire{.lines = {Line("GET / HTTP/1.1\r\n"), Line("\r\n")}};
  FakeSocket socket(wire);
  std::optional<std::string> address;
  ServeConnection(socket, [&](HttpRequest& request) {
    EXPECT_EQ(request.connection, &socket);
    address = request.connection->LocalAddress();
    return false;
  });
  EXPECT_EQ(address, "192.168.1.20");
}

struct FramingCase {
  const char* name;
  bool answer;
  bool sendTextHeader;
  std::string body;
  std::string written;
};

void PrintTo(const FramingCase& c, std::ostream* os) {
  *os << c.name;
}

class AnswerFramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(AnswerFramingTest, WritesOnlyTheHeaderBlockAndTheBody) {
  const FramingCase& c = GetParam();
  Wire wire{.lines = {Line("GET /pair HTTP/1.1\r\n"), Line("\r\n")}};
  FakeSocket socket(wire);
  int calls = 0;
  ServeConnection(socket, [&](HttpRequest& request) {
    ++calls;
    request.sendTextHeader = c.sendTextHeader;
    request.body = c.body;
    return c.answer;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(wire.written, c.written);
  EXPECT_EQ(wire.closes, 1);
  // Whatever the client still sends is read away, so the close does not reset the answer.
  EXPECT_EQ(wire.drainMaxBytes, kMaxDrainBytes);
}

const std::string kBody54(54, '\x01');
const std::string kHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerFramingTest,
    testing::Values(FramingCase{"RefusedWritesNothing", false, true, "ignored", ""},
                    FramingCase{"BodyOnly", true, false, kBody54, kBody54},
                    FramingCase{"HeaderAndBody", true, true, "ok", kHeader + "ok"},
                    FramingCase{"HeaderWithoutBody", true, true, "", kHeader},
                    FramingCase{"NothingSet", true, false, "", ""}),
    [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

// Requests past a limit, and requests that never came, are closed without calling the handler.
struct RejectCase {
  const char* name;
  std::vector<ReceivedLine> lines;
  ServerLimits limits;
};

void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<ReceivedLine> WithHeaderLines(int count) {
  std::vector<ReceivedLine> lines{Line("GET / HTTP/1.1\r\n")};
  for (int i = 0; i < count; ++i) lines.push_back(Line("X-Filler: " + std::to_string(i) + "\r\n"));
  lines.push_back(Line("\r\n"));
  return lines;
}

class RejectedRequestTest : public testing::TestWithParam<RejectCase> {};

TEST_P(RejectedRequestTest, ClosesWithoutCallingTheHandler) {
  Wire wire{.lines = GetParam().lines};
  Served served = Serve(wire, GetParam().limits);
  EXPECT_EQ(served.handlerCalls, 0);
  EXPECT_EQ(wire.written, "");
  EXPECT_EQ(wire.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RejectedRequestTest,
    testing::Values(
        RejectCase{"ClosedBeforeAnyByte", {Closed("")}, {}},
        RejectCase{"ReceiveErrorInRequestLine", {Failed()}, {}},
        RejectCase{"EndlessRequestLine",
                   {Line("GET /" + std::string(kMaxRequestLineLength, 'a') + " HTTP/1.1\r\n")},
                   {}},
        RejectCase{"EndlessHeaderLine",
                   {Line("GET / HTTP/1.1\r\n"),
                    Line("Accept: " + std::string(kMaxRequestLineLength, 'a') + "\r\n")},
                   {}},
        RejectCase{"TooManyHeaderLines", WithHeaderLines(kMaxHeaderLines + 1), {}},
        RejectCase{"HeaderTimedOut",
                   {Line("GET / HTTP/1.1\r\n"), {"Accept: par", LineStatus::kTimedOut}},
                   {}},
        RejectCase{"SilentClient",
                   {Line("GET / HTTP/1.1\r\n"), Line("\r\n")},
                   {.requestHeaderTimeout = std::chrono::milliseconds{0}}}),
    [](const testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

TEST(ServeConnection, AcceptsHeaderUpToTheLineCount) {
  Wire wire{.lines = WithHeaderLines(kMaxHeaderLines)};
  EXPECT_EQ(Serve(wire).handlerCalls, 1);
}

// A client that sends one byte at a time must not earn a fresh time-out with every line.
TEST(ServeConnection, HeaderSharesTheRequestLineDeadline) {
  Wire wire{.lines = {Line("GET / HTTP/1.1\r\n"), Line("Accept: a\r\n"), Line("\r\n")}};
  auto before = steady_clock::now();
  Serve(wire);
  ASSERT_EQ(wire.readDeadlines.size(), 3u);
  for (auto deadline : wire.readDeadlines) EXPECT_EQ(deadline, wire.readDeadlines.front());
  EXPECT_LE(wire.readDeadlines.front(), steady_clock::now() + kRequestHeaderTimeout);
  EXPECT_GE(wire.readDeadlines.front(), before + kRequestHeaderTimeout);
}

// Hands out the scripted connections in turn (null for a poll without one); once each one has
// been served and closed, sets stop, or fails.
class FakeListener : public SocketServer {
 public:
  FakeListener(std::vector<Wire*> connections, std::atomic<bool>& stop, bool failAtEnd = false)
      : connections_(std::move(connections)), stop_(stop), failAtEnd_(failAtEnd) {
    for (Wire* wire : connections_) {
      if (wire) wire->closed = &closed_;
    }
  }

  std::unique_ptr<Socket> Accept(std::chrono::milliseconds) override {
    if (next_ == connections_.size()) {
      const auto emptyPolls = std::count(connections_.begin(), connections_.end(), nullptr);
      if (closed_.load() < int(connections_.size() - emptyPolls)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return nullptr;
      }
      if (failAtEnd_) throw SocketError("Invalid Socket");
      stop_ = true;
      return nullptr;
    }
    Wire* wire = connections_[next_++];
    if (!wire) return nullptr;
    return std::make_unique<FakeSocket>(*wire);
  }
  int Port() const override { return 8910; }

 private:
  std::vector<Wire*> connections_;
  std::size_t next_ = 0;
  std::atomic<int> closed_{0};
  std::atomic<bool>& stop_;
  bool failAtEnd_;
};

bool AnswerWithTarget(HttpRequest& request) {
  if (request.target == "/throw") throw std::runtime_error("handler failed");
  request.body = request.target;
  return true;
}

TEST(RunHttpServer, ServesEachConnectionUntilStopped) {
  Wire first{.lines = {Line("GET /first HTTP/1.1\r\n"), Line("\r\n")}};
  Wire failing{.lines = {Line("GET /throw HTTP/1.1\r\n"), Line("\r\n")}};
  Wire second{.lines = {Line("GET /second HTTP/1.1\r\n"), Line("\r\n")}};
  std::atomic<bool> stop{false};
  FakeListener listener({&first, nullptr, &failing, &second}, stop);
  RunHttpServer(listener, AnswerWithTarget, stop);
  EXPECT_EQ(first.written, "/first");
  EXPECT_EQ(failing.written, "");
  EXPECT_EQ(second.written, "/second");
  for (const Wire* wire : {&first, &failing, &second}) EXPECT_EQ(wire->closes, 1);
}

TEST(RunHttpServer, AcceptFailureEndsItWithTheError) {
  Wire only{.lines = {Line("GET /only HTTP/1.1\r\n"), Line("\r\n")}};
  std::atomic<bool> stop{false};
  FakeListener listener({&only}, stop, /*failAtEnd=*/true);
  try {
    RunHttpServer(listener, AnswerWithTarget, stop);
    FAIL() << "no error";
  } catch (const SocketError& error) {
    EXPECT_STREQ(error.what(), "Invalid Socket");
  }
  EXPECT_EQ(only.written, "/only");
}

}  // namespace
}  // namespace vo
