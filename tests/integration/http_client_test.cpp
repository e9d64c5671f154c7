// The platform's HTTP client (libcurl on Linux, WinINet on Windows) against a tiny HTTP server on
// loopback that misbehaves on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/win32/wininet_http_client.h"
#else
#include "platform/linux/curl_http_client.h"
#endif
#include "support/loopback_server.h"

namespace vo {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
using PlatformHttpClient = WinInetHttpClient;
#else
using PlatformHttpClient = CurlHttpClient;
#endif

using testing::Answer;
using testing::CloseRawSocket;
using testing::LoopbackListener;
using testing::LoopbackServer;
using testing::PortOf;
using testing::RawSocket;
using testing::ReadHeader;
using testing::Response;
using testing::SendAll;

HttpGetRequest To(const LoopbackServer& server, std::string target) {
  HttpGetRequest request;
  request.host = "127.0.0.1";
  request.port = server.Port();
  request.target = std::move(target);
  request.connectTimeout = 2s;
  request.transferTimeout = 5s;
  return request;
}

struct Received {
  HttpGetResult result;
  std::string body;
  int chunks = 0;
};

Received Fetch(const HttpGetRequest& request, std::size_t stopAfter = std::string::npos) {
  PlatformHttpClient client;
  Received received;
  received.result = client.Get(request, [&](std::string_view chunk) {
    received.body += chunk;
    ++received.chunks;
    return received.body.size() < stopAfter;
  });
  return received;
}

struct StatusCase {
  const char* name;
  int status;
  const char* reason;
  std::string body;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class HttpStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(HttpStatusTest, AnyCompleteReplyIsTransferredWithItsStatusAndBody) {
  const StatusCase& c = GetParam();
  LoopbackServer server(Answer(Response(c.status, c.reason, c.body)));
  const Received received = Fetch(To(server, "/login?pairing-guid=0x72188438742742C8"));
  EXPECT_TRUE(received.result.transferred) << received.result.error;
  EXPECT_EQ(received.result.status, c.status);
  EXPECT_EQ(received.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpStatusTest,
    ::testing::Values(StatusCase{"Ok", 200, "OK", std::string("mlog\0\0\0\0", 8)},
                      StatusCase{"NoContent", 204, "No Content", ""},
                      StatusCase{"Forbidden", 403, "Forbidden", ""},
                      StatusCase{"NotFound", 404, "Not Found", "missing"},
                      StatusCase{"ServerError", 500, "Internal Server Error", "oops"}),
    [](const auto& info) { return std::string(info.param.name); });

int CountOf(const std::string& text, std::string_view piece) {
  int count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Players read their queries as they come: quotes, commas and escapes stay as the phone wrote them.
constexpr const char* kTargetsSentAsTheyAre[] = {
    "/databases/1/containers/2/items?meta=dmap.itemname,daap.songartist"
    "&query='dmap.itemname:*a%20b*'&session-id=1",
#ifndef _WIN32
    // WinINet resolves dot segments in a target (seen under Wine); players' targets have none.
    "/a/../b/./c?x=%20y&decode=0",
#endif
};

TEST(HttpClientTest, SendsTheTargetAsItIsWithTheGivenHeaders) {
  for (const char* target : kTargetsSentAsTheyAre) {
    LoopbackServer server(Answer(Response(200, "OK", "x")));
    HttpGetRequest request = To(server, target);
    request.headers = {{"User-Agent", "Remote/1.2.1"}, {"Viewer-Only-Client", "1"}};
    ASSERT_TRUE(Fetch(request).result.transferred);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET " + std::string(target) + " HTTP/1.1\r\n", 0), 0u)
        << requests[0];
    // The given agent replaces the client's own instead of going out beside it.
    EXPECT_NE(requests[0].find("\r\nUser-Agent: Remote/1.2.1\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(requests[0], "User-Agent:"), 1) << requests[0];
    EXPECT_NE(requests[0].find("\r\nViewer-Only-Client: 1\r\n"), std::string::npos);
  }
}

TEST(HttpClientTest, RedirectionIsReportedWithItsAbsoluteAddressAndNotFollowed) {
  LoopbackServer server(Answer(
      "HTTP/1.1 301 Moved Permanently\r\nLocation: /moved/win-ver\r\nContent-Length: 0\r\n\r\n"));
  const Received received = Fetch(To(server, "/win-ver"));
  ASSERT_TRUE(received.result.transferred);
  EXPECT_EQ(received.result.status, 301);
  EXPECT_EQ(received.result.location,
            "http://127.0.0.1:" + std::to_string(server.Port()) + "/moved/win-ver");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClientTest, BigReplyArrivesWholeInChunks) {
  std::string body;
  for (int i = 0; body.size() < 3'000'000; ++i) body += static_cast<char>(i * 31 + 7);
  LoopbackServer server(Answer(Response(200, "OK", body)));
  const Received received = Fetch(To(server, "/databases/1/items"));
  EXPECT_TRUE(received.result.transferred);
  EXPECT_EQ(received.body, body);
  EXPECT_GT(received.chunks, 1);
}

TEST(HttpClientTest, SinkStopsTheTransferWhichStillCountsAsTransferred) {
  LoopbackServer server(Answer(Response(200, "OK", std::string(3'000'000, 'z'))));
  const Received received = Fetch(To(server, "/databases/1/items"), 1);
  EXPECT_TRUE(received.result.transferred) << received.result.error;
  EXPECT_EQ(received.result.status, 200);
  EXPECT_EQ(received.chunks, 1);
  EXPECT_LT(received.body.size(), 3'000'000u);
}

struct FailureCase {
  const char* name;
  LoopbackServer::Script script;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class HttpFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpFailureTest, IncompleteOrMissingReplyIsNotTransferred) {
  LoopbackServer server(GetParam().script);
  HttpGetRequest request = To(server, "/ctrl-int/1/playstatusupdate?revision-number=1");
  request.transferTimeout = 500ms;
  const Received received = Fetch(request);
  EXPECT_FALSE(received.result.transferred);
  EXPECT_FALSE(received.result.error.empty());
}

const FailureCase kFailureCases[] = {
    {"ClosesWithoutAnswer", [](RawSocket, const std::atomic<bool>&) {}},
    {"TruncatedBody", Answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..")},
#ifndef _WIN32
    // WinINet takes a header cut short for a whole one: nothing shows the cut.
    {"TruncatedHeader", Answer("HTTP/1.1 200 OK\r\nContent-Le")},
#endif
    {"NoStatusLine", Answer(std::string("cmpa\0\0\0\x2e", 8))},
    {"Stalls",
     [](RawSocket, const std::atomic<bool>& stop) {
       while (!stop) std::this_thread::sleep_for(10ms);
     }},
    {"StallsInTheBody",
     [](RawSocket fd, const std::atomic<bool>& stop) {
       SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
       while (!stop) std::this_thread::sleep_for(10ms);
     }},
};

INSTANTIATE_TEST_SUITE_P(Peers, HttpFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientTest, RefusedConnectionIsNotTransferred) {
  const RawSocket fd = LoopbackListener(1);
  const std::uint16_t port = PortOf(fd);
  CloseRawSocket(fd);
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

TEST(HttpClientTest, ConnectionThatIsNeverAcceptedGivesUpAtTheConnectTimeout) {
  // A listener with a full backlog leaves new connections unanswered, like a dead address.
  const RawSocket listener = LoopbackListener(0);
  std::vector<RawSocket> fillers;
  for (int i = 0; i < 4; ++i) {
    const RawSocket fd = testing::OpenRawSocket();
    testing::SetNonBlocking(fd);
    testing::ConnectToLoopback(fd, PortOf(listener));
    fillers.push_back(fd);
  }
  // The backlog is full only once the fillers that fit have finished their handshakes; on a slow
  // (sanitized) run the client below could otherwise still take a free place in the queue.
  for (RawSocket fd : fillers) {
    pollfd connected{fd, POLLOUT, 0};
    testing::PollRaw(&connected, 1, 200);
  }
  HttpGetRequest request;
  request.host = "127.0.0.1";
  request.port = PortOf(listener);
  request.target = "/login";
  request.connectTimeout = 300ms;
  request.transferTimeout = 10s;
  const Received received = Fetch(request);
  EXPECT_FALSE(received.result.transferred);
  // Given up while connecting, not after the much longer transfer time-out.
  // libcurl says "Failed to connect ..." or "Connection timeout after ...", depending on timing.
  std::string error = received.result.error;
  std::transform(error.begin(), error.end(), error.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(error.find("connect"), std::string::npos) << received.result.error;
  for (RawSocket fd : fillers) CloseRawSocket(fd);
  CloseRawSocket(listener);
}

// The connect time-out bounds the connection only: a player that takes long over its answer is
// waited for up to the transfer's own limit.
TEST(HttpClientTest, SlowAnswerOverAQuickConnectionArrives) {
  LoopbackServer server([](RawSocket fd, const std::atomic<bool>&) {
    std::this_thread::sleep_for(400ms);
    SendAll(fd, Response(200, "OK", "late"));
  });
  HttpGetRequest request = To(server, "/ctrl-int/1/playstatusupdate?revision-number=2");
  request.connectTimeout = 100ms;
  const Received received = Fetch(request);
  EXPECT_TRUE(received.result.transferred) << received.result.error;
  EXPECT_EQ(received.body, "late");
}

TEST(HttpClientTest, TargetThatIsNotAPathReachesNoOtherHost) {
  LoopbackServer other(Answer(Response(200, "OK", "other host")));
  HttpGetRequest request = To(other, "@127.0.0.1:" + std::to_string(other.Port()) + "/x");
  request.port = 1;
  const Received received = Fetch(request);
  EXPECT_FALSE(received.result.transferred);
  EXPECT_TRUE(received.body.empty());
  EXPECT_TRUE(other.Requests().empty());
}

struct HeldAnswer {
  const char* name;
  LoopbackServer::Script script;
  bool partOfTheBodyArrives;
};

// A player holds its answer for as long as it likes: before the reply, or in the middle of it.
const HeldAnswer kHeldAnswers[] = {
    {"BeforeTheReply",
     [](RawSocket, const std::atomic<bool>& stop) {
       while (!stop) std::this_thread::sleep_for(10ms);
     },
     false},
    {"InTheBody",
     [](RawSocket fd, const std::atomic<bool>& stop) {
       SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'b'));
       while (!stop) std::this_thread::sleep_for(10ms);
     },
     true},
};

TEST(HttpClientTest, AbandonedTransferEndsAtOnceWhateverItsTimeLimit) {
  for (const HeldAnswer& held : kHeldAnswers) {
    LoopbackServer server(held.script);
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
      leaver.join();
      const std::string where = std::string(held.name) + ", limit " + std::to_string(limit.count());
      EXPECT_FALSE(received.result.transferred) << where;
      EXPECT_TRUE(received.result.abandoned) << where;
      // Only the first request reaches the server's script, which holds it until the test ends;
      // the second waits in the server's queue.
      if (limit == 0ms) {
        EXPECT_EQ(!received.body.empty(), held.partOfTheBodyArrives) << where;
      }
      // The server would hold the request for as long as the test lasts.
      EXPECT_LT(waited, 3s) << where;
    }
  }
}

TEST(HttpClientTest, NextRequestGoesOverTheConnectionThePlayerKeptOpen) {
  // Answers the request read by the server, then a second one on the same connection.
  LoopbackServer server([](RawSocket fd, const std::atomic<bool>& stop) {
    SendAll(fd, Response(200, "OK", "first"));
    if (ReadHeader(fd, stop).find("\r\n\r\n") != std::string::npos) {
      SendAll(fd, Response(200, "OK", "second"));
    }
  });
  PlatformHttpClient client;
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

TEST(HttpClientTest, ClientsOnSeveralThreadsWorkAtOnce) {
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
