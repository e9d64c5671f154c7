#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>

#include "platform/portable/http_origin.h"

namespace vo {

namespace {

// A request that names no connect wait of its own still must not hang a helper thread on a dead
// address.
constexpr std::chrono::milliseconds kFallbackConnectTimeout{10000};
// How often a waiting transfer asks whether it is still wanted: a stopping helper or a phone that
// went away is noticed within this.
constexpr long kAbandonCheckMs = 50;
// A connection that carries nothing for this long is probed, so that a player that vanished
// without closing (switched off, off the network) ends a transfer that has no time limit.
constexpr long kKeepAliveIdleSeconds = 30;
constexpr long kKeepAliveIntervalSeconds = 10;
// Sessions kept for later requests; more are closed when they come back. Concurrent requests
// each hold one, so this is about the number of phone requests in flight at a busy moment.
constexpr std::size_t kMaxIdleSessions = 4;
// libcurl's read buffer: large replies (listings of megabytes) reach the sink in fewer pieces.
constexpr long kReceiveBufferBytes = 256 * 1024;

struct Transfer {
  const std::function<bool(std::string_view)>* sink = nullptr;
  bool stoppedBySink = false;
  bool headerEnded = false;  // the blank line after the reply's header arrived
};

// libcurl reports a reply cut inside its header as a success; only the blank line that ends the
// header shows that the header came whole.
size_t NoteHeaderLine(char* data, size_t size, size_t count, void* userData) {
  auto* transfer = static_cast<Transfer*>(userData);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") transfer->headerEnded = true;
  return size * count;
}

size_t WriteToSink(char* data, size_t size, size_t count, void* userData) {
  auto* transfer = static_cast<Transfer*>(userData);
  const size_t length = size * count;
  if (!(*transfer->sink)(std::string_view(data, length))) {
    transfer->stoppedBySink = true;
    // Any count other than the one given makes libcurl end the transfer with a write error.
    return 0;
  }
  return length;
}

// libcurl's global set-up is not thread-safe; it runs once, before the first handle.
void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Null when a header could not be added.
bool BuildHeaders(const HttpGetRequest& request, HeaderList& headers) {
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (!extended) return false;
    headers.release();
    headers.reset(extended);
  }
  return true;
}

void SetOptions(CURL* handle, const HttpGetRequest& request, const std::string& url,
                curl_slist* headers, Transfer& transfer, char* errorText) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request.secure ? "https" : "http");
  // The player is on the local network; a proxy from the environment must not be asked.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  // Players' paths can hold sequences that a URL normaliser would rewrite.
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP09_ALLOWED, 0L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Time-outs by signal would reach other threads of the helper.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  const auto connect =
      request.connectTimeout.count() > 0 ? request.connectTimeout : kFallbackConnectTimeout;
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.transferTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, NoteHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
}

struct Outcome {
  CURLcode code = CURLE_OK;
  bool abandoned = false;
  std::string failure;  // set when the multi interface itself failed
};

// Drives one transfer to its end, asking between waits whether it is still wanted.
Outcome Perform(CURLM* multi, CURL* easy, const std::function<bool()>& abandoned) {
  Outcome outcome;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    outcome.failure = "cannot start the HTTP request";
    return outcome;
  }
  int running = 1;
  while (true) {
    CURLMcode status = curl_multi_perform(multi, &running);
    if (status == CURLM_OK && running == 0) break;
    if (status == CURLM_OK && abandoned && abandoned()) {
      outcome.abandoned = true;
      break;
    }
    if (status == CURLM_OK) status = curl_multi_poll(multi, nullptr, 0, kAbandonCheckMs, nullptr);
    if (status != CURLM_OK) {
      outcome.failure = curl_multi_strerror(status);
      break;
    }
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
      outcome.code = message->data.result;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return outcome;
}

}  // namespace

struct CurlHttpClient::Session {
  Session() : multi(curl_multi_init()), easy(curl_easy_init()) {
    // One connection per session: a request to another player closes the previous one.
    if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  ~Session() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  CURLM* multi;
  CURL* easy;
  std::string origin;  // "scheme://host:port" of the connection it may hold
};

CurlHttpClient::CurlHttpClient() {
  InitialiseCurlOnce();
}

CurlHttpClient::~CurlHttpClient() = default;

std::unique_ptr<CurlHttpClient::Session> CurlHttpClient::TakeSession(const std::string& origin) {
  {
    std::lock_guard lock(idleMutex_);
    if (!idle_.empty()) {
      auto same = std::find_if(idle_.rbegin(), idle_.rend(),
                               [&](const auto& session) { return session->origin == origin; });
      auto chosen = same != idle_.rend() ? std::prev(same.base()) : std::prev(idle_.end());
      std::unique_ptr<Session> session = std::move(*chosen);
      idle_.erase(chosen);
      return session;
    }
  }
  auto session = std::make_unique<Session>();
  if (!session->multi || !session->easy) return nullptr;
  return session;
}

void CurlHttpClient::ReturnSession(std::unique_ptr<Session> session) {
  std::lock_guard lock(idleMutex_);
  idle_.push_back(std::move(session));
  if (idle_.size() > kMaxIdleSessions) idle_.erase(idle_.begin());
}

HttpGetResult CurlHttpClient::Get(const HttpGetRequest& request,
                                  const std::function<bool(std::string_view chunk)>& sink) {
  HttpGetResult result;
  const std::string origin = OriginOf(request);
  if (std::optional<std::string> refused = RefusedTarget(request)) {
    result.error = *refused;
    return result;
  }
  HeaderList headers;
  if (!BuildHeaders(request, headers)) {
    result.error = "cannot build the request's headers";
    return result;
  }
  std::unique_ptr<Session> session = TakeSession(origin);
  if (!session) {
    result.error = "cannot create an HTTP request";
    return result;
  }
  session->origin = origin;

  const std::string url = origin + request.target;
  Transfer transfer{&sink};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_reset(session->easy);
  SetOptions(session->easy, request, url, headers.get(), transfer, errorText);
  const Outcome outcome = Perform(session->multi, session->easy, request.abandoned);

  long status = 0;
  curl_easy_getinfo(session->easy, CURLINFO_RESPONSE_CODE, &status);
  // The redirection's target, made absolute by curl; valid until the handle is used again.
  const char* location = nullptr;
  curl_easy_getinfo(session->easy, CURLINFO_REDIRECT_URL, &location);
  if (location) result.location = location;
  // The handle must not point at this call's buffers once it returns.
  curl_easy_setopt(session->easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(session->easy, CURLOPT_HTTPHEADER, nullptr);
  ReturnSession(std::move(session));

  result.status = status;
  std::string failure;
  if (outcome.abandoned) {
    result.abandoned = true;
    failure = "given up";
  } else if (!outcome.failure.empty()) {
    failure = outcome.failure;
  } else if (outcome.code == CURLE_WRITE_ERROR && transfer.stoppedBySink) {
    result.transferred = true;
    return result;
  } else if (outcome.code != CURLE_OK) {
    failure = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(outcome.code));
  } else if (!transfer.headerEnded) {
    failure = "the reply ended inside its header";
  } else {
    result.transferred = true;
    return result;
  }
  result.error = FailedRequest(request, failure);
  return result;
}

}  // namespace vo
