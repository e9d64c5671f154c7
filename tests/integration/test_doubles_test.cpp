// The doubles in tools/ stand in for the player and the phone in every other integration test; a
// double that answers wrongly, or that passes a wrong helper answer, would make those tests lie.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <thread>

#include "support/child_process.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::RunProgram;
using testing::TempHome;

// Runs the player and phone doubles from tools/ as child processes and checks their answers byte
// for byte. The Doubles fixture starts each player on a free port and keeps every started process
// in players_ in start order, so a test can later read one player's output by its index. BigEndian
// and Record build the tag, length and value records the doubles send, so expected bodies are
// written out exactly. OneShotServer stands in for the pairing helper on a single connection, so
// the player's pairing client can be given chosen answers and its request can be inspected
// afterwards.
const std::string kPlayerDouble = std::string(VO_TOOLS_DIR) + "/dacp-player";
const std::string kPhoneDouble = std::string(VO_TOOLS_DIR) + "/phone-client";

// Emits the low `bytes` bytes of n, most significant first. For n=200 and bytes=4 the shift runs
// 24, 16, 8, 0 and gives 00 00 00 C8. Higher bytes beyond that width are dropped by the char
// conversion.
std::string BigEndian(std::uint64_t n, int bytes) {
  std::string s;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) s += char(n >> shift);
  return s;
}

// The tag text, then the value's length as four big-endian bytes, then the value. Record("mstt",
// BigEndian(200, 4)) is therefore 4+4+4 = 12 bytes.
std::string Record(std::string_view tag, std::string_view value) {
  return std::string(tag) + BigEndian(value.size(), 4) + std::string(value);
}

// "GET /pair?pairingcode=<32 hex digits>&servicename=<hex digits> HTTP/1.1" and no header line.
bool IsHeaderlessPairingRequest(const std::string& request) {
  const std::string start = "GET /pair?pairingcode=", middle = "&servicename=",
                    end = " HTTP/1.1\r\n\r\n";
  // Counts the uppercase hex digits starting at `from`. A lowercase a-f ends the run, so a
  // lowercase pairing code fails the 32-digit check.
  auto hexRun = [&](std::size_t from) {
    std::size_t to = from;
    while (to < request.size() && std::isxdigit(static_cast<unsigned char>(request[to])) &&
           !std::islower(static_cast<unsigned char>(request[to]))) {
      ++to;
    }
    return to - from;
  };
  // rfind at position 0 only matches at the very start, so it acts as a starts-with test.
  if (request.rfind(start, 0) != 0 || hexRun(start.size()) != 32) return false;
  std::size_t at = start.size() + 32;
  if (request.compare(at, middle.size(), middle) != 0) return false;
  at += middle.size();
  std::size_t service = hexRun(at);
  // The service name needs at least one digit and must be followed directly by the request line's
  // end and the empty line. Any header line in between makes the request fail.
  return service > 0 && request.substr(at + service) == end;
}

class Doubles : public ::testing::Test {
 protected:
  // Starts a player double on a free port and returns the port.
  int StartPlayer(std::vector<std::string> arguments) {
    auto started = testing::StartListening(kPlayerDouble, std::move(arguments), home_);
    // A zero port means the double never listened. The failure is recorded with its error output,
    // but the process is still kept and 0 returned, so the caller's request fails next.
    EXPECT_NE(started.port, 0) << started.process->Errors();
    players_.push_back(std::move(started.process));
    return started.port;
  }

  TempHome home_;
  // Start order is meaningful: the phone-client test picks players by indexes 0 and 2, matching
  // the order of its StartPlayer calls.
  std::vector<std::unique_ptr<ChildProcess>> players_;
};

TEST_F(Doubles, PlayerLogsInOnlyWithTheAcceptedGuidForm) {
  const std::string plain = "72188438742742C8";
  const std::string prefixed = "0x" + plain;
  // Only an exact match for the chosen form logs in. The lowercase GUID is refused even under
  // "both", and so is an empty GUID.
  const struct {
    const char* form;
    std::string guid;
    bool accepted;
  } cases[] = {
      {"plain", plain, true},
      {"plain", prefixed, false},
      {"prefixed", prefixed, true},
      {"prefixed", plain, false},
      {"both", plain, true},
      {"both", prefixed, true},
      {"both", "72188438742742c8", false},
      {"both", "", false},
  };
  // mstt 200 and mlid 77 (the --session-id) are 12 bytes each. Wrapped in mlog's 8-byte header
  // they give 32, the Content-Length checked below.
  const std::string loginReply =
      Record("mlog", Record("mstt", BigEndian(200, 4)) + Record("mlid", BigEndian(77, 4)));
  for (const auto& c : cases) {
    // Each case gets its own player, started with that case's --accept-guid form.
    const int port = StartPlayer({"--accept-guid", c.form, "--session-id", "77"});
    auto answer = testing::HttpGet(port, "/login?pairing-guid=" + c.guid);
    ASSERT_TRUE(answer) << c.form << " " << c.guid;
    if (c.accepted) {
      EXPECT_EQ(answer->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *answer;
      EXPECT_NE(answer->find("Content-Length: 32\r\n"), std::string::npos) << *answer;
      EXPECT_EQ(testing::HttpBody(*answer), loginReply) << c.form << " " << c.guid;
    } else {
      EXPECT_EQ(answer->rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << *answer;
      EXPECT_EQ(testing::HttpBody(*answer), "") << c.form << " " << c.guid;
    }
  }
}

// As real players do, the double answers further requests on a connection until the client asks
// for its close; a held target gets no answer at all.
TEST_F(Doubles, PlayerKeepsConnectionsOpenAndHoldsWhatItIsToldTo) {
  const int port = StartPlayer({"--hold", "/ctrl-int/1/playstatusupdate"});
  // Two pipelined requests on one connection. The first carries no Connection header and must be
  // answered keep-alive; the second asks for close, which lets Exchange read to the end of the
  // stream.
  auto both = testing::Exchange(
      port, "GET /server-info HTTP/1.1\r\n\r\nGET /items HTTP/1.1\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(both);
  // Searching from offset 1 skips the first response's status line and lands on the second's.
  const std::size_t second = both->find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(second, std::string::npos) << *both;
  EXPECT_NE(both->substr(0, second).find("Connection: keep-alive\r\n"), std::string::npos);
  EXPECT_NE(both->substr(second).find("Connection: close\r\n"), std::string::npos);

  auto held = testing::Exchange(
      port, "GET /ctrl-int/1/playstatusupdate?revision-number=3 HTTP/1.1\r\n\r\n", 500ms);
  // Within 500 ms a held target gives no result or an empty one. Any bytes at all would mean the
  // double answered it.
  EXPECT_TRUE(!held || held->empty());
}

TEST_F(Doubles, PlayerMisbehavesAsAsked) {
  const std::string fixture = home_.Root() + "/reply.dmap";
  // cmst wrapping one cmsr record is 4+4+(4+4+4) = 20 bytes.
  const std::string reply = Record("cmst", Record("cmsr", BigEndian(5, 4)));
  std::ofstream(fixture, std::ios::binary) << reply;

  // The fixture is given for /ctrl-int, and a request under that path,
  // /ctrl-int/1/playstatusupdate, gets the file's bytes.
  const int normal = StartPlayer({"--fixture", "/ctrl-int=" + fixture});
  EXPECT_EQ(
      testing::HttpBody(testing::HttpGet(normal, "/ctrl-int/1/playstatusupdate").value_or("")),
      reply);

  const int truncated = StartPlayer({"--fixture", "/ctrl-int=" + fixture, "--mode", "truncated"});
  auto cut = testing::HttpGet(truncated, "/ctrl-int/1/playstatusupdate").value_or("");
  EXPECT_EQ(testing::HttpBody(cut), reply);
  // Truncated mode still sends the whole body but declares 1000 bytes more: 1020 for these 20.
  EXPECT_NE(cut.find("Content-Length: " + std::to_string(reply.size() + 1000) + "\r\n"),
            std::string::npos)
      << cut;

  const int lying = StartPlayer({"--fixture", "/ctrl-int=" + fixture, "--mode", "lying-length"});
  // Lying-length keeps the HTTP framing right but rewrites the outer record's length field. The
  // tag stays, the length becomes the true inner 12 plus 1000, so 1012, and the inner 12 bytes
  // follow unchanged.
  EXPECT_EQ(testing::HttpBody(testing::HttpGet(lying, "/ctrl-int/1/playstatusupdate").value_or("")),
            "cmst" + BigEndian(reply.size() - 8 + 1000, 4) + reply.substr(8));

  const int refusing = StartPlayer({"--mode", "refuse"});
  // value_or("?") separates a failed request from an empty answer. Refuse mode must give an answer
  // that is present but empty.
  EXPECT_EQ(testing::HttpGet(refusing, "/server-info").value_or("?"), "");
}

// One connection on a loopback port, answered with fixed bytes: a helper as the test needs it.
class OneShotServer {
 public:
  // Binds port 0 on loopback so the kernel picks a free port, then reads it back with getsockname.
  // The backlog is 1 because only one client is served.
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback listener";
      // No thread starts here and port_ stays 0, so the destructor has nothing to join.
      return;
    }
    port_ = ntohs(address.sin_port);
    // Serving runs on its own thread, so the constructor returns while the client under test
    // connects.
    thread_ = std::thread([this] { Serve(); });
  }
  // Joining before closing the listener keeps Serve from polling or accepting on a closed
  // descriptor.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  int Port() const { return port_; }
  // What the client sent, once the exchange is over.
  const std::string& Request() {
    // Joining first means Serve no longer writes request_. It waits for the exchange to end or for
    // Serve's ten-second waits to run out.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  // Waits up to 10 s for one connection and reads until the empty line that ends the headers. It
  // then sends the fixed answer whatever arrived and half-closes, so the client sees the end of
  // the stream.
  void Serve() {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 10000) != 1) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    char buffer[4096];
    // Reading stops at the first empty line, so a request body is not read in full. A peer that
    // goes silent or closes ends the loop early, and the answer is sent anyway.
    while (request_.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, 10000) != 1) break;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, std::size_t(got));
    }
    ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // Draining until the client closes means the later close does not discard unread input while
    // the client may still be reading the answer.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
  }

  std::string answer_;
  std::string request_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(Doubles, PlayerPairingChecksTheHelpersAnswer) {
  // The helper's pairing answer: cmpa wrapping the 8-byte cmpg GUID, cmnm and cmty.
  const auto answerWith = [](std::uint64_t guid) {
    return Record("cmpa", Record("cmpg", BigEndian(guid, 8)) + Record("cmnm", "devicename") +
                              Record("cmty", "ipod"));
  };
  const std::string right = answerWith(0x72188438742742C8ULL);
  // The declared Content-Length need not match the body, which is how the short-body case is made.
  const auto framed = [](const std::string& body, std::size_t declared) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n" + body;
  };
  // "other guid" changes only the GUID's last digit, so the length stays right. "short body" cuts
  // the whole response to 60 bytes, below what it declares. "silence" sends nothing before the
  // half-close.
  const struct {
    const char* name;
    std::string answer;
    int status;
    const char* reason;
  } cases[] = {
      {"framed", framed(right, right.size()), 0, ""},
      {"bare bytes", right, 1, "no status line"},
      {"other guid", framed(answerWith(0x72188438742742C9ULL), right.size()), 1, "GUID"},
      {"short body", framed(right, right.size()).substr(0, 60), 1, "Content-Length"},
      {"refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", 1, "not 200"},
      {"silence", "", 1, "without an answer"},
  };
  // A fresh one-shot helper per case. The player double must exit 0 and print "paired" only for
  // the right framed answer, and otherwise exit 1 with a reason. The empty reason in the framed
  // case matches any error text.
  for (const auto& c : cases) {
    OneShotServer helper(c.answer);
    auto result =
        RunProgram(kPlayerDouble, {"--pair-with", "127.0.0.1:" + std::to_string(helper.Port())},
                   home_.Environment(), 20s);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.reason), std::string::npos) << c.name << ": " << result.errors;
    EXPECT_EQ(result.output, c.status == 0 ? "paired\n" : "") << c.name;
    // A real player's pairing request has no header line at all.
    EXPECT_TRUE(IsHeaderlessPairingRequest(helper.Request())) << helper.Request();
  }
}

TEST_F(Doubles, PhoneClientPrintsTheAnswerAndSaysHowTheExchangeEnded) {
  const std::string fixture = home_.Root() + "/answer.bin";
  // Five bytes including a zero and 0xFF, so the phone client must pass binary bytes through
  // unchanged.
  std::ofstream(fixture, std::ios::binary) << std::string("\0\x01zz\xFF", 5);
  const int serving = StartPlayer({"--fixture", "/=" + fixture});
  const int refusing = StartPlayer({"--mode", "refuse"});
  const int stalling = StartPlayer({"--mode", "stall"});
  // A free port that nothing listens on, so the connection attempt finds nobody.
  const int nobody = testing::FreeLoopbackPort();

  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-dmap-tagged\r\nContent-Length: 5\r\n"
      "Connection: close\r\n\r\n" +
      std::string("\0\x01zz\xFF", 5);
  // An empty answer from refuse mode must give status 2, while a time-out or no listener gives 1.
  // Raw adds decode=0 to the path; pair and login put their arguments into the query.
  const struct {
    int port;
    std::vector<std::string> command;
    int status;
    std::string output;
    const char* requestLine;
  } cases[] = {
      {serving, {"get", "/server-info"}, 0, answer, "GET /server-info HTTP/1.1"},
      {serving, {"raw", "/items?x=1"}, 0, answer, "GET /items?x=1&decode=0 HTTP/1.1"},
      {serving,
       {"pair", "0042", "phone-1"},
       0,
       answer,
       "GET /pair?passcode=0042&hs_pairingId=phone-1 HTTP/1.1"},
      {serving, {"login", "phone-1"}, 0, answer, "GET /login?hs_pairingId=phone-1 HTTP/1.1"},
      {refusing, {"get", "/test"}, 2, "", nullptr},
      {stalling, {"--timeout", "1", "get", "/test"}, 1, "", "GET /test HTTP/1.1"},
      {nobody, {"get", "/test"}, 1, "", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--port", std::to_string(c.port)};
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    auto result = RunProgram(kPhoneDouble, arguments, home_.Environment(), 20s);
    EXPECT_EQ(result.status, c.status) << c.command.back() << ": " << result.errors;
    EXPECT_EQ(result.output, c.output) << c.command.back();
    // Error output must be empty exactly when the status is 0.
    EXPECT_EQ(result.errors.empty(), c.status == 0) << c.command.back() << ": " << result.errors;
    if (c.requestLine) {
      // Index 0 is the serving player and 2 the stalling one, following the StartPlayer order
      // above. Only those two have request lines to check.
      const ChildProcess& player = *players_[c.port == serving ? 0 : 2];
      EXPECT_TRUE(player.WaitForText(c.requestLine, 5s)) << player.Errors();
    }
  }
}

}  // namespace
}  // namespace vo
