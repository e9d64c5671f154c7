#include "platform/win32/wininet_http_client.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/portable/http_origin.h"
#include "platform/win32/wide_text.h"

namespace vo {

namespace {

// The helper names itself as the phone remote that it stands in for.
constexpr wchar_t kAgent[] = L"Remote/1.2.1";
// A request that names no connect wait of its own still must not hang a helper thread on a dead
// address.
constexpr std::chrono::milliseconds kFallbackConnectTimeout{10000};
// How often a waiting transfer asks whether it is still wanted: a stopping helper or a phone that
// went away is noticed within this.
constexpr DWORD kAbandonCheckMs = 50;
// One read's buffer: large replies (listings of megabytes) reach the sink in pieces of this.
constexpr DWORD kReadChunk = 64 * 1024;
// Far longer than any header that a player or a web site sends.
constexpr DWORD kMaxHeaderChars = 8192;
// No cache, no cookies, no prompt, no automatic redirection or authentication: every request goes
// to the server as it is, and its answer comes back as it is.
constexpr DWORD kRequestFlags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES |
                                INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH |
                                INTERNET_FLAG_KEEP_CONNECTION;

// What one request shares with the status callback, which WinINet calls on threads of its own.
// It lives on the heap from the request's opening until WinINet says that the request handle is
// closing, the last call that WinINet makes for it: an operation that was given up may still end
// after the requesting thread has gone and writes its result here.
struct Exchange {
  Exchange() : completed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Exchange() {
    if (completed) CloseHandle(completed);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  HANDLE completed;  // set when an operation that went on in the background has ended
  // Written by the callback before it sets `completed`, read after the wait for it.
  DWORD succeeded = FALSE;
  DWORD error = 0;
  // A read that goes on in the background fills these.
  DWORD available = 0;
  DWORD bytesRead = 0;
  char buffer[kReadChunk];
  // The connection to the server stands (a new one, or one that was kept open).
  std::atomic<bool> connected{false};
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD) {
  auto* exchange = reinterpret_cast<Exchange*>(context);
  if (!exchange) return;  // the session and the connection carry no exchange
  switch (status) {
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
    case INTERNET_STATUS_SENDING_REQUEST:
      exchange->connected = true;
      break;
    case INTERNET_STATUS_REQUEST_COMPLETE: {
      const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
      exchange->succeeded = result->dwResult != 0;
      exchange->error = result->dwError;
      SetEvent(exchange->completed);
      break;
    }
    case INTERNET_STATUS_HANDLE_CLOSING:
      delete exchange;
      break;
    default:
      break;
  }
}

// Closes a WinINet handle when it goes out of scope.
struct HandleCloser {
  void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, HandleCloser>;

enum class Step { kDone, kFailed, kAbandoned, kTimedOut };

// Follows one WinINet call to its end: at once when it completed, else by waiting for the
// callback while asking whether the transfer is still wanted.
class Waiter {
 public:
  Waiter(Exchange& exchange, const HttpGetRequest& request,
         std::chrono::milliseconds connectTimeout)
      : exchange_(exchange),
        abandoned_(request.abandoned),
        connectDeadline_(std::chrono::steady_clock::now() + connectTimeout) {
    if (request.transferTimeout.count() > 0) {
      deadline_ = std::chrono::steady_clock::now() + request.transferTimeout;
    }
  }

  // Makes the call and follows it to its end.
  template <typename Call>
  Step Await(Call call) {
    // A completion is awaited only for the call that went into the background.
    ResetEvent(exchange_.completed);
    if (call()) return Step::kDone;
    if (GetLastError() != ERROR_IO_PENDING) {
      error_ = GetLastError();
      return Step::kFailed;
    }
    while (true) {
      if (WaitForSingleObject(exchange_.completed, kAbandonCheckMs) == WAIT_OBJECT_0) {
        if (exchange_.succeeded) return Step::kDone;
        error_ = exchange_.error;
        return Step::kFailed;
      }
      if (abandoned_ && abandoned_()) return Step::kAbandoned;
      const auto now = std::chrono::steady_clock::now();
      if (deadline_ && now >= *deadline_) return Step::kTimedOut;
      // WinINet under Wine lets a connection attempt run past its connect time-out.
      if (!exchange_.connected && now >= connectDeadline_) return Step::kTimedOut;
    }
  }

  DWORD error() const { return error_; }

 private:
  Exchange& exchange_;
  const std::function<bool()>& abandoned_;
  const std::chrono::steady_clock::time_point connectDeadline_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  DWORD error_ = 0;
};

struct ErrorText {
  DWORD code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {ERROR_INTERNET_TIMEOUT, "the server did not answer in time"},
    {ERROR_INTERNET_CANNOT_CONNECT, "the server refused the connection or cannot be reached"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "the server's name cannot be resolved"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "the connection was aborted"},
    {ERROR_INTERNET_CONNECTION_RESET, "the connection was reset"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "the server's reply is not HTTP"},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "the secure connection failed"},
    {ERROR_INTERNET_INVALID_CA, "the server's certificate is not trusted"},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, "the server's certificate names another server"},
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID, "the server's certificate has expired"},
    {ERROR_INTERNET_OPERATION_CANCELLED, "the request was cancelled"},
};

std::string DescribeError(DWORD code) {
  for (const ErrorText& known : kErrorTexts) {
    if (known.code == code) return known.text;
  }
  return "WinINet error " + std::to_string(code);
}

// Empty when the header is missing.
std::wstring QueryHeader(HINTERNET request, DWORD which) {
  std::wstring value(kMaxHeaderChars, L'\0');
  DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!HttpQueryInfoW(request, which, value.data(), &bytes, nullptr)) return {};
  value.resize(bytes / sizeof(wchar_t));
  return value;
}

// 0 when the reply has no status line: WinINet takes bytes without one for an old-style reply.
long QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD bytes = sizeof status;
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &bytes,
                      nullptr)) {
    return 0;
  }
  return static_cast<long>(status);
}

// The body's announced length; none when the reply does not say it or comes in chunks.
std::optional<unsigned long long> AnnouncedLength(HINTERNET request) {
  if (!QueryHeader(request, HTTP_QUERY_TRANSFER_ENCODING).empty()) return std::nullopt;
  const std::wstring length = QueryHeader(request, HTTP_QUERY_CONTENT_LENGTH);
  if (length.empty() ||
      !std::all_of(length.begin(), length.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
    return std::nullopt;
  try {
    return std::stoull(length);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

// The redirection's target made absolute against the address that was asked for.
std::string AbsoluteLocation(HINTERNET request, const std::wstring& base) {
  const std::wstring location = QueryHeader(request, HTTP_QUERY_LOCATION);
  if (location.empty()) return {};
  std::wstring combined(INTERNET_MAX_URL_LENGTH, L'\0');
  DWORD length = static_cast<DWORD>(combined.size());
  if (!InternetCombineUrlW(base.c_str(), location.c_str(), combined.data(), &length,
                           ICU_NO_ENCODE)) {
    return {};
  }
  combined.resize(length);
  return Utf8FromWide(combined);
}

void SetTimeout(HINTERNET request, DWORD option, std::chrono::milliseconds limit) {
  // Zero means no limit of WinINet's own: the transfer's own deadline and `abandoned` end it.
  DWORD value = limit.count() > 0 ? static_cast<DWORD>(limit.count()) : INFINITE;
  InternetSetOptionW(request, option, &value, sizeof value);
}

bool AddHeaders(HINTERNET request, const HttpGetRequest& get) {
  for (const auto& [name, value] : get.headers) {
    const std::optional<std::wstring> line = WideFromUtf8(name + ": " + value + "\r\n");
    // A header given here replaces WinINet's own of that name (its User-Agent), rather than
    // going out twice.
    if (!line || !HttpAddRequestHeadersW(request, line->c_str(), static_cast<DWORD>(line->size()),
                                         HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
      return false;
    }
  }
  return true;
}

// Why a transfer ended without a usable reply, or nothing when it ended well.
struct Ending {
  std::string failure;
  bool abandoned = false;
};

Ending Failure(Step step, const Waiter& waiter, const std::string& during) {
  switch (step) {
    case Step::kDone:
      return {};
    case Step::kAbandoned:
      return {"given up", true};
    case Step::kTimedOut:
      return {during + ": no answer in time", false};
    case Step::kFailed:
      break;
  }
  return {during + ": " + DescribeError(waiter.error()), false};
}

// Reads the body in the pieces that have come, handing each to the sink.
Ending ReadBody(HINTERNET request, Exchange& exchange, Waiter& waiter,
                const std::function<bool(std::string_view)>& sink, unsigned long long& received,
                bool& stoppedBySink) {
  while (true) {
    exchange.available = 0;
    const Step query = waiter.Await(
        [&] { return InternetQueryDataAvailable(request, &exchange.available, 0, 0); });
    if (query != Step::kDone) return Failure(query, waiter, "while reading the reply");
    if (exchange.available == 0) return {};  // the end of the body
    exchange.bytesRead = 0;
    const DWORD wanted = std::min(exchange.available, kReadChunk);
    const Step read = waiter.Await(
        [&] { return InternetReadFile(request, exchange.buffer, wanted, &exchange.bytesRead); });
    if (read != Step::kDone) return Failure(read, waiter, "while reading the reply");
    if (exchange.bytesRead == 0) return {};
    received += exchange.bytesRead;
    if (!sink(std::string_view(exchange.buffer, exchange.bytesRead))) {
      stoppedBySink = true;
      return {};
    }
  }
}

}  // namespace

WinInetHttpClient::WinInetHttpClient()
    : session_(
          InternetOpenW(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC)) {
  if (session_ &&
      InternetSetStatusCallbackW(session_, OnStatus) == INTERNET_INVALID_STATUS_CALLBACK) {
    InternetCloseHandle(session_);
    session_ = nullptr;
  }
}

WinInetHttpClient::~WinInetHttpClient() {
  if (session_) InternetCloseHandle(session_);
}

HttpGetResult WinInetHttpClient::Get(const HttpGetRequest& request,
                                     const std::function<bool(std::string_view chunk)>& sink) {
  HttpGetResult result;
  const std::string origin = OriginOf(request);
  auto fail = [&](const std::string& failure) {
    result.error = FailedRequest(request, failure);
    return result;
  };
  if (std::optional<std::string> refused = RefusedTarget(request)) {
    result.error = *refused;
    return result;
  }
  if (!session_) return fail("WinINet cannot start");
  const std::optional<std::wstring> host = WideFromUtf8(request.host);
  const std::optional<std::wstring> target = WideFromUtf8(request.target);
  const std::optional<std::wstring> base = WideFromUtf8(origin + request.target);
  if (!host || !target || !base) return fail("the address is not valid text");

  const InternetHandle connection(InternetConnectW(session_, host->c_str(), request.port, nullptr,
                                                   nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return fail(DescribeError(GetLastError()));
  auto* exchange = new Exchange;
  if (!exchange->completed) {
    delete exchange;
    return fail("cannot create an HTTP request");
  }
  const DWORD flags = kRequestFlags | (request.secure ? INTERNET_FLAG_SECURE : 0);
  HINTERNET opened = HttpOpenRequestW(connection.get(), L"GET", target->c_str(), nullptr, nullptr,
                                      nullptr, flags, reinterpret_cast<DWORD_PTR>(exchange));
  if (!opened) {
    const DWORD error = GetLastError();
    delete exchange;
    return fail(DescribeError(error));
  }
  // From here on WinINet owns the exchange: it goes when the request handle closes.
  const InternetHandle handle(opened);
  const auto connect =
      request.connectTimeout.count() > 0 ? request.connectTimeout : kFallbackConnectTimeout;
  SetTimeout(opened, INTERNET_OPTION_CONNECT_TIMEOUT, connect);
  SetTimeout(opened, INTERNET_OPTION_SEND_TIMEOUT, request.transferTimeout);
  SetTimeout(opened, INTERNET_OPTION_RECEIVE_TIMEOUT, request.transferTimeout);
  if (!AddHeaders(opened, request)) return fail("cannot build the request's headers");

  Waiter waiter(*exchange, request, connect);
  const Step sent = waiter.Await([&] { return HttpSendRequestW(opened, nullptr, 0, nullptr, 0); });
  if (sent != Step::kDone) {
    const Ending ending =
        Failure(sent, waiter, exchange->connected ? "no reply" : "cannot connect");
    result.abandoned = ending.abandoned;
    return fail(ending.failure);
  }
  result.status = QueryStatus(opened);
  if (result.status >= 300 && result.status < 400) {
    result.location = AbsoluteLocation(opened, *base);
  }
  if (result.status < 100) return fail("the reply has no status line");

  unsigned long long received = 0;
  bool stoppedBySink = false;
  const Ending ending = ReadBody(opened, *exchange, waiter, sink, received, stoppedBySink);
  if (!ending.failure.empty()) {
    result.abandoned = ending.abandoned;
    return fail(ending.failure);
  }
  if (!stoppedBySink) {
    const std::optional<unsigned long long> announced = AnnouncedLength(opened);
    if (announced && received != *announced) {
      return fail("the reply ended after " + std::to_string(received) + " of its " +
                  std::to_string(*announced) + " bytes");
    }
  }
  result.transferred = true;
  return result;
}

}  // namespace vo
