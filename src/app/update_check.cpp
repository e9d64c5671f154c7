#include "app/update_check.h"

#include <algorithm>
#include <tuple>

#include "app/config_window.h"

namespace vo {

namespace {

// The statuses by which a site says that the file is elsewhere.
bool IsRedirection(long status) {
  constexpr long kRedirections[] = {301, 302, 303, 307, 308};
  for (long redirection : kRedirections) {
    if (status == redirection) return true;
  }
  return false;
}

constexpr std::string_view kOfferStart = "New version of Vuvarer Ovozed (";
constexpr std::string_view kOfferEnd =
    ") is available. Click OK to close Vuvarer Ovozed and download updated version in your "
    "browser.";
// Nine digits always fit the 32-bit number; a longer part is not a version the site would give.
constexpr std::size_t kMaxVersionDigits = 9;
constexpr std::string_view kBlanks = " \t\r\n";

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<std::uint32_t> ParseVersionPart(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxVersionDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

void Tell(Dialog& owner, std::string_view text) {
  owner.Ask({kMessageCaption, text, MessageButtons::kOk, MessageIcon::kWarning});
}

std::string TrimTrailingSlashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::optional<Version> ParseVersion(std::string_view text) {
  text = TrimBlanks(text);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = ParseVersionPart(text.substr(0, dot));
  const auto minor = ParseVersionPart(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return Version{*major, *minor};
}

UpdateVerdict CompareVersions(std::string_view remote, std::string_view own) {
  const auto remoteVersion = ParseVersion(remote);
  const auto ownVersion = ParseVersion(own);
  if (!remoteVersion || !ownVersion) return UpdateVerdict::kCouldNotCheck;
  const bool newer = std::tie(remoteVersion->major, remoteVersion->minor) >
                     std::tie(ownVersion->major, ownVersion->minor);
  return newer ? UpdateVerdict::kNewer : UpdateVerdict::kUpToDate;
}

std::string NewVersionText(std::string_view remote) {
  return std::string(kOfferStart).append(TrimBlanks(remote)).append(kOfferEnd);
}

bool UpdateSiteIsSet(const Settings& settings) {
  return !settings.updateUrl.empty();
}

std::optional<UpdateSite> FindUpdateSite(std::string_view updateUrl) {
  std::optional<HttpUrl> site = ParseHttpUrl(updateUrl);
  if (!site) return std::nullopt;
  // "https://site/" and "https://site" name the same site; the paths below it begin with "/".
  const std::string folder = TrimTrailingSlashes(updateUrl) + kDownloadFolderPath;
  site->path = TrimTrailingSlashes(site->path) + kDownloadFolderPath + kVersionFileName;
  return UpdateSite{std::move(*site), folder};
}

std::optional<std::string> DownloadVersionFile(HttpClient& client, const HttpUrl& url,
                                               DiagnosticLog& log,
                                               const std::function<bool()>& abandoned,
                                               std::chrono::milliseconds transferTimeout) {
  HttpUrl address = url;
  for (int redirects = 0;; ++redirects) {
    HttpGetRequest request;
    request.secure = address.secure;
    request.host = address.host;
    request.port = address.port;
    request.target = address.path;
    request.connectTimeout = kVersionConnectTimeout;
    request.transferTimeout = transferTimeout;
    request.abandoned = abandoned;
    std::string text;
    bool tooLarge = false;
    const HttpGetResult result = client.Get(request, [&](std::string_view chunk) {
      if (text.size() + chunk.size() > kMaxVersionFileBytes) {
        tooLarge = true;
        return false;
      }
      text.append(chunk);
      return true;
    });
    std::string failure;
    const std::optional<HttpUrl> next =
        IsRedirection(result.status) ? ParseHttpUrl(result.location) : std::nullopt;
    if (!result.transferred) {
      failure = result.error;
    } else if (tooLarge) {
      failure = "the version file " + address.path + " is larger than " +
                std::to_string(kMaxVersionFileBytes) + " bytes";
    } else if (next && redirects < kMaxVersionRedirects && (next->secure || !address.secure)) {
      log.Write("Update check: " + address.path + " moved to " + result.location);
      address = *next;
      continue;
    } else if (result.status != 200) {
      failure = "the site answered " + address.path + " with status " +
                std::to_string(result.status) +
                (result.location.empty() ? "" : " (to " + result.location + ")");
    } else {
      return text;
    }
    log.Write("Update check: " + failure);
    return std::nullopt;
  }
}

void ShowUpdateCheckResult(const std::optional<std::string>& versionText,
                           const std::string& downloadFolder, Dialog& owner, Shell& shell,
                           DiagnosticLog& log, const std::function<void()>& quit) {
  const UpdateVerdict verdict =
      versionText ? CompareVersions(*versionText, kHelperVersion) : UpdateVerdict::kCouldNotCheck;
  switch (verdict) {
    case UpdateVerdict::kCouldNotCheck:
      if (versionText) log.Write("Update check: the version file holds no version");
      Tell(owner, kCouldNotCheckText);
      return;
    case UpdateVerdict::kUpToDate:
      Tell(owner, kUpToDateText);
      return;
    case UpdateVerdict::kNewer:
      break;
  }
  const std::string offer = NewVersionText(*versionText);
  const Message question{kUpdateCaption, offer, MessageButtons::kOkCancel,
                         MessageIcon::kInformation};
  if (owner.Ask(question) != MessageAnswer::kOk) return;
  // Quitting without a browser to show the download would leave the user with neither.
  if (!shell.OpenUrl(downloadFolder)) {
    log.Write("Update check: cannot open " + downloadFolder);
    Tell(owner,
         "Could not open your browser. Download the new version from " + downloadFolder + ".");
    return;
  }
  if (quit) quit();
}

UpdateCheck::UpdateCheck(HelperState& state, Shell& shell, PostToUi postToUi,
                         std::function<void()> quit)
    : state_(state), shell_(shell), postToUi_(std::move(postToUi)), quit_(std::move(quit)) {}

UpdateCheck::~UpdateCheck() {
  stopping_ = true;
  if (worker_.joinable()) worker_.join();
}

void UpdateCheck::Start() {
  const Settings settings = state_.CurrentSettings();
  if (!UpdateSiteIsSet(settings) || running_) return;
  const std::optional<UpdateSite> site = FindUpdateSite(settings.updateUrl);
  if (!site) {
    state_.log.Write("Update check: UpdateUrl \"" + settings.updateUrl +
                     "\" is not an http or https address");
    if (Dialog* owner = state_.configWindow.load()) Tell(*owner, kCouldNotCheckText);
    return;
  }
  // The previous worker has cleared running_; it may still be posting its result.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  worker_ = std::thread([this, site = *site] { Fetch(site); });
}

void UpdateCheck::Fetch(const UpdateSite& site) {
  std::optional<std::string> text =
      DownloadVersionFile(*state_.platform.httpClient, site.versionFile, state_.log,
                          [this] { return stopping_.load(); });
  // Cleared before the result is posted: once the user has seen it, a new press starts a new
  // check (Start joins this worker first).
  running_ = false;
  if (!stopping_) {
    // The task holds no part of this object: it may run after the check has gone.
    postToUi_([state = &state_, shell = &shell_, quit = quit_,
               download = site.downloadFolder + state_.platform.updateDownloadFile,
               text = std::move(text)] {
      // The window has gone, and with it whoever asked.
      Dialog* owner = state->configWindow.load();
      if (owner) ShowUpdateCheckResult(text, download, *owner, *shell, state->log, quit);
    });
  }
}

}  // namespace vo
