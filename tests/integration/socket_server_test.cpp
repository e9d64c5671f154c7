// The socket classes and the HTTP server over real loopback connections, on POSIX sockets and on
// Windows Sockets alike.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/http_server.h"
#include "platform/socket.h"
#include "support/raw_socket.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

using vo::testing::CloseRawSocket;
using vo::testing::ConnectToLoopback;
using vo::testing::kNoRawSocket;
using vo::testing::OpenRawSocket;
using vo::testing::RawSocket;
using vo::testing::ResetRawSocket;
using vo::testing::SetRawTimeouts;

constexpr char kLoopback[] = "127.0.0.1";
// Bounds every wait of the test's own client, so a fault fails the test instead of hanging it.
constexpr int kClientTimeoutSeconds = 5;

// A plain blocking client, as a phone would connect.
class Client {
 public:
  explicit Client(int port) : fd_(OpenRawSocket()) {
    SetRawTimeouts(fd_, std::chrono::seconds(kClientTimeoutSeconds));
    connected_ = ConnectToLoopback(fd_, static_cast<std::uint16_t>(port));
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }

  // A small send buffer keeps a large body from vanishing into the kernel at once, so the client
  // is still sending while the server answers.
  void ShrinkSendBuffer() {
    const int bytes = 4096;
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
  }

  bool SendAll(std::string_view bytes) { return vo::testing::SendAll(fd_, bytes); }

  // Everything up to the server's close; null when the connection was reset or timed out.
  std::optional<std::string> ReadToEnd() {
    std::string received;
    char buffer[4096];
    while (true) {
      const auto got = recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0) return received;
      if (got < 0) return std::nullopt;
      received.append(buffer, got);
    }
  }

  void Close() {
    if (fd_ != kNoRawSocket) CloseRawSocket(fd_);
    fd_ = kNoRawSocket;
  }

  // Closes with a reset instead of an orderly close.
  void Reset() {
    ResetRawSocket(fd_);
    fd_ = kNoRawSocket;
  }

 private:
  RawSocket fd_;
  bool connected_ = false;
};

// A listener, one client and the server's side of that client's connection.
struct Connection {
  Connection()
      : listener(OpenSocketServer(0, kLoopback)),
        client(listener->Port()),
        accepted(listener->Accept(std::chrono::seconds(kClientTimeoutSeconds))) {}
  std::unique_ptr<SocketServer> listener;
  Client client;
  std::unique_ptr<Socket> accepted;
};

TEST(OpenSocketServer, PortZeroPicksAFreePort) {
  auto listener = OpenSocketServer(0, kLoopback);
  EXPECT_GT(listener->Port(), 0);
  EXPECT_TRUE(Client(listener->Port()).connected());
}

struct RefusedOpen {
  const char* name;
  int port;  // -2: a port that another listener holds
  std::string address;
};

void PrintTo(const RefusedOpen& c, std::ostream* os) {
  *os << c.name;
}

class RefusedOpenTest : public ::testing::TestWithParam<RefusedOpen> {};

TEST_P(RefusedOpenTest, ThrowsInvalidSocket) {
  auto holder = OpenSocketServer(0, kLoopback);
  int port = GetParam().port == -2 ? holder->Port() : GetParam().port;
  try {
    OpenSocketServer(port, GetParam().address);
    FAIL() << "opened";
  } catch (const SocketError& error) {
    EXPECT_STREQ(error.what(), "INVALID_SOCKET");
  }
}

INSTANTIATE_TEST_SUITE_P(Listeners, RefusedOpenTest,
                         ::testing::Values(RefusedOpen{"PortTaken", -2, kLoopback},
                                           RefusedOpen{"PortTakenAllAddresses", -2, "0.0.0.0"},
                                           RefusedOpen{"PortAboveRange", 65536 + 8910, kLoopback},
                                           RefusedOpen{"NegativePort", -1, kLoopback},
                                           RefusedOpen{"NotAnAddress", 0, "localhost"},
                                           RefusedOpen{"Ipv6Address", 0, "::1"}),
                         [](const ::testing::TestParamInfo<RefusedOpen>& info) {
                           return info.param.name;
                         });

TEST(SocketServer, AcceptWithoutClientGivesNoConnection) {
  auto listener = OpenSocketServer(0, kLoopback);
  EXPECT_EQ(listener->Accept(20ms), nullptr);
}

TEST(Socket, LocalAddressIsTheAddressTheClientReached) {
  Connection c;
  ASSERT_NE(c.accepted, nullptr);
  EXPECT_EQ(c.accepted->LocalAddress(), kLoopback);
}

enum class PeerEnd { kStaysOpen, kCloses, kResets };

struct LineCase {
  const char* name;
  std::string sent;
  PeerEnd end;
  std::size_t maxLength;
  std::chrono::milliseconds wait;
  std::vector<ReceivedLine> expected;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiveLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReceiveLineTest, ReadsOneLineAtATime) {
  const LineCase& c = GetParam();
  if (c.end == PeerEnd::kResets && !vo::testing::ResetsReachThePeer()) GTEST_SKIP();
  Connection connection;
  ASSERT_NE(connection.accepted, nullptr);
  ASSERT_TRUE(connection.client.SendAll(c.sent));
  if (c.end == PeerEnd::kCloses) connection.client.Close();
  if (c.end == PeerEnd::kResets) connection.client.Reset();
  for (const ReceivedLine& expected : c.expected) {
    ReceivedLine line = connection.accepted->ReceiveLine(steady_clock::now() + c.wait, c.maxLength);
    EXPECT_EQ(line.text, expected.text);
    EXPECT_EQ(line.status, expected.status) << "for " << expected.text;
  }
}

constexpr std::size_t kAmple = 8192;
constexpr auto kLong = std::chrono::seconds(kClientTimeoutSeconds);
constexpr auto kShort = 100ms;

INSTANTIATE_TEST_SUITE_P(
    Lines, ReceiveLineTest,
    ::testing::Values(
        LineCase{"KeepsCrLf",
                 "GET / HTTP/1.1\r\n",
                 PeerEnd::kStaysOpen,
                 kAmple,
                 kLong,
                 {{"GET / HTTP/1.1\r\n", LineStatus::kComplete}}},
        LineCase{"TwoLinesInOnePacket",
                 "one\r\ntwo\n",
                 PeerEnd::kStaysOpen,
                 kAmple,
                 kLong,
                 {{"one\r\n", LineStatus::kComplete}, {"two\n", LineStatus::kComplete}}},
        LineCase{"LettersThenClose",
                 "abc",
                 PeerEnd::kCloses,
                 kAmple,
                 kLong,
                 {{"abc", LineStatus::kClosed}, {"", LineStatus::kClosed}}},
        LineCase{"CloseAtOnce", "", PeerEnd::kCloses, kAmple, kLong, {{"", LineStatus::kClosed}}},
        LineCase{"ResetDiscardsPartialLine",
                 "ab",
                 PeerEnd::kResets,
                 kAmple,
                 kLong,
                 {{"", LineStatus::kFailed}}},
        LineCase{"CapLeavesTheRestUnread",
                 "abcdefgh\n",
                 PeerEnd::kStaysOpen,
                 4,
                 kLong,
                 {{"abcd", LineStatus::kTooLong}, {"efgh", LineStatus::kTooLong}}},
        LineCase{"LineOfExactlyTheCap",
                 "abc\nd",
                 PeerEnd::kStaysOpen,
                 4,
                 kLong,
                 {{"abc\n", LineStatus::kComplete}}},
        LineCase{
            "SilentPeer", "", PeerEnd::kStaysOpen, kAmple, kShort, {{"", LineStatus::kTimedOut}}},
        LineCase{"PeerStopsMidLine",
                 "GET /",
                 PeerEnd::kStaysOpen,
                 kAmple,
                 kShort,
                 {{"GET /", LineStatus::kTimedOut}}},
        LineCase{"LongLineAcrossReads",
                 std::string(10000, 'x') + "\n",
                 PeerEnd::kStaysOpen,
                 20000,
                 kLong,
                 {{std::string(10000, 'x') + "\n", LineStatus::kComplete}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(Socket, SendWritesEveryByte) {
  Connection c;
  ASSERT_NE(c.accepted, nullptr);
  std::string big(4 << 20, 'b');
  std::optional<std::string> received;
  std::thread reader([&] { received = c.client.ReadToEnd(); });
  EXPECT_TRUE(c.accepted->Send(big, steady_clock::now() + kLong));
  c.accepted->DrainAndClose(steady_clock::now() + kLong, 0);
  reader.join();
  EXPECT_EQ(received, big);
}

TEST(Socket, SendToAPeerThatDoesNotReadGivesUpAtTheDeadline) {
  Connection c;
  ASSERT_NE(c.accepted, nullptr);
  // More than the send and receive buffers of a loopback connection can hold.
  std::string huge(64 << 20, 'h');
  EXPECT_FALSE(c.accepted->Send(huge, steady_clock::now() + 200ms));
}

// A write to a closed peer must fail, not raise a signal that ends the program.
TEST(Socket, SendToAClosedPeerFails) {
  Connection c;
  ASSERT_NE(c.accepted, nullptr);
  c.client.Close();
  bool failed = false;
  for (int attempt = 0; attempt < 100 && !failed; ++attempt) {
    failed = !c.accepted->Send("answer", steady_clock::now() + kShort);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(failed);
}

#ifndef _WIN32
// The process runs out of descriptors while a connection waits: accept pauses instead of failing,
// and takes the connection once descriptors are free again.
TEST(SocketServer, AcceptWaitsOutAShortageOfDescriptors) {
  auto listener = OpenSocketServer(0, kLoopback);
  Client client(listener->Port());
  ASSERT_TRUE(client.connected());

  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  std::vector<int> spent;
  for (int fd = dup(0); fd >= 0; fd = dup(0)) spent.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  // Every descriptor up to the limit is taken; the limit goes no lower than that.
  rlimit tight = original;
  tight.rlim_cur = std::min<rlim_t>(original.rlim_cur, spent.back() + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

  std::unique_ptr<Socket> none;
  EXPECT_NO_THROW(none = listener->Accept(50ms));
  EXPECT_EQ(none, nullptr);

  for (int fd : spent) close(fd);
  setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_NE(listener->Accept(1s), nullptr);
}
#endif

TEST(SocketConnection, TellsWhenThePeerHasGone) {
  Connection open;
  ASSERT_NE(open.accepted, nullptr);
  EXPECT_FALSE(open.accepted->PeerGone());
  open.client.Close();
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = open.accepted->PeerGone();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);

  Connection reset;
  ASSERT_NE(reset.accepted, nullptr);
  reset.client.Reset();
  gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = reset.accepted->PeerGone();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST(SocketConnection, AbortIsSeenAsAResetNotAsAnEnd) {
  if (!vo::testing::ResetsReachThePeer()) GTEST_SKIP();
  Connection c;
  ASSERT_NE(c.accepted, nullptr);
  ASSERT_TRUE(c.accepted->Send("part of an answer", steady_clock::now() + kShort));
  c.accepted->Abort();
  EXPECT_EQ(c.client.ReadToEnd(), std::nullopt);
}

TEST(SocketConnection, InterruptFromAnotherThreadEndsAWait) {
  Connection c;
  ASSERT_NE(c.accepted, nullptr);
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    c.accepted->Interrupt();
  });
  const auto start = steady_clock::now();
  const ReceivedLine line = c.accepted->ReceiveLine(steady_clock::now() + 10s, 100);
  stopper.join();
  EXPECT_NE(line.status, LineStatus::kComplete);
  EXPECT_LT(steady_clock::now() - start, 5s);
}

// RunHttpServer on its own thread over a loopback listener, stopped and joined at the end.
class RunningServer {
 public:
  RunningServer(RequestHandler handler, ServerLimits limits, int port = 0)
      : listener_(OpenSocketServer(port, kLoopback)),
        thread_([this, handler = std::move(handler), limits] {
          RunHttpServer(*listener_, handler, stop_, limits);
        }) {}
  ~RunningServer() {
    stop_ = true;
    thread_.join();
  }
  int Port() const { return listener_->Port(); }

 private:
  std::atomic<bool> stop_{false};
  std::unique_ptr<SocketServer> listener_;
  std::thread thread_;
};

ServerLimits QuickLimits() {
  ServerLimits limits;
  limits.acceptPollInterval = 20ms;
  return limits;
}

bool AnswerOk(HttpRequest& request) {
  request.sendTextHeader = true;
  request.body = "ok";
  return true;
}

const std::string kOkAnswer = std::string(kTextHeader) + "ok";

TEST(HttpServer, AnswersARequestAndCloses) {
  RunningServer server(AnswerOk, QuickLimits());
  Client client(server.Port());
  ASSERT_TRUE(client.SendAll("GET /server-info HTTP/1.1\r\nHost: phone\r\n\r\n"));
  EXPECT_EQ(client.ReadToEnd(), kOkAnswer);
}

// The body is never parsed; it is read away after the answer so the client gets the answer
// instead of a reset.
TEST(HttpServer, ClientThatSentABodyReceivesTheAnswer) {
  RunningServer server(AnswerOk, QuickLimits());
  Client client(server.Port());
  client.ShrinkSendBuffer();
  std::string body(200 * 1024, 'p');
  ASSERT_TRUE(client.SendAll("POST /upload HTTP/1.1\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body));
  EXPECT_EQ(client.ReadToEnd(), kOkAnswer);
}

// Silent clients, one that sends its request a byte at a time, and a request whose handler waits
// (as for a player's long poll) are all open while the next client is answered at once.
TEST(HttpServer, SlowAndSilentClientsDoNotHoldTheNextOne) {
  std::atomic<bool> release{false};
  RunningServer server(
      [&release](HttpRequest& request) {
        while (request.target == "/hold" && !release) std::this_thread::sleep_for(5ms);
        return AnswerOk(request);
      },
      QuickLimits());
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 3; ++i) {
    silent.push_back(std::make_unique<Client>(server.Port()));
    ASSERT_TRUE(silent.back()->SendAll("GET /te"));
  }
  Client held(server.Port());
  ASSERT_TRUE(held.SendAll("GET /hold HTTP/1.1\r\n\r\n"));
  Client dripping(server.Port());
  std::atomic<bool> dripped{false};
  std::thread drip([&] {
    for (char c : std::string_view("GET /drip HTTP/1.1\r\n\r\n")) {
      if (!dripping.SendAll(std::string(1, c))) break;
      std::this_thread::sleep_for(40ms);
    }
    dripped = true;
  });

  std::this_thread::sleep_for(50ms);
  Client next(server.Port());
  ASSERT_TRUE(next.SendAll("GET /test HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(next.ReadToEnd(), kOkAnswer);
  // Served while the others still wait: before the dripping client (a second) has sent its
  // request.
  EXPECT_FALSE(dripped);

  drip.join();
  EXPECT_EQ(dripping.ReadToEnd(), kOkAnswer);
  release = true;
  EXPECT_EQ(held.ReadToEnd(), kOkAnswer);
}

TEST(HttpServer, ConnectionsBeyondTheBoundAreRefusedAndTheServerServesOnAfterwards) {
  ServerLimits limits = QuickLimits();
  limits.maxConnections = 4;
  limits.requestHeaderTimeout = 1s;
  RunningServer server(AnswerOk, limits);
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < limits.maxConnections; ++i) {
    flood.push_back(std::make_unique<Client>(server.Port()));
  }
  std::this_thread::sleep_for(100ms);
  Client refused(server.Port());
  ASSERT_TRUE(refused.connected());
  EXPECT_EQ(refused.ReadToEnd(), std::string(kBusyAnswer));

  // The flood is given up on at its header deadline; then the next client is served.
  for (auto& client : flood) EXPECT_EQ(client->ReadToEnd(), "");
  Client next(server.Port());
  ASSERT_TRUE(next.SendAll("GET /test HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(next.ReadToEnd(), kOkAnswer);
}

TEST(HttpServer, StopEndsConnectionsThatAreStillBeingServed) {
  const auto start = steady_clock::now();
  {
    RunningServer server(AnswerOk, QuickLimits());
    Client silent(server.Port());
    ASSERT_TRUE(silent.connected());
    std::this_thread::sleep_for(100ms);
  }
  // Not after the ten seconds that the silent client would have for its header.
  EXPECT_LT(steady_clock::now() - start, 5s);
}

// The server closes first, so its side of each served connection lingers in TIME_WAIT; a
// restarted helper must still get its port back.
TEST(HttpServer, RestartedServerBindsItsPortAgain) {
  int port = 0;
  {
    RunningServer first(AnswerOk, QuickLimits());
    port = first.Port();
    Client client(port);
    ASSERT_TRUE(client.SendAll("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(client.ReadToEnd(), kOkAnswer);
  }
  RunningServer second(AnswerOk, QuickLimits(), port);
  Client client(port);
  ASSERT_TRUE(client.SendAll("GET / HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(client.ReadToEnd(), kOkAnswer);
}

}  // namespace
}  // namespace vo
