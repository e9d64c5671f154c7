#pragma once
// The user's check for a newer version: the version file on the update site, its comparison with
// the helper's own version, and the messages that follow. The download runs on a worker of its
// own, so that the window keeps answering; the decision and the messages run on the
// user-interface thread, where the front end hands them back.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/helper_state.h"
#include "app/http_url.h"
#include "platform/http_client.h"
#include "platform/shell.h"

namespace vo {

inline constexpr char kUpdateCaption[] = "Vuvarer Ovozed update";
inline constexpr char kCouldNotCheckText[] = "Could not check for updates";
inline constexpr char kUpToDateText[] = "Vuvarer Ovozed is up to date.";
// The tooltip of the "Check for Updates" button, disabled while the settings name no site.
inline constexpr char kNoUpdateSiteTooltip[] = "No update site is set (setting UpdateUrl).";

// Below UpdateUrl: the folder of the downloads, which the browser opens, and the version file in
// it.
inline constexpr char kDownloadFolderPath[] = "/Downloads/VuvarerOvozed/";
inline constexpr char kVersionFileName[] = "win-ver";
// The Windows installer in that folder.
inline constexpr char kInstallerFileName[] = "VuvarerOvozedSetup.exe";

// A version file holds "1.66" and perhaps a line end; anything larger is an error page or the
// wrong address, and must not fill memory.
inline constexpr std::size_t kMaxVersionFileBytes = 4096;
// The site is on the internet: a slow network gets its time, a dead address does not hold the
// check for long.
inline constexpr std::chrono::milliseconds kVersionConnectTimeout{10000};
inline constexpr std::chrono::milliseconds kVersionTransferTimeout{20000};

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

// "MAJOR.MINOR", each part one to nine decimal digits, blanks and line ends around it allowed.
// Empty for anything else (no dot, an empty part, a sign, other characters, an error page).
std::optional<Version> ParseVersion(std::string_view text);

enum class UpdateVerdict { kCouldNotCheck, kNewer, kUpToDate };

// The downloaded text against the own version. Minor parts compare as whole numbers: 1.7 is
// older than 1.66, 1.100 newer.
UpdateVerdict CompareVersions(std::string_view remote, std::string_view own);

// The offer's text for the version as the file gives it, without blanks around it.
std::string NewVersionText(std::string_view remote);

// Whether the settings name an update site; without one nothing is fetched, and the front end
// disables the button with kNoUpdateSiteTooltip.
bool UpdateSiteIsSet(const Settings& settings);

struct UpdateSite {
  HttpUrl versionFile;
  std::string downloadFolder;  // the address the browser opens to download the new version
};

// Empty when UpdateUrl is not an http or https address of a site.
std::optional<UpdateSite> FindUpdateSite(std::string_view updateUrl);

// A site that moved (to https, say) redirects; a few steps are followed, a loop is not.
inline constexpr int kMaxVersionRedirects = 3;

// Downloads the version file, blocking; any thread. Follows up to kMaxVersionRedirects
// redirections to http or https addresses, never from https to plain http. Empty, with a log line,
// when it cannot be had whole: no connection, a time-out, a status other than 200, more than
// kMaxVersionFileBytes, or `abandoned` said so.
std::optional<std::string> DownloadVersionFile(
    HttpClient& client, const HttpUrl& url, DiagnosticLog& log,
    const std::function<bool()>& abandoned,
    std::chrono::milliseconds transferTimeout = kVersionTransferTimeout);

// What the check tells the user about the downloaded text (empty: the download failed), on the
// user-interface thread. An accepted offer opens the download folder in the browser and then
// calls `quit`, so that the installer can replace the helper.
void ShowUpdateCheckResult(const std::optional<std::string>& versionText,
                           const std::string& downloadFolder, Dialog& owner, Shell& shell,
                           DiagnosticLog& log, const std::function<void()>& quit);

// The "Check for Updates" button's work: one check at a time, the download on a worker, the
// result shown in the configuration window as long as that exists.
class UpdateCheck {
 public:
  // Queues a task for the user-interface thread; called from the worker. The front end runs the
  // task there, or drops it once its loop has ended.
  using PostToUi = std::function<void(std::function<void()> task)>;

  UpdateCheck(HelperState& state, Shell& shell, PostToUi postToUi, std::function<void()> quit);
  // Gives up a running download and waits for the worker.
  ~UpdateCheck();
  UpdateCheck(const UpdateCheck&) = delete;
  UpdateCheck& operator=(const UpdateCheck&) = delete;

  // On the user-interface thread. Does nothing while no site is set or a check is running; an
  // unusable UpdateUrl is said at once, without a download.
  void Start();
  bool Running() const { return running_; }

 private:
  void Fetch(const UpdateSite& site);

  HelperState& state_;
  Shell& shell_;
  const PostToUi postToUi_;
  const std::function<void()> quit_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::thread worker_;  // started and joined on the user-interface thread only
};

}  // namespace vo
