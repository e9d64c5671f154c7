// dacp-player: a DACP media player double. It answers the helper's login with the pairing GUID
// and any other request with DMAP (a fixture file or a synthetic listing), can misbehave in the
// ways real networks and players do, and can send a player's pairing request to a helper and
// check the answer. Run with --help for the options.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plain_http.h"
#include "plain_socket.h"

namespace vo::tools {
namespace {

constexpr char kUsage[] =
    "Usage: dacp-player [OPTION]...\n"
    "       dacp-player --pair-with HOST:PORT [--pairing-code CODE]\n"
    "A DACP media player double for testing the helper. It serves HTTP/1.1 on a TCP port, one\n"
    "connection per thread, and logs each request line to standard error. As real players do,\n"
    "it keeps a connection open for further requests unless the client asks for its close.\n"
    "\n"
    "  --port N             port to listen on (default 3689); 0 picks a free port. The first\n"
    "                       line on standard output is always \"listening on PORT\".\n"
    "  --bind ADDR          IPv4 address to listen on (default 127.0.0.1)\n"
    "  --session-id N       session id in the login reply (default 1000)\n"
    "  --accept-guid FORM   which form of the pairing GUID /login accepts: plain\n"
    "                       (72188438742742C8), prefixed (0x72188438742742C8) or both (default);\n"
    "                       other logins get \"403 Forbidden\" with an empty body\n"
    "  --fixture PREFIX=FILE  serve FILE's bytes for targets that start with PREFIX; may be\n"
    "                       repeated, the first matching prefix wins, before the login\n"
    "  --reply-bytes N      other targets get a synthetic DMAP listing of about N bytes\n"
    "                       (default 1000)\n"
    "  --hold PREFIX        targets that start with PREFIX are held unanswered until the client\n"
    "                       goes away, as a player holds a status long poll; may be repeated\n"
    "  --mode MODE          how every answer is delivered:\n"
    "                         normal        as described above (default)\n"
    "                         refuse        each connection is closed at once, unread\n"
    "                         stall         the request is read and never answered\n"
    "                         truncated     Content-Length claims 1000 bytes more than are\n"
    "                                       sent, then the connection closes\n"
    "                         lying-length  the reply's first DMAP record claims 1000 bytes\n"
    "                                       more than the reply holds\n"
    "                         huge          the reply's first record is grown to about 300 MB\n"
    "                                       with filler records, streamed\n"
    "  --pair-with HOST:PORT  instead of serving, send the player's pairing request\n"
    "                       (GET /pair?pairingcode=...&servicename=..., no header lines) to a\n"
    "                       helper and check the answer: a complete HTTP response whose body is\n"
    "                       the 54-byte DMAP pairing answer with the GUID 72188438742742C8.\n"
    "                       Prints \"paired\" and exits 0, or exits 1 with the reason.\n"
    "  --pairing-code CODE  the pairing code to send (default 32 hexadecimal digits)\n"
    "  --help               this text\n";

constexpr char kPairingGuid[] = "72188438742742C8";
constexpr std::uint64_t kPairingGuidValue = 0x72188438742742C8ULL;
constexpr char kServiceName[] = "D00DFEEDD00DFEED";
constexpr char kDefaultPairingCode[] = "0123456789ABCDEF0123456789ABCDEF";

// A request head larger than this is not a DACP request.
constexpr std::size_t kMaxRequestBytes = 16 * 1024;
// A client that has not sent its request by then is given up.
constexpr auto kRequestTimeout = std::chrono::seconds(10);
// A client that stops reading the answer for this long is given up.
constexpr auto kSendTimeout = std::chrono::seconds(30);
// A stalled connection is held at most this long, so a forgotten client cannot pin a thread.
constexpr auto kStallHold = std::chrono::minutes(10);
// After answering, how long the client may take to close its side.
constexpr auto kLingerTime = std::chrono::seconds(1);
// A kept connection with no next request for this long is closed.
constexpr auto kKeepAliveIdle = std::chrono::seconds(30);
// Connections served at once; more are closed at once.
constexpr int kMaxConnections = 64;
// How far the misbehaving modes lie.
constexpr std::uint32_t kLieBytes = 1000;
constexpr std::uint64_t kHugeBytes = 300ull << 20;
// The pairing answer is small; anything larger is wrong already.
constexpr std::size_t kMaxPairingAnswer = 64 * 1024;
constexpr auto kPairingTimeout = std::chrono::seconds(10);
constexpr std::size_t kPairingAnswerBytes = 54;

enum class AcceptGuid { kPlain, kPrefixed, kBoth };
enum class Mode { kNormal, kRefuse, kStall, kTruncated, kLyingLength, kHuge };

struct Fixture {
  std::string prefix;
  std::string bytes;
};

struct Options {
  int port = 3689;
  std::string bind = "127.0.0.1";
  std::uint32_t sessionId = 1000;
  AcceptGuid acceptGuid = AcceptGuid::kBoth;
  std::vector<Fixture> fixtures;
  std::size_t replyBytes = 1000;
  Mode mode = Mode::kNormal;
  std::vector<std::string> heldPrefixes;
  std::string pairWith;
  std::string pairingCode = kDefaultPairingCode;
};

// --- DMAP ---------------------------------------------------------------------------------------

void AppendNumber(std::string& out, std::uint64_t n, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += char(n >> shift);
}

void AppendRecord(std::string& out, std::string_view tag, std::string_view value) {
  out += tag;
  AppendNumber(out, value.size(), 4);
  out += value;
}

void AppendInteger(std::string& out, std::string_view tag, std::uint64_t n, int bytes) {
  std::string value;
  AppendNumber(value, n, bytes);
  AppendRecord(out, tag, value);
}

std::string LoginReply(std::uint32_t sessionId) {
  std::string records;
  AppendInteger(records, "mstt", 200, 4);
  AppendInteger(records, "mlid", sessionId, 4);
  std::string reply;
  AppendRecord(reply, "mlog", records);
  return reply;
}

// A library listing of as many items as make about `bytes` bytes, like a player's song list.
std::string SyntheticListing(std::size_t bytes) {
  std::string items;
  std::uint32_t count = 0;
  while (items.size() + 64 < bytes || count == 0) {
    const std::string n = std::to_string(count);
    std::string item;
    AppendInteger(item, "miid", 1000 + count, 4);
    AppendRecord(item, "minm", "Track " + n);
    AppendRecord(item, "asar", "Artist " + std::to_string(count % 97));
    AppendRecord(item, "asal", "Album " + std::to_string(count % 389));
    AppendInteger(item, "astm", 180000 + count % 60000, 4);
    AppendRecord(items, "mlit", item);
    ++count;
  }
  std::string body;
  AppendInteger(body, "mstt", 200, 4);
  AppendInteger(body, "muty", 0, 1);
  AppendInteger(body, "mtco", count, 4);
  AppendInteger(body, "mrco", count, 4);
  AppendRecord(body, "mlcl", items);
  std::string reply;
  AppendRecord(reply, "apso", body);
  return reply;
}

// Adds to the declared length of the reply's first record (a reply too short for one is kept).
void GrowFirstRecord(std::string& reply, std::uint64_t extra) {
  if (reply.size() < 8) return;
  std::uint64_t length = 0;
  for (int i = 4; i < 8; ++i) length = length << 8 | std::uint8_t(reply[std::size_t(i)]);
  std::string grown;
  AppendNumber(grown, (length + extra) & 0xFFFFFFFFu, 4);
  reply.replace(4, 4, grown);
}

// --- Options ------------------------------------------------------------------------------------

template <typename Number>
bool ParseNumber(const std::string& text, Number low, Number high, Number& into) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || value < static_cast<unsigned long long>(low) ||
      value > static_cast<unsigned long long>(high)) {
    return false;
  }
  into = Number(value);
  return true;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Reads the command line; on an error prints one line and returns nothing.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "dacp-player: %s (see --help)\n", message.c_str());
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) return fail("unknown option or missing value: " + name);
    const std::string value = argv[++i];
    if (name == "--port") {
      if (!ParseNumber(value, 0, 65535, options.port)) return fail("bad port: " + value);
    } else if (name == "--bind") {
      if (!IsIpv4Address(value)) return fail("--bind takes an IPv4 address, not " + value);
      options.bind = value;
    } else if (name == "--session-id") {
      if (!ParseNumber<std::uint32_t>(value, 0, 0xFFFFFFFFu, options.sessionId)) {
        return fail("bad session id: " + value);
      }
    } else if (name == "--accept-guid") {
      if (value == "plain") {
        options.acceptGuid = AcceptGuid::kPlain;
      } else if (value == "prefixed") {
        options.acceptGuid = AcceptGuid::kPrefixed;
      } else if (value == "both") {
        options.acceptGuid = AcceptGuid::kBoth;
      } else {
        return fail("--accept-guid takes plain, prefixed or both, not " + value);
      }
    } else if (name == "--fixture") {
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos) return fail("--fixture takes PREFIX=FILE, not " + value);
      auto bytes = ReadFile(value.substr(equals + 1));
      if (!bytes) return fail("cannot read fixture file " + value.substr(equals + 1));
      options.fixtures.push_back({value.substr(0, equals), std::move(*bytes)});
    } else if (name == "--reply-bytes") {
      if (!ParseNumber<std::size_t>(value, 0, std::size_t(1) << 32, options.replyBytes)) {
        return fail("bad reply size: " + value);
      }
    } else if (name == "--mode") {
      constexpr std::pair<std::string_view, Mode> kModes[] = {{"normal", Mode::kNormal},
                                                              {"refuse", Mode::kRefuse},
                                                              {"stall", Mode::kStall},
                                                              {"truncated", Mode::kTruncated},
                                                              {"lying-length", Mode::kLyingLength},
                                                              {"huge", Mode::kHuge}};
      bool known = false;
      for (const auto& [modeName, mode] : kModes) {
        if (value == modeName) {
          options.mode = mode;
          known = true;
        }
      }
      if (!known) return fail("unknown mode: " + value);
    } else if (name == "--hold") {
      options.heldPrefixes.push_back(value);
    } else if (name == "--pair-with") {
      options.pairWith = value;
    } else if (name == "--pairing-code") {
      options.pairingCode = value;
    } else {
      return fail("unknown option: " + name);
    }
  }
  return options;
}

// --- Serving ------------------------------------------------------------------------------------

struct Answer {
  std::string statusLine;  // "200 OK"
  std::string body;
};

bool GuidAccepted(AcceptGuid accept, const std::string& guid) {
  const bool plain = guid == kPairingGuid;
  const bool prefixed = guid == std::string("0x") + kPairingGuid;
  switch (accept) {
    case AcceptGuid::kPlain:
      return plain;
    case AcceptGuid::kPrefixed:
      return prefixed;
    case AcceptGuid::kBoth:
      return plain || prefixed;
  }
  return false;
}

Answer AnswerFor(const Options& options, const std::string& target) {
  for (const Fixture& fixture : options.fixtures) {
    if (target.compare(0, fixture.prefix.size(), fixture.prefix) == 0) {
      return {"200 OK", fixture.bytes};
    }
  }
  if (target.rfind("/login", 0) == 0) {
    const std::string guid = QueryValue(target, "pairing-guid");
    if (!GuidAccepted(options.acceptGuid, guid)) {
      std::fprintf(stderr, "login refused: pairing-guid \"%s\" is not the accepted form\n",
                   guid.c_str());
      return {"403 Forbidden", ""};
    }
    return {"200 OK", LoginReply(options.sessionId)};
  }
  return {"200 OK", SyntheticListing(options.replyBytes)};
}

std::string Head(const std::string& statusLine, std::uint64_t contentLength,
                 bool keepOpen = false) {
  return "HTTP/1.1 " + statusLine +
         "\r\nContent-Type: application/x-dmap-tagged\r\nContent-Length: " +
         std::to_string(contentLength) +
         (keepOpen ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
}

// Streams the answer grown by filler records to about kHugeBytes.
void SendHuge(int fd, Answer answer) {
  // One filler record: an item holding one short name.
  std::string name;
  AppendRecord(name, "minm", "filler..");
  std::string record;
  AppendRecord(record, "mlit", name);
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += record;

  const std::uint64_t chunks = (kHugeBytes - answer.body.size()) / chunk.size();
  GrowFirstRecord(answer.body, chunks * chunk.size());
  const std::uint64_t total = answer.body.size() + chunks * chunk.size();
  if (!SendAll(fd, Head(answer.statusLine, total) + answer.body, Clock::now() + kSendTimeout)) {
    return;
  }
  for (std::uint64_t i = 0; i < chunks; ++i) {
    if (!SendAll(fd, chunk, Clock::now() + kSendTimeout)) return;
  }
}

// Reads and drops whatever comes until the client gives up, as a player that holds a request.
void Hold(int fd) {
  ReadUntilClose(fd, std::size_t(-1), Clock::now() + kStallHold,
                 [](std::string_view) { return true; });
}

// False when the answer could not be sent or leaves the connection unusable for another request.
bool Deliver(const Options& options, int fd, Answer answer, bool keepOpen) {
  const auto deadline = Clock::now() + kSendTimeout;
  switch (options.mode) {
    case Mode::kNormal:
    case Mode::kRefuse:
      return SendAll(fd, Head(answer.statusLine, answer.body.size(), keepOpen) + answer.body,
                     deadline);
    case Mode::kStall:
      Hold(fd);
      return false;
    case Mode::kTruncated:
      SendAll(fd, Head(answer.statusLine, answer.body.size() + kLieBytes) + answer.body, deadline);
      return false;
    case Mode::kLyingLength:
      GrowFirstRecord(answer.body, kLieBytes);
      SendAll(fd, Head(answer.statusLine, answer.body.size()) + answer.body, deadline);
      return false;
    case Mode::kHuge:
      SendHuge(fd, std::move(answer));
      return false;
  }
  return false;
}

// An HTTP/1.1 client keeps the connection unless it says otherwise.
bool WantsItKept(const std::string& head, const std::string& version) {
  std::string lower = head;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return version == "HTTP/1.1" && lower.find("\nconnection: close") == std::string::npos;
}

bool IsHeld(const Options& options, const std::string& target) {
  for (const std::string& prefix : options.heldPrefixes) {
    if (target.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::atomic<int> activeConnections{0};

void Serve(const Options& options, Fd connection) {
  struct Leave {
    ~Leave() { --activeConnections; }
  } leave;
  const int fd = connection.Get();
  std::string buffered;
  auto deadline = Clock::now() + kRequestTimeout;
  for (bool first = true;; first = false, deadline = Clock::now() + kKeepAliveIdle) {
    const std::string head = ReadRequestHead(fd, buffered, kMaxRequestBytes, deadline);
    if (head.empty()) {
      if (first) std::fprintf(stderr, "(no request)\n");
      break;
    }
    const std::string line = head.substr(0, head.find_first_of("\r\n"));
    std::fprintf(stderr, "%s\n", line.c_str());

    std::istringstream words(line);
    std::string method, target, version;
    words >> method >> target >> version;
    if (target.empty() || version.rfind("HTTP/", 0) != 0) {
      SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
              Clock::now() + kSendTimeout);
      break;
    }
    if (method != "GET") {
      SendAll(fd,
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
              Clock::now() + kSendTimeout);
      break;
    }
    if (IsHeld(options, target)) {
      Hold(fd);
      break;
    }
    const bool keepOpen = options.mode == Mode::kNormal && WantsItKept(head, version);
    if (!Deliver(options, fd, AnswerFor(options, target), keepOpen) || !keepOpen) break;
  }
  // Closing while the client still sends would reset the connection and could cost it the
  // answer; wait briefly for its close instead.
  shutdown(fd, SHUT_WR);
  ReadUntilClose(fd, kMaxRequestBytes, Clock::now() + kLingerTime,
                 [](std::string_view) { return true; });
}

int RunServer(const Options& options) {
  const Fd listener = ListenAndAnnounce("dacp-player", options.bind, options.port);
  if (!listener.Valid()) return 1;

  for (;;) {
    Fd connection(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.Valid()) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      // Serving threads may still run: leave without destroying what they use.
      std::fprintf(stderr, "dacp-player: accept: %s\n", std::strerror(errno));
      std::fflush(nullptr);
      std::_Exit(1);
    }
    if (options.mode == Mode::kRefuse) {
      std::fprintf(stderr, "(connection refused by --mode refuse)\n");
      continue;
    }
    if (activeConnections.load() >= kMaxConnections || !MakeNonBlocking(connection.Get())) {
      std::fprintf(stderr, "(connection closed: %d connections are being served)\n",
                   kMaxConnections);
      continue;
    }
    ++activeConnections;
    std::thread(Serve, std::cref(options), std::move(connection)).detach();
  }
}

// --- Pairing ------------------------------------------------------------------------------------

std::string Printable(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes.substr(0, 24)) {
    if (c >= 0x20 && c < 0x7F) {
      text += char(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

// What is wrong with the helper's answer to the pairing request; empty when it is right.
std::string CheckPairingAnswer(const std::string& answer) {
  if (answer.empty()) return "the helper closed the connection without an answer";
  if (answer.rfind("HTTP/1.", 0) != 0) {
    return "the answer has no status line (it starts with \"" + Printable(answer) +
           "\"); players reject such a pairing answer";
  }
  const std::size_t lineEnd = answer.find("\r\n");
  const std::string statusLine = answer.substr(0, lineEnd);
  if (statusLine.size() < 12 || statusLine.compare(8, 4, " 200") != 0) {
    return "the status is not 200: " + statusLine;
  }
  const std::size_t headEnd = answer.find("\r\n\r\n");
  if (headEnd == std::string::npos) return "the header does not end with an empty line";
  const std::string head = answer.substr(0, headEnd + 2);
  const std::string body = answer.substr(headEnd + 4);
  std::string lowered;
  for (char c : head) lowered += char(std::tolower(static_cast<unsigned char>(c)));
  if (const std::size_t at = lowered.find("\r\ncontent-length:"); at != std::string::npos) {
    const std::size_t start = head.find_first_not_of(' ', at + 17);
    const std::string value = head.substr(start, head.find("\r\n", at + 2) - start);
    if (std::strtoull(value.c_str(), nullptr, 10) != body.size()) {
      return "Content-Length says " + value + " but the body has " + std::to_string(body.size()) +
             " bytes";
    }
  }
  if (body.size() != kPairingAnswerBytes) {
    return "the body has " + std::to_string(body.size()) + " bytes, not the 54 of a pairing answer";
  }
  auto length = [&](std::size_t at) {
    std::uint32_t n = 0;
    for (std::size_t i = at; i < at + 4; ++i) n = n << 8 | std::uint8_t(body[i]);
    return n;
  };
  if (body.compare(0, 4, "cmpa") != 0 || length(4) != kPairingAnswerBytes - 8) {
    return "the body is not one cmpa record of 46 bytes: \"" + Printable(body) + "\"";
  }
  bool guidFound = false, nameFound = false, typeFound = false;
  for (std::size_t at = 8; at + 8 <= body.size();) {
    const std::string tag = body.substr(at, 4);
    const std::uint32_t size = length(at + 4);
    if (size > body.size() - at - 8) return "the " + tag + " record runs past the answer";
    if (tag == "cmpg") {
      std::uint64_t guid = 0;
      for (std::size_t i = 0; i < size; ++i) guid = guid << 8 | std::uint8_t(body[at + 8 + i]);
      if (size != 8 || guid != kPairingGuidValue) {
        char text[32];
        std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(guid));
        return std::string("the GUID is ") + text + ", not " + kPairingGuid;
      }
      guidFound = true;
    }
    nameFound = nameFound || tag == "cmnm";
    typeFound = typeFound || tag == "cmty";
    at += 8 + size;
  }
  if (!guidFound) return "the answer carries no cmpg GUID";
  if (!nameFound || !typeFound) return "the answer lacks its cmnm or cmty record";
  return {};
}

int PairWith(const Options& options) {
  std::string host, port;
  if (!SplitHostPort(options.pairWith, host, port)) {
    std::fprintf(stderr, "dacp-player: --pair-with takes HOST:PORT, not %s\n",
                 options.pairWith.c_str());
    return 2;
  }
  const auto deadline = Clock::now() + kPairingTimeout;
  std::string error;
  Fd fd = ConnectTo(host, port, deadline, error);
  if (!fd.Valid()) {
    std::fprintf(stderr, "dacp-player: %s\n", error.c_str());
    return 1;
  }
  // A real player sends no header line at all, not even Host.
  const std::string request = "GET /pair?pairingcode=" + options.pairingCode +
                              "&servicename=" + kServiceName + " HTTP/1.1\r\n\r\n";
  if (!SendAll(fd.Get(), request, deadline)) {
    std::fprintf(stderr, "dacp-player: the helper did not take the pairing request\n");
    return 1;
  }
  std::string answer;
  const ReadEnd end =
      ReadUntilClose(fd.Get(), kMaxPairingAnswer, deadline, [&](std::string_view bytes) {
        answer += bytes;
        return true;
      });
  if (end == ReadEnd::kTimedOut) {
    std::fprintf(stderr,
                 "dacp-player: the helper did not end its answer within %lld s (%zu bytes came)\n",
                 static_cast<long long>(kPairingTimeout.count()), answer.size());
    return 1;
  }
  if (end == ReadEnd::kCapReached) {
    std::fprintf(stderr, "dacp-player: the answer exceeds %zu bytes\n", kMaxPairingAnswer);
    return 1;
  }
  if (end == ReadEnd::kFailed || end == ReadEnd::kStopped) {
    std::fprintf(stderr, "dacp-player: the connection failed after %zu bytes: %s\n", answer.size(),
                 std::strerror(errno));
    return 1;
  }
  if (const std::string wrong = CheckPairingAnswer(answer); !wrong.empty()) {
    std::fprintf(stderr, "dacp-player: %s\n", wrong.c_str());
    return 1;
  }
  std::printf("paired\n");
  return 0;
}

}  // namespace
}  // namespace vo::tools

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // Serving threads read the options until the process ends.
  static const auto options = vo::tools::ParseOptions(argc, argv);
  if (!options) return 2;
  if (!options->pairWith.empty()) return vo::tools::PairWith(*options);
  return vo::tools::RunServer(*options);
}
