#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vo {

// A request that names no wait of its own still must not hang a helper thread on a dead peer.
constexpr std::chrono::milliseconds kFallbackConnectTimeout{10000};
constexpr std::chrono::milliseconds kFallbackTransferTimeout{60000};

namespace {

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

long TimeoutMs(std::chrono::milliseconds wanted, std::chrono::milliseconds fallback) {
  return static_cast<long>((wanted.count() > 0 ? wanted : fallback).count());
}

// libcurl's global set-up is not thread-safe; it runs once, before the first handle.
void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CurlHttpClient::CurlHttpClient() {
  InitialiseCurlOnce();
}

HttpGetResult CurlHttpClient::Get(const HttpGetRequest& request,
                                  const std::function<bool(std::string_view chunk)>& sink) {
  InitialiseCurlOnce();
  HttpGetResult result;
  // Glued behind "host:port", a target that is not a path would name another host
  // ("@elsewhere/...") or another port.
  if (!request.target.starts_with('/')) {
    result.error = "GET " + request.target + ": the target is not a path";
    return result;
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = "cannot create an HTTP request";
    return result;
  }
  CURL* handle = easy.get();

  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (!extended) {
      result.error = "cannot build the request's headers";
      return result;
    }
    headers.release();
    headers.reset(extended);
  }

  const std::string url =
      "http://" + request.host + ":" + std::to_string(request.port) + request.target;
  Transfer transfer{&sink};
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
  // The player is on the local network; a proxy from the environment must not be asked.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  // Players' paths can hold sequences that a URL normaliser would rewrite.
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP09_ALLOWED, 0L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Time-outs by signal would reach other threads of the helper.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   TimeoutMs(request.connectTimeout, kFallbackConnectTimeout));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                   TimeoutMs(request.transferTimeout, kFallbackTransferTimeout));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, NoteHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  result.status = status;
  if (code == CURLE_WRITE_ERROR && transfer.stoppedBySink) {
    result.transferred = true;
    return result;
  }
  std::string failure;
  if (code != CURLE_OK) {
    failure = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
  } else if (!transfer.headerEnded) {
    failure = "the reply ended inside its header";
  } else {
    result.transferred = true;
    return result;
  }
  result.error = "GET " + request.target + " from " + request.host + ":" +
                 std::to_string(request.port) + " failed: " + failure;
  return result;
}

}  // namespace vo
