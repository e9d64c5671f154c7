// relay-server: a pairing relay of our own. The helper registers a passcode with this computer's
// addresses and asks whether a phone has come for it; the phone's side asks for the addresses of
// a passcode, which marks it checked. Run with --help for the options.
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "plain_http.h"
#include "plain_socket.h"

namespace vo::tools {
namespace {

constexpr char kUsage[] =
    "Usage: relay-server [--port N] [--bind ADDR]\n"
    "A pairing relay between the helper and the phone, serving HTTP on a TCP port, one\n"
    "connection at a time, and logging each request line to standard error.\n"
    "\n"
    "  --port N     port to listen on (default 0: a free one). The first line on standard\n"
    "               output is always \"listening on PORT\".\n"
    "  --bind ADDR  IPv4 address to listen on (default 127.0.0.1)\n"
    "  --help       this text\n"
    "\n"
    "Requests (GET; the answer is plain text):\n"
    "  /pair/create?local_ip=A&app=APP&passcode=P&v=V   the helper registers passcode P with\n"
    "               its addresses A (comma-separated): \"ok\"\n"
    "  /pair/check_status?app=APP&passcode=P&v=V         the helper asks: \"checked\" once a "
    "phone\n"
    "               has asked for P, else \"waiting\" (\"unknown\" for a passcode never "
    "registered)\n"
    "  /pair/find?passcode=P                             the phone asks: the addresses of P, and\n"
    "               P is checked from then on; 404 \"unknown passcode\" when P is not registered\n";

// A request head larger than this is no relay request.
constexpr std::size_t kMaxRequestBytes = 8 * 1024;
// One connection at a time: a client that is slow to send is given up soon.
constexpr auto kRequestTimeout = std::chrono::seconds(5);
constexpr auto kSendTimeout = std::chrono::seconds(5);
constexpr auto kLingerTime = std::chrono::seconds(1);
// Passcodes kept; registering one more forgets the oldest.
constexpr std::size_t kMaxPasscodes = 1000;
// Four digits in use; a few more leave room without letting a passcode be any text.
constexpr std::size_t kMaxPasscodeDigits = 8;

struct Options {
  int port = 0;
  std::string bind = "127.0.0.1";
};

struct Registration {
  std::string addresses;
  bool checked = false;
};

// Only the serving thread touches the passcodes.
struct Passcodes {
  std::map<std::string, Registration> byPasscode;
  std::deque<std::string> order;  // oldest first

  void Register(const std::string& passcode, const std::string& addresses) {
    if (byPasscode.count(passcode) == 0) {
      order.push_back(passcode);
      if (order.size() > kMaxPasscodes) {
        byPasscode.erase(order.front());
        order.pop_front();
      }
    }
    byPasscode[passcode] = {addresses, false};
  }
};

struct Answer {
  std::string statusLine;  // "200 OK"
  std::string body;
};

bool IsPasscode(const std::string& text) {
  return !text.empty() && text.size() <= kMaxPasscodeDigits &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

Answer AnswerFor(Passcodes& passcodes, const std::string& target) {
  const std::string path = target.substr(0, target.find('?'));
  const std::string passcode = QueryValue(target, "passcode");
  if (path != "/pair/create" && path != "/pair/check_status" && path != "/pair/find") {
    return {"404 Not Found", "no such request"};
  }
  if (!IsPasscode(passcode)) return {"400 Bad Request", "no passcode"};
  if (path == "/pair/create") {
    passcodes.Register(passcode, QueryValue(target, "local_ip"));
    return {"200 OK", "ok"};
  }
  const auto found = passcodes.byPasscode.find(passcode);
  if (path == "/pair/check_status") {
    if (found == passcodes.byPasscode.end()) return {"200 OK", "unknown"};
    return {"200 OK", found->second.checked ? "checked" : "waiting"};
  }
  if (found == passcodes.byPasscode.end()) return {"404 Not Found", "unknown passcode"};
  found->second.checked = true;
  return {"200 OK", found->second.addresses};
}

void Serve(Passcodes& passcodes, int fd) {
  std::string buffered;
  const std::string head =
      ReadRequestHead(fd, buffered, kMaxRequestBytes, Clock::now() + kRequestTimeout);
  if (head.empty()) {
    std::fprintf(stderr, "(no request)\n");
    return;
  }
  const std::string line = head.substr(0, head.find_first_of("\r\n"));
  std::fprintf(stderr, "%s\n", line.c_str());
  std::istringstream words(line);
  std::string method, target, version;
  words >> method >> target >> version;
  Answer answer;
  if (target.empty() || version.rfind("HTTP/", 0) != 0) {
    answer = {"400 Bad Request", ""};
  } else if (method != "GET") {
    answer = {"405 Method Not Allowed", ""};
  } else {
    answer = AnswerFor(passcodes, target);
  }
  const std::string reply =
      "HTTP/1.1 " + answer.statusLine +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(answer.body.size()) +
      "\r\nConnection: close\r\n\r\n" + answer.body;
  SendAll(fd, reply, Clock::now() + kSendTimeout);
  // Closing while the client still sends would reset the connection and could cost it the
  // answer; wait briefly for its close instead.
  shutdown(fd, SHUT_WR);
  ReadUntilClose(fd, kMaxRequestBytes, Clock::now() + kLingerTime,
                 [](std::string_view) { return true; });
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 < argc && name == "--port") {
      const std::string value = argv[++i];
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "relay-server: bad port: %s (see --help)\n", value.c_str());
        return std::nullopt;
      }
      options.port = int(port);
    } else if (i + 1 < argc && name == "--bind" && IsIpv4Address(argv[i + 1])) {
      options.bind = argv[++i];
    } else {
      std::fprintf(stderr, "relay-server: unknown option, missing or bad value: %s (see --help)\n",
                   name.c_str());
      return std::nullopt;
    }
  }
  return options;
}

int RunServer(const Options& options) {
  const Fd listener = ListenAndAnnounce("relay-server", options.bind, options.port);
  if (!listener.Valid()) return 1;

  Passcodes passcodes;
  for (;;) {
    Fd connection(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.Valid()) {
      if (errno == EMFILE || errno == ENFILE) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } else if (errno != EINTR && errno != ECONNABORTED) {
        std::fprintf(stderr, "relay-server: accept: %s\n", std::strerror(errno));
        return 1;
      }
      continue;
    }
    if (MakeNonBlocking(connection.Get())) Serve(passcodes, connection.Get());
  }
}

}  // namespace
}  // namespace vo::tools

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const auto options = vo::tools::ParseOptions(argc, argv);
  if (!options) return 2;
  return vo::tools::RunServer(*options);
}
