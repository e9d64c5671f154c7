// The libcurl client against a tiny HTTP server on loopback that misbehaves on request.
#include "platform/linux/curl_http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

using testing::Answer;
using testing::LoopbackListener;
using testing::LoopbackServer;
using testing::PortOf;
using testing::ReadHeader;
using testing::Response;
using testing::SendAll;

// Builds a GET for the given loopback server: a 2 s connect limit and a 5 s transfer limit are
// ample on loopback, yet they still end a test whose peer misbehaves in a way the case does not
// expect.
HttpGetRequest To(const LoopbackServer& server, std::string target) {
  HttpGetRequest request;
  request.host = "127.0.0.1";
  request.port = server.Port();
  request.target = std::move(target);
  request.connectTimeout = 2s;
  request.transferTimeout = 5s;
  return request;
}

// Collects what `Fetch` gathers: the client's result, the concatenation of every chunk and the
// number of sink calls, so a test can tell a reply in one chunk from one in many.
struct Received {
  HttpGetResult result;
  std::string body;
  int chunks = 0;
};

// Each call uses a fresh `CurlHttpClient`. The sink returns false once the body holds `stopAfter`
// bytes or more, which asks the client to stop. With `stopAfter` 1, the first non-empty chunk
// gives a size of at least 1, so the sink returns false after one call; the default `npos` never
// stops.
Received Fetch(const HttpGetRequest& request, std::size_t stopAfter = std::string::npos) {
  CurlHttpClient client;
  Received received;
  received.result = client.Get(request, [&](std::string_view chunk) {
    received.body += chunk;
    ++received.chunks;
    return received.body.size() < stopAfter;
  });
  return received;
}

// One reply for the status test; `name` names the instance and is all that `PrintTo` prints.
struct StatusCase {
  const char* name;
  int status;
  const char* reason;
  std::string body;
};

// Lets gtest print a case by its name instead of its fields, which include a body with NUL bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class CurlStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Any complete reply counts as transferred, error statuses as well; the status and body must
// arrive as the server sent them.
TEST_P(CurlStatusTest, AnyCompleteReplyIsTransferredWithItsStatusAndBody) {
  const StatusCase& c = GetParam();
  LoopbackServer server(Answer(Response(c.status, c.reason, c.body)));
  const Received received = Fetch(To(server, "/login?pairing-guid=0x72188438742742C8"));
  EXPECT_TRUE(received.result.transferred) << received.result.error;
  EXPECT_EQ(received.result.status, c.status);
  EXPECT_EQ(received.body, c.body);
}

// The Ok body is 8 bytes with embedded NULs, so it checks that the body is handled by length and
// not as a C string; the last lambda turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CurlStatusTest,
    ::testing::Values(StatusCase{"Ok", 200, "OK", std::string("mlog\0\0\0\0", 8)},
                      StatusCase{"NoContent", 204, "No Content", ""},
                      StatusCase{"Forbidden", 403, "Forbidden", ""},
                      StatusCase{"NotFound", 404, "Not Found", "missing"},
                      StatusCase{"ServerError", 500, "Internal Server Error", "oops"}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither dot segments nor percent escapes in the target may be rewritten. The given headers must
// be sent, and the request must not contain "curl" anywhere.
TEST(CurlHttpClientTest, SendsTheTargetAsItIsWithTheGivenHeaders) {
  LoopbackServer server(Answer(Response(200, "OK", "x")));
  HttpGetRequest request = To(server, "/a/../b/./c?x=%20y&decode=0");
  request.headers = {{"User-Agent", "Remote/1.2.1"}, {"Viewer-Only-Client", "1"}};
  ASSERT_TRUE(Fetch(request).result.transferred);
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // `rfind(..., 0) == 0` is a starts-with test on the request line.
  EXPECT_EQ(requests[0].rfind("GET /a/../b/./c?x=%20y&decode=0 HTTP/1.1\r\n", 0), 0u)
      << requests[0];
  EXPECT_NE(requests[0].find("\r\nUser-Agent: Remote/1.2.1\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("\r\nViewer-Only-Client: 1\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].find("curl"), std::string::npos);
}

// The relative Location is reported joined to the request's host and port; a single recorded
// request shows that the redirect was not followed.
TEST(CurlHttpClientTest, RedirectionIsReportedWithItsAbsoluteAddressAndNotFollowed) {
  LoopbackServer server(Answer(
      "HTTP/1.1 301 Moved Permanently\r\nLocation: /moved/win-ver\r\nContent-Length: 0\r\n\r\n"));
  const Received received = Fetch(To(server, "/win-ver"));
  ASSERT_TRUE(received.result.transferred);
  EXPECT_EQ(received.result.status, 301);
  EXPECT_EQ(received.result.location,
            "http://127.0.0.1:" + std::to_string(server.Port()) + "/moved/win-ver");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CurlHttpClientTest, BigReplyArrivesWholeInChunks) {
  std::string body;
  // About 3 MB in which each byte is `i * 31 + 7`, wrapped to a char, so a lost or reordered chunk
  // changes the comparison; the size is far beyond one chunk, so more than one sink call is
  // expected.
  for (int i = 0; body.size() < 3'000'000; ++i) body += static_cast<char>(i * 31 + 7);
  LoopbackServer server(Answer(Response(200, "OK", body)));
  const Received received = Fetch(To(server, "/databases/1/items"));
  EXPECT_TRUE(received.result.transferred);
  EXPECT_EQ(received.body, body);
  EXPECT_GT(received.chunks, 1);
}

// The sink refuses after its first chunk. The result must still be transferred with status 200,
// and exactly one sink call shows that the client delivers nothing after the refusal.
TEST(CurlHttpClientTest, SinkStopsTheTransferWhichStillCountsAsTransferred) {
  LoopbackServer server(Answer(Response(200, "OK", std::string(3'000'000, 'z'))));
  const Received received = Fetch(To(server, "/databases/1/items"), 1);
  EXPECT_TRUE(received.result.transferred) << received.result.error;
  EXPECT_EQ(received.result.status, 200);
  EXPECT_EQ(received.chunks, 1);
  EXPECT_LT(received.body.size(), 3'000'000u);
}

// `script` is the server's behaviour for a connection; the lambdas below take the connection's
// socket and a stop flag.
struct FailureCase {
  const char* name;
  LoopbackServer::Script script;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class CurlFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The transfer limit drops to 500 ms so the stalling cases end quickly; every case must leave
// `transferred` false and give a non-empty error.
TEST_P(CurlFailureTest, IncompleteOrMissingReplyIsNotTransferred) {
  LoopbackServer server(GetParam().script);
  HttpGetRequest request = To(server, "/ctrl-int/1/playstatusupdate?revision-number=1");
  request.transferTimeout = 500ms;
  const Received received = Fetch(request);
  EXPECT_FALSE(received.result.transferred);
  EXPECT_FALSE(received.result.error.empty());
}

// The peers close at once, promise 100 body bytes and send 10, cut the header short, send bytes
// that are no status line, send nothing, or stop after part of the body; the stalling scripts wait
// until the server sets `stop`.
INSTANTIATE_TEST_SUITE_P(
    Peers, CurlFailureTest,
    ::testing::Values(FailureCase{"ClosesWithoutAnswer", [](int, const std::atomic<bool>&) {}},
                      FailureCase{
                          "TruncatedBody",
                          Answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..")},
                      FailureCase{"TruncatedHeader", Answer("HTTP/1.1 200 OK\r\nContent-Le")},
                      FailureCase{"NoStatusLine", Answer(std::string("cmpa\0\0\0\x2e", 8))},
                      FailureCase{"Stalls",
                                  [](int, const std::atomic<bool>& stop) {
                                    while (!stop) std::this_thread::sleep_for(10ms);
                                  }},
                      FailureCase{"StallsInTheBody",
                                  [](int fd, const std::atomic<bool>& stop) {
                                    // Promises 10 body bytes, sends 3 and then holds the
                                    // connection open.
                                    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
                                    while (!stop) std::this_thread::sleep_for(10ms);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A port is taken from a listener that is closed at once, so nothing accepts on it when the client
// connects.
TEST(CurlHttpClientTest, RefusedConnectionIsNotTransferred) {
  const int fd = LoopbackListener(1);
  const std::uint16_t port = PortOf(fd);
  close(fd);
  HttpGetRequest request;
  request.host = "127.0.0.1";
  request.port = port;
  request.target = "/login";
  request.connectTimeout = 2s;
  request.transferTimeout = 2s;
  const Received received = Fetch(request);
  EXPECT_FALSE(received.result.transferred);
  EXPECT_FALSE(received.result.error.empty());
}

TEST(CurlHttpClientTest, ConnectionThatIsNeverAcceptedGivesUpAtTheConnectTimeout) {
  // A listener with a full backlog leaves new connections unanswered, like a dead address.
  const int listener = LoopbackListener(0);
  // Four non-blocking connects return without waiting, each queued against the listener until its
  // queue is full.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(PortOf(listener));
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  // The backlog is full only once the fillers that fit have finished their handshakes; on a slow
  // (sanitized) run the client below could otherwise still take a free place in the queue.
  for (int fd : fillers) {
    // Waits up to 200 ms for each handshake; the result is ignored, since a filler that does not
    // fit never completes.
    pollfd connected{fd, POLLOUT, 0};
    poll(&connected, 1, 200);
  }
  HttpGetRequest request;
  request.host = "127.0.0.1";
  request.port = PortOf(listener);
  request.target = "/login";
  // A connect limit far below the transfer limit lets the error text show which of the two ended
  // the attempt.
  request.connectTimeout = 300ms;
  request.transferTimeout = 10s;
  const Received received = Fetch(request);
  EXPECT_FALSE(received.result.transferred);
  // Given up while connecting, not after the much longer transfer time-out.
  // libcurl says "Failed to connect ..." or "Connection timeout after ...", depending on timing.
  std::string error = received.result.error;
  // Lowercased so that both "Failed to connect" and "Connection timeout" contain "connect".
  std::transform(error.begin(), error.end(), error.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(error.find("connect"), std::string::npos) << received.result.error;
  // The fillers are closed only after the fetch, so the queue stays full throughout it.
  for (int fd : fillers) close(fd);
  close(listener);
}

// The target starts with "@host:port" of a live server. If it were pasted after an authority, it
// would name that server as the host; the test requires that server to see no request.
TEST(CurlHttpClientTest, TargetThatIsNotAPathReachesNoOtherHost) {
  LoopbackServer other(Answer(Response(200, "OK", "other host")));
  HttpGetRequest request = To(other, "@127.0.0.1:" + std::to_string(other.Port()) + "/x");
  // The request's own port differs from the server's, so any reply could only come from the target
  // being read as an address.
  request.port = 1;
  const Received received = Fetch(request);
  EXPECT_FALSE(received.result.transferred);
  EXPECT_TRUE(received.body.empty());
  EXPECT_TRUE(other.Requests().empty());
}

TEST(CurlHttpClientTest, AbandonedTransferEndsAtOnceWhateverItsTimeLimit) {
  LoopbackServer server([](int, const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::sleep_for(10ms);
  });
  // The server never answers. For each of the two limits, the only thing that ends the transfer
  // within 3 s is `abandoned` turning true after 300 ms; the result must then report `abandoned`.
  for (auto limit : {0ms, 60000ms}) {
    std::atomic<bool> gone{false};
    HttpGetRequest request = To(server, "/ctrl-int/1/playstatusupdate?revision-number=7");
    request.transferTimeout = limit;
    request.abandoned = [&gone] { return gone.load(); };
    std::thread leaver([&gone] {
      std::this_thread::sleep_for(300ms);
      gone = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const Received received = Fetch(request);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the checks, since `gone` lives only in this loop pass and the thread writes to
    // it.
    leaver.join();
    EXPECT_FALSE(received.result.transferred);
    EXPECT_TRUE(received.result.abandoned);
    // The server would hold the request for as long as the test lasts.
    EXPECT_LT(waited, 3s) << "limit " << limit.count() << " ms";
  }
}

// The script answers the first request, which the server has already read, then reads a second
// header on the same socket and answers it only if the header arrived whole. With one recorded
// request per connection, a count of 1 shows that the second `Get` reused the connection.
TEST(CurlHttpClientTest, NextRequestGoesOverTheConnectionThePlayerKeptOpen) {
  // Answers the request read by the server, then a second one on the same connection.
  LoopbackServer server([](int fd, const std::atomic<bool>& stop) {
    SendAll(fd, Response(200, "OK", "first"));
    if (ReadHeader(fd, stop).find("\r\n\r\n") != std::string::npos) {
      SendAll(fd, Response(200, "OK", "second"));
    }
  });
  // One client for both requests, since reusing the connection depends on keeping the same client.
  CurlHttpClient client;
  std::vector<std::string> bodies;
  for (int i = 0; i < 2; ++i) {
    std::string body;
    const HttpGetResult result =
        client.Get(To(server, "/server-info"), [&](std::string_view chunk) {
          body += chunk;
          return true;
        });
    EXPECT_TRUE(result.transferred) << result.error;
    bodies.push_back(body);
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"first", "second"}));
  // The test server accepts one connection at a time and records a request per connection.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Each thread runs `Fetch` and so has its own client; the atomic counter counts the threads that
// got the full body, and all four must.
TEST(CurlHttpClientTest, ClientsOnSeveralThreadsWorkAtOnce) {
  LoopbackServer server(Answer(Response(200, "OK", "same")));
  std::vector<std::thread> threads;
  std::atomic<int> transferred{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (Fetch(To(server, "/server-info")).body == "same") ++transferred;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(transferred, 4);
}

}  // namespace
}  // namespace vo
