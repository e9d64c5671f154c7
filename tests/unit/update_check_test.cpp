#include "app/update_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config_window.h"
#include "unit/fakes.h"
#include "unit/temp_folder.h"

namespace vo {
namespace test {
void PrintTo(const FakeDialog::AskedMessage& message, std::ostream* os) {
  *os << "\"" << message.caption << "\": \"" << message.text << "\"";
}
}  // namespace test

namespace {

using namespace std::chrono_literals;
using test::FakeDialog;
using test::FakeReply;
using test::FakeServices;
using test::FakeUiQueue;
using test::ReplyWith;

constexpr char kSite[] = "http://updates.example:8080/vo/";
constexpr char kVersionTarget[] = "/vo/Downloads/VuvarerOvozed/win-ver";
constexpr char kDownloadFolder[] = "http://updates.example:8080/vo/Downloads/VuvarerOvozed/";
// Far beyond the moment a stalled download needs to be given up; only a hang waits this long.
constexpr auto kStallLimit = 10s;

class FakeShell : public Shell {
 public:
  bool OpenUrl(const std::string& url) override {
    events->push_back("open " + url);
    return works;
  }
  std::vector<std::string>* events = nullptr;
  bool works = true;
};

using Asked = FakeDialog::AskedMessage;

const Asked kCouldNotCheck{"Vuvarer Ovozed", "Could not check for updates", MessageButtons::kOk,
                           MessageIcon::kWarning};
const Asked kUpToDate{"Vuvarer Ovozed", "Vuvarer Ovozed is up to date.", MessageButtons::kOk,
                      MessageIcon::kWarning};

Asked Offer(const std::string& version) {
  return {"Vuvarer Ovozed update",
          "New version of Vuvarer Ovozed (" + version +
              ") is available. Click OK to close Vuvarer Ovozed and download updated version in "
              "your browser.",
          MessageButtons::kOkCancel, MessageIcon::kInformation};
}

class UpdateCheckTest : public testing::Test {
 protected:
  UpdateCheckTest() {
    Settings settings = state_.CurrentSettings();
    settings.updateUrl = kSite;
    state_.ReplaceSettings(settings);
    state_.configWindow = &window_;
    state_.log.SetEnabled(true);
    shell_.events = &events_;
    window_.answer = MessageAnswer::kCancel;
  }

  void ServeVersionFile(FakeReply reply) { services_.httpClient.replies[kVersionTarget] = reply; }
  void SetUpdateUrl(const std::string& url) {
    Settings settings = state_.CurrentSettings();
    settings.updateUrl = url;
    state_.ReplaceSettings(settings);
  }
  // Presses the button and lets the user-interface thread show what the worker found.
  void CheckAndShow() {
    check_->Start();
    ASSERT_TRUE(ui_.RunNext());
  }
  std::string Log() { return test::FileContents(state_.log.Path()); }

  test::TempFolder temp_;
  FakeServices services_;
  HelperState state_{services_.MakePlatform(), temp_.File("log.txt")};
  FakeDialog window_;
  std::vector<std::string> events_;
  FakeShell shell_;
  FakeUiQueue ui_;
  std::unique_ptr<UpdateCheck> check_ = std::make_unique<UpdateCheck>(
      state_, shell_, [this](std::function<void()> task) { ui_.Post(std::move(task)); },
      [this] { events_.push_back("quit"); });
};

struct VersionFileCase {
  const char* name;
  FakeReply reply;
  Asked shown;
};

void PrintTo(const VersionFileCase& c, std::ostream* os) {
  *os << c.name;
}

class VersionFileTest : public UpdateCheckTest,
                        public testing::WithParamInterface<VersionFileCase> {};

TEST_P(VersionFileTest, ShowsOneMessageAndNothingElseUntilAccepted) {
  ServeVersionFile(GetParam().reply);
  CheckAndShow();
  EXPECT_EQ(window_.asked, std::vector<Asked>{GetParam().shown});
  EXPECT_TRUE(events_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    UpdateCheck, VersionFileTest,
    testing::Values(
        VersionFileCase{"Same", ReplyWith(200, "1.66"), kUpToDate},
        VersionFileCase{"NewerMinor", ReplyWith(200, "1.67"), Offer("1.67")},
        // A line end after the version is part of the file, not of the version.
        VersionFileCase{"NewerWithLineEnd", ReplyWith(200, "1.67\n"), Offer("1.67")},
        VersionFileCase{"NewerWithCrLf", ReplyWith(200, "1.67\r\n"), Offer("1.67")},
        VersionFileCase{"NewerMajor", ReplyWith(200, "2.0"), Offer("2.0")},
        // Minor parts are whole numbers, not decimal fractions.
        VersionFileCase{"ShorterMinorIsSmaller", ReplyWith(200, "1.7"), kUpToDate},
        VersionFileCase{"LongerMinorIsLarger", ReplyWith(200, "1.100"), Offer("1.100")},
        VersionFileCase{"OlderMajor", ReplyWith(200, "0.99"), kUpToDate},
        VersionFileCase{"InPieces", ReplyWith(200, "1.67", 1), Offer("1.67")},
        VersionFileCase{"NoDot", ReplyWith(200, "166"), kCouldNotCheck},
        VersionFileCase{"Empty", ReplyWith(200, ""), kCouldNotCheck},
        VersionFileCase{"NoMinor", ReplyWith(200, "1."), kCouldNotCheck},
        VersionFileCase{"NoMajor", ReplyWith(200, ".67"), kCouldNotCheck},
        // Text that merely starts with digits would otherwise pass for a version.
        VersionFileCase{"TrailingText", ReplyWith(200, "1.67beta"), kCouldNotCheck},
        VersionFileCase{"ErrorPage", ReplyWith(200, "<html>Version 2.0 moved</html>"),
                        kCouldNotCheck},
        VersionFileCase{"Sign", ReplyWith(200, "+2.0"), kCouldNotCheck},
        VersionFileCase{"ThreeParts", ReplyWith(200, "1.67.1"), kCouldNotCheck},
        VersionFileCase{"TooManyDigits", ReplyWith(200, "99999999999.0"), kCouldNotCheck},
        VersionFileCase{"NotFound", ReplyWith(404, "2.0"), kCouldNotCheck},
        VersionFileCase{"TooLarge", ReplyWith(200, "2.0" + std::string(5000, ' ')), kCouldNotCheck},
        VersionFileCase{"NothingListening", test::Unreachable(), kCouldNotCheck}),
    [](const auto& info) { return std::string(info.param.name); });

struct RedirectCase {
  const char* name;
  const char* site;
  // The replies by target; the version file's own target first.
  std::vector<std::pair<std::string, FakeReply>> replies;
  Asked shown;
  std::size_t requests;
};

void PrintTo(const RedirectCase& c, std::ostream* os) {
  *os << c.name;
}

class RedirectTest : public UpdateCheckTest, public testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, FollowsAFewRedirectionsButNoLoopAndNoDowngrade) {
  SetUpdateUrl(GetParam().site);
  for (const auto& [target, reply] : GetParam().replies) {
    services_.httpClient.replies[target] = reply;
  }
  CheckAndShow();
  EXPECT_EQ(window_.asked, std::vector<Asked>{GetParam().shown});
  EXPECT_EQ(services_.httpClient.requests.size(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    UpdateCheck, RedirectTest,
    testing::Values(
        RedirectCase{"MovedToHttps",
                     kSite,
                     {{kVersionTarget, test::RedirectTo(301, "https://updates.example/v/win-ver")},
                      {"/v/win-ver", ReplyWith(200, "1.67")}},
                     Offer("1.67"),
                     2},
        RedirectCase{"ThreeSteps",
                     kSite,
                     {{kVersionTarget, test::RedirectTo(302, "http://updates.example/1")},
                      {"/1", test::RedirectTo(307, "http://updates.example/2")},
                      {"/2", test::RedirectTo(308, "http://updates.example/3")},
                      {"/3", ReplyWith(200, "1.66")}},
                     kUpToDate,
                     4},
        RedirectCase{"Loop",
                     kSite,
                     {{kVersionTarget, test::RedirectTo(302, std::string("http://updates.example") +
                                                                 kVersionTarget)}},
                     kCouldNotCheck,
                     1 + kMaxVersionRedirects},
        RedirectCase{
            "NoLocation", kSite, {{kVersionTarget, ReplyWith(301, "")}}, kCouldNotCheck, 1},
        RedirectCase{"ToAnotherScheme",
                     kSite,
                     {{kVersionTarget, test::RedirectTo(301, "ftp://updates.example/win-ver")}},
                     kCouldNotCheck,
                     1},
        RedirectCase{"FromHttpsToHttp",
                     "https://updates.example/vo/",
                     {{kVersionTarget, test::RedirectTo(301, "http://updates.example/v/win-ver")},
                      {"/v/win-ver", ReplyWith(200, "1.67")}},
                     kCouldNotCheck,
                     1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, FetchesTheVersionFileBelowTheSiteWithBoundedWaits) {
  ServeVersionFile(ReplyWith(200, "1.66"));
  CheckAndShow();
  ASSERT_EQ(services_.httpClient.requests.size(), 1u);
  const HttpGetRequest& request = services_.httpClient.requests[0];
  EXPECT_FALSE(request.secure);
  EXPECT_EQ(request.host, "updates.example");
  EXPECT_EQ(request.port, 8080);
  EXPECT_EQ(request.target, kVersionTarget);
  EXPECT_GT(request.connectTimeout.count(), 0);
  EXPECT_GT(request.transferTimeout.count(), 0);
}

TEST_F(UpdateCheckTest, AcceptedOfferOpensTheDownloadFolderThenQuits) {
  ServeVersionFile(ReplyWith(200, "1.67\n"));
  window_.answer = MessageAnswer::kOk;
  CheckAndShow();
  EXPECT_EQ(events_, (std::vector<std::string>{std::string("open ") + kDownloadFolder, "quit"}));
}

TEST_F(UpdateCheckTest, AcceptedOfferOpensTheInstallerWhereThePlatformNamesOne) {
  ServeVersionFile(ReplyWith(200, "1.67"));
  Platform platform = services_.MakePlatform();
  platform.updateDownloadFile = kInstallerFileName;
  HelperState state(platform);
  state.ReplaceSettings(state_.CurrentSettings());
  state.configWindow = &window_;
  window_.answer = MessageAnswer::kOk;
  UpdateCheck check(
      state, shell_, [this](std::function<void()> task) { ui_.Post(std::move(task)); },
      [this] { events_.push_back("quit"); });
  check.Start();
  ASSERT_TRUE(ui_.RunNext());
  EXPECT_EQ(events_,
            (std::vector<std::string>{
                std::string("open ") + kDownloadFolder + "VuvarerOvozedSetup.exe", "quit"}));
}

TEST_F(UpdateCheckTest, BrowserThatCannotStartKeepsTheHelperAndNamesTheDownload) {
  ServeVersionFile(ReplyWith(200, "2.0"));
  window_.answer = MessageAnswer::kOk;
  shell_.works = false;
  CheckAndShow();
  EXPECT_EQ(events_, std::vector<std::string>{std::string("open ") + kDownloadFolder});
  ASSERT_EQ(window_.asked.size(), 2u);
  EXPECT_EQ(window_.asked[1].text, std::string("Could not open your browser. Download the new "
                                               "version from ") +
                                       kDownloadFolder + ".");
}

TEST_F(UpdateCheckTest, WithoutSiteNothingIsFetchedOrShown) {
  SetUpdateUrl("");
  check_->Start();
  EXPECT_FALSE(check_->Running());
  EXPECT_FALSE(ui_.RunNext(0ms));
  EXPECT_TRUE(services_.httpClient.requests.empty());
  EXPECT_TRUE(window_.asked.empty());
}

TEST_F(UpdateCheckTest, UnusableSiteIsSaidAtOnceAndLogged) {
  SetUpdateUrl("ftp://updates.example/");
  check_->Start();
  EXPECT_TRUE(services_.httpClient.requests.empty());
  EXPECT_EQ(window_.asked, std::vector<Asked>{kCouldNotCheck});
  EXPECT_NE(Log().find("UpdateUrl \"ftp://updates.example/\" is not an http or https address"),
            std::string::npos);
}

TEST_F(UpdateCheckTest, FailedDownloadIsLogged) {
  ServeVersionFile(ReplyWith(200, std::string(5000, '1')));
  CheckAndShow();
  EXPECT_NE(Log().find("Update check: the version file " + std::string(kVersionTarget) +
                       " is larger than 4096 bytes"),
            std::string::npos);
}

TEST_F(UpdateCheckTest, ResultAfterTheWindowHasGoneIsDropped) {
  ServeVersionFile(ReplyWith(200, "2.0"));
  check_->Start();
  state_.configWindow = nullptr;
  ASSERT_TRUE(ui_.RunNext());
  EXPECT_TRUE(window_.asked.empty());
}

TEST_F(UpdateCheckTest, CheckCanRunAgain) {
  ServeVersionFile(ReplyWith(200, "1.66"));
  CheckAndShow();
  CheckAndShow();
  EXPECT_EQ(window_.asked, (std::vector<Asked>{kUpToDate, kUpToDate}));
}

// A site that never answers: the download waits until it is given up.
class StalledHttpClient : public HttpClient {
 public:
  HttpGetResult Get(const HttpGetRequest& request,
                    const std::function<bool(std::string_view)>&) override {
    const auto deadline = std::chrono::steady_clock::now() + kStallLimit;
    while (!request.abandoned() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    givenUp = request.abandoned();
    return {false, 0, "given up", givenUp};
  }
  std::atomic<bool> givenUp{false};
};

TEST_F(UpdateCheckTest, ClosingGivesUpARunningDownloadAndShowsNothing) {
  StalledHttpClient stalled;
  Platform platform = services_.MakePlatform();
  platform.httpClient = &stalled;
  HelperState state(platform);
  state.ReplaceSettings(state_.CurrentSettings());
  state.configWindow = &window_;
  auto check = std::make_unique<UpdateCheck>(
      state, shell_, [this](std::function<void()> task) { ui_.Post(std::move(task)); },
      [this] { events_.push_back("quit"); });
  check->Start();
  check->Start();  // pressed again while the first check runs
  EXPECT_TRUE(check->Running());
  check.reset();
  EXPECT_TRUE(stalled.givenUp);
  EXPECT_FALSE(ui_.RunNext(0ms));
  EXPECT_TRUE(window_.asked.empty());
}

TEST(UpdateSiteTest, CheckButtonIsEnabledExactlyWhileASiteIsSet) {
  for (const std::string url : {"", kSite}) {
    test::TempFolder temp;
    FakeServices services;
    services.settingsStore.numbers["FirstRunPassed"] = 1;
    services.settingsStore.texts["UpdateUrl"] = url;
    HelperState state(services.MakePlatform(), temp.File("log.txt"));
    FakeDialog window;
    test::FakePlayerList players;
    test::FakeTrayIcon tray;
    ConfigWindow config{state, window, players, tray, nullptr, {}};
    InitConfigWindow(config);
    EXPECT_EQ(window.enabled[kCheckUpdatesButton], !url.empty()) << url;
  }
}

struct SiteCase {
  const char* updateUrl;
  bool secure;
  const char* host;
  std::uint16_t port;
  const char* versionTarget;
  const char* downloadFolder;
};

TEST(UpdateSiteTest, VersionFileAndDownloadFolderLieBelowTheSite) {
  const SiteCase cases[] = {
      {"http://updates.example", false, "updates.example", 80, "/Downloads/VuvarerOvozed/win-ver",
       "http://updates.example/Downloads/VuvarerOvozed/"},
      {"HTTPS://Updates.Example/", true, "Updates.Example", 443, "/Downloads/VuvarerOvozed/win-ver",
       "HTTPS://Updates.Example/Downloads/VuvarerOvozed/"},
      {"http://127.0.0.1:8081/a/b//", false, "127.0.0.1", 8081,
       "/a/b/Downloads/VuvarerOvozed/win-ver",
       "http://127.0.0.1:8081/a/b/Downloads/VuvarerOvozed/"},
      {"http://[::1]:8081", false, "::1", 8081, "/Downloads/VuvarerOvozed/win-ver",
       "http://[::1]:8081/Downloads/VuvarerOvozed/"},
  };
  for (const SiteCase& c : cases) {
    const std::optional<UpdateSite> site = FindUpdateSite(c.updateUrl);
    ASSERT_TRUE(site) << c.updateUrl;
    EXPECT_EQ(site->versionFile.secure, c.secure) << c.updateUrl;
    EXPECT_EQ(site->versionFile.host, c.host) << c.updateUrl;
    EXPECT_EQ(site->versionFile.port, c.port) << c.updateUrl;
    EXPECT_EQ(site->versionFile.path, c.versionTarget) << c.updateUrl;
    EXPECT_EQ(site->downloadFolder, c.downloadFolder) << c.updateUrl;
  }
}

TEST(UpdateSiteTest, AddressesThatNameNoUsableSiteAreRefused) {
  const char* const refused[] = {
      "updates.example",                  // no scheme
      "ftp://updates.example/",           // another scheme
      "file:///etc/passwd",               // another scheme
      "http://",                          // no host
      "http:///path",                     // no host
      "http://user@updates.example/",     // user information
      "http://updates.example:/",         // empty port
      "http://updates.example:0/",        // port out of range
      "http://updates.example:65536/",    // port out of range
      "http://updates.example:80x/",      // port not a number
      "http://updates.example/?v=1",      // query
      "http://updates.example/#top",      // fragment
      "http://updates.example/a b",       // blank
      "http://updates.example/\r\nX: y",  // control characters
      "http://[::1/",                     // unclosed address
      "http://[::1]x/",                   // junk after the address
      "http://[]/",                       // empty address
      "http://upd\xc3\xa4tes.example/",   // non-ASCII host
      " http://updates.example/",         // leading blank
  };
  for (const char* url : refused) EXPECT_FALSE(FindUpdateSite(url)) << url;
}

}  // namespace
}  // namespace vo
