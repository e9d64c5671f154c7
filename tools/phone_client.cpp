// phone-client: the phone's side of the helper's HTTP service, one request per run. It prints the
// answer bytes exactly as they came, so what the phone would see can be read or compared.
// Run with --help for the usage.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plain_socket.h"

namespace vo::tools {
namespace {

// Sends one request to the helper and prints its answer. Leading "--name value" options are parsed
// first, then the command and its operands are turned into one GET target. A single deadline set
// in Run covers ConnectTo, SendAll and ReadUntilClose together, so a slow connect leaves less time
// for the answer. Every answer byte is copied to standard output as it arrives, and the exit
// status depends on how the read ended and whether any byte came.
constexpr char kUsage[] =
    "Usage: phone-client [--host H] [--port P] [--timeout S] COMMAND\n"
    "Sends one request to the helper as the phone does and prints the answer bytes to standard\n"
    "output unchanged (some answers have a status line and header, some are a bare body).\n"
    "\n"
    "Commands:\n"
    "  pair PASSCODE ID   /pair?passcode=PASSCODE&hs_pairingId=ID\n"
    "  login ID           /login?hs_pairingId=ID\n"
    "  get TARGET         TARGET as given, e.g. /test or a DACP request\n"
    "  raw TARGET         TARGET with \"&decode=0\" appended: the player's bytes, unconverted\n"
    "\n"
    "Options:\n"
    "  --host H       the helper's host (default 127.0.0.1)\n"
    "  --port P       the helper's port (default 8910)\n"
    "  --timeout S    seconds for the whole exchange (default 15)\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 when any bytes came, 2 when the connection closed (or was reset) without a\n"
    "byte, 1 when the connection failed or timed out (with a line on standard error), 64 on a\n"
    "usage error.\n";

constexpr char kUserAgent[] = "phone-client/1.0";
// The largest answer taken; the helper caps forwarded replies well below this.
constexpr std::size_t kMaxAnswerBytes = std::size_t(512) << 20;
constexpr int kDefaultTimeoutSeconds = 15;
// One day, 86400, which stays within the six digits ParseSmallNumber accepts.
constexpr int kMaxTimeoutSeconds = 24 * 3600;
// Apart from the statuses that describe the exchange.
constexpr int kUsageError = 64;

// A decimal number from 1 to `high`.
bool ParseSmallNumber(const std::string& text, int high) {
  // At most six digits means at most 999999, so std::stoi below can neither overflow nor throw;
  // "0" passes this check but fails the range test.
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int value = std::stoi(text);
  return value >= 1 && value <= high;
}

int Usage(const char* problem) {
  std::fprintf(stderr, "phone-client: %s (see --help)\n", problem);
  return kUsageError;
}

// A write may take fewer bytes than asked, so this loops until all are out; a false result makes
// ReadUntilClose stop with kStopped.
bool WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(std::size_t(written));
  }
  return true;
}

int Run(int argc, char** argv) {
  std::string host = "127.0.0.1";
  std::string port = "8910";
  int timeoutSeconds = kDefaultTimeoutSeconds;
  int i = 1;
  // Options must come before the command, and each one except --help takes a value, hence the step
  // of two. For "--port 9000 get /test", the option is read at index 1, and the loop stops at
  // index 3 on "get".
  for (; i < argc && std::string_view(argv[i]).rfind("--", 0) == 0; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const bool known = name == "--host" || name == "--port" || name == "--timeout";
    if (!known) return Usage("unknown option");
    if (i + 1 >= argc) return Usage("an option lacks its value");
    const std::string value = argv[i + 1];
    if (name == "--host") {
      host = value;
    } else if (name == "--port") {
      if (!ParseSmallNumber(value, 65535)) return Usage("bad port");
      port = value;
    } else if (!ParseSmallNumber(value, kMaxTimeoutSeconds)) {
      return Usage("bad time-out");
    } else {
      timeoutSeconds = std::stoi(value);
    }
  }

  // The count excludes the command itself: with argc 5 and the command at index 3, there is one
  // operand.
  const std::string command = i < argc ? argv[i] : "";
  const int operands = argc - i - 1;
  std::string target;
  if (command == "pair" && operands == 2) {
    // Operands are pasted into the query unchanged, exactly as given.
    target = std::string("/pair?passcode=") + argv[i + 1] + "&hs_pairingId=" + argv[i + 2];
  } else if (command == "login" && operands == 1) {
    target = std::string("/login?hs_pairingId=") + argv[i + 1];
  } else if (command == "get" && operands == 1) {
    target = argv[i + 1];
  } else if (command == "raw" && operands == 1) {
    target = std::string(argv[i + 1]) + "&decode=0";
  } else {
    return Usage("expected pair PASSCODE ID, login ID, get TARGET or raw TARGET");
  }

  // Set once here so that the connect, the send and the read together cannot exceed the time-out.
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  std::string error;
  Fd fd = ConnectTo(host, port, deadline, error);
  if (!fd.Valid()) {
    std::fprintf(stderr, "phone-client: %s\n", error.c_str());
    return 1;
  }
  // The Host header carries the port as given on the command line or its default.
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + port +
                              "\r\nUser-Agent: " + kUserAgent +
                              // One request per connection; its answer ends with the close.
                              "\r\nConnection: close\r\n\r\n";
  if (!SendAll(fd.Get(), request, deadline)) {
    std::fprintf(stderr, "phone-client: the helper did not take the request\n");
    return 1;
  }
  std::size_t received = 0;
  // The count includes a chunk that WriteOut then failed to write, so the byte count in the
  // messages is what came, not what was printed.
  const ReadEnd end = ReadUntilClose(fd.Get(), kMaxAnswerBytes, deadline, [&](std::string_view b) {
    received += b.size();
    return WriteOut(b);
  });
  switch (end) {
    case ReadEnd::kClosed:
      break;
    case ReadEnd::kStopped:
      std::fprintf(stderr, "phone-client: cannot write the answer to standard output\n");
      return 1;
    case ReadEnd::kTimedOut:
      std::fprintf(stderr, "phone-client: no complete answer within %d s (%zu bytes came)\n",
                   timeoutSeconds, received);
      return 1;
    case ReadEnd::kCapReached:
      std::fprintf(stderr, "phone-client: the answer exceeds %zu bytes; the rest was not read\n",
                   kMaxAnswerBytes);
      return 1;
    case ReadEnd::kFailed:
      // A peer that closes without reading the request resets the connection: no answer.
      if (received == 0 && errno == ECONNRESET) break;
      std::fprintf(stderr, "phone-client: the connection failed after %zu bytes: %s\n", received,
                   std::strerror(errno));
      return 1;
  }
  // Reached only after a close or a reset with no bytes, so 2 means the helper answered nothing.
  if (received == 0) {
    std::fprintf(stderr, "phone-client: the helper closed the connection without an answer\n");
    return 2;
  }
  return 0;
}

}  // namespace
}  // namespace vo::tools

int main(int argc, char** argv) {
  // With SIGPIPE ignored, a closed standard output makes write fail with EPIPE instead of killing
  // the process; WriteOut then returns false and Run exits with 1.
  signal(SIGPIPE, SIG_IGN);
  return vo::tools::Run(argc, argv);
}
