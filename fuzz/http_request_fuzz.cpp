// Feeds arbitrary bytes through the server as one connection. The first byte chooses the
// handler's answer and how the connection ends; the rest is what the client sent. The connection
// must be closed exactly once and only the answer's bytes may be written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/http_server.h"

namespace {

// Serves the fuzzer's bytes line by line, keeps what is sent and counts closes; any read or write
// after a close traps.
class BytesSocket : public vo::Socket {
 public:
  BytesSocket(std::string_view input, vo::LineStatus endStatus)
      : input_(input), endStatus_(endStatus) {}

  vo::ReceivedLine ReceiveLine(std::chrono::steady_clock::time_point,
                               std::size_t maxLength) override {
    if (closes > 0) __builtin_trap();
    // Once the input is used up, every further read ends with the status the control byte chose.
    if (input_.empty()) return {"", endStatus_};
    std::size_t lineFeed = input_.find('\n');
    std::size_t take = lineFeed == std::string_view::npos ? input_.size() : lineFeed + 1;
    vo::LineStatus status =
        lineFeed == std::string_view::npos ? endStatus_ : vo::LineStatus::kComplete;
    // A line longer than the limit is cut to maxLength and reported too long, e.g. a 300-byte line
    // with a limit of 256 gives 256 bytes, and the other 44 stay for the next read.
    if (take > maxLength) {
      take = maxLength;
      status = vo::LineStatus::kTooLong;
    }
    // A failed read returns no text and drops all remaining input, so the next read also fails.
    if (status == vo::LineStatus::kFailed) take = 0;
    std::string text(input_.substr(0, take));
    input_.remove_prefix(status == vo::LineStatus::kFailed ? input_.size() : take);
    return {std::move(text), status};
  }
  bool Send(std::string_view bytes, std::chrono::steady_clock::time_point) override {
    if (closes > 0) __builtin_trap();
    written.append(bytes);
    return true;
  }
  std::optional<std::string> LocalAddress() const override { return "10.0.0.1"; }
  void DrainAndClose(std::chrono::steady_clock::time_point, std::size_t) override { ++closes; }
  bool PeerGone() override { return false; }
  void Abort() override { ++closes; }
  void Interrupt() override {}

  std::string written;
  int closes = 0;

 private:
  std::string_view input_;
  vo::LineStatus endStatus_;
};

constexpr vo::LineStatus kEnds[] = {vo::LineStatus::kClosed, vo::LineStatus::kFailed,
                                    vo::LineStatus::kTimedOut};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t control = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  BytesSocket socket(input, kEnds[(control >> 2) % 3]);
  // Bit 0 decides whether the handler answers, bit 1 whether the text header goes before the body.
  bool answer = control & 1;
  bool textHeader = control & 2;
  std::string body;
  int calls = 0;
  vo::ServeConnection(socket, [&](vo::HttpRequest& request) {
    ++calls;
    if (request.connection != &socket) __builtin_trap();
    if (!request.method.empty() && request.method != "GET" && request.method != "POST") {
      __builtin_trap();
    }
    // Credentials may be filled in only when the request carried them.
    if (!request.authGiven && !(request.userName.empty() && request.password.empty())) {
      __builtin_trap();
    }
    // The body echoes the target and user agent, so the bytes that must be written are known
    // exactly.
    body = request.target + request.userAgent;
    request.body = body;
    request.sendTextHeader = textHeader;
    return answer;
  });
  // Whatever the input, the connection is closed once, by drain or abort, the handler runs at most
  // once, and bytes are written only for an answered request.
  if (socket.closes != 1 || calls > 1) __builtin_trap();
  std::string expected;
  if (calls == 1 && answer) expected = (textHeader ? std::string(vo::kTextHeader) : "") + body;
  if (socket.written != expected) __builtin_trap();
  return 0;
}
