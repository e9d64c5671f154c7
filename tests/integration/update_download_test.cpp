// The update check's download over libcurl against a stub update site on loopback, and the
// browser opened through xdg-open's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/update_check.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/xdg_shell.h"
#include "support/loopback_server.h"
#include "unit/fakes.h"
#include "unit/temp_folder.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::WaitForFile;
using testing::Answer;
using testing::LoopbackListener;
using testing::LoopbackServer;
using testing::PortOf;
using testing::Response;
using testing::SendAll;

// Short, so that a stalling site ends the test soon; the stub answers at once when it answers.
constexpr auto kTestTransferTimeout = 1s;

// Checks the update download end to end against a stub site on loopback, and the opener run in
// xdg-open's place. UpdateDownloadTest turns a port into a site address, resolves it with
// FindUpdateSite and downloads the version file with a real CurlHttpClient. It logs to a temporary
// file that the failing cases read back. The failing-site cases are LoopbackServer scripts that
// answer wrongly, stall until the server's stop flag is set, or stream without end. WriteOpener
// makes a shell script that records its argument count and arguments, and the shell and
// update-session tests read that record once it appears.
void WaitForStop(const std::atomic<bool>& stop) {
  while (!stop) std::this_thread::sleep_for(10ms);
}

// The site address ends in a slash. The expected version-file request and the opened download
// folder both sit below it.
std::string SiteOf(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

class UpdateDownloadTest : public ::testing::Test {
 protected:
  // Logging is switched on so failing downloads leave the "Update check: " lines that the failure
  // cases look for.
  UpdateDownloadTest() { log_.SetEnabled(true); }

  std::optional<std::string> Download(std::uint16_t port) {
    const std::optional<UpdateSite> site = FindUpdateSite(SiteOf(port));
    // Throwing, rather than returning nullopt, keeps an unparsable site from passing as a failed
    // download in the nullopt tests.
    if (!site) throw std::runtime_error("no site");
    return DownloadVersionFile(client_, site->versionFile, log_, {}, kTestTransferTimeout);
  }
  std::string Log() { return test::FileContents(log_.Path()); }

  test::TempFolder temp_;
  // Declared after temp_ because members are built in declaration order, and the log's path comes
  // from temp_.
  DiagnosticLog log_{temp_.File("log.txt")};
  CurlHttpClient client_;
};

TEST_F(UpdateDownloadTest, FetchesTheVersionFileAsItIs) {
  LoopbackServer site(Answer(Response(200, "OK", "1.67\r\n")));
  // The body must come back unchanged, carriage return and line feed included, from exactly one
  // request.
  EXPECT_EQ(Download(site.Port()), "1.67\r\n");
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_TRUE(site.Requests()[0].starts_with("GET /Downloads/VuvarerOvozed/win-ver HTTP/1.1\r\n"))
      << site.Requests()[0];
}

struct FailingSiteCase {
  const char* name;
  LoopbackServer::Script script;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const FailingSiteCase& c, std::ostream* os) {
  *os << c.name;
}

class FailingSiteTest : public UpdateDownloadTest,
                        public ::testing::WithParamInterface<FailingSiteCase> {};

// The stub holds a stalled connection until the test ends: only the time-out or the size bound
// lets the download return.
TEST_P(FailingSiteTest, GivesNoVersionAndSaysWhyInTheLog) {
  LoopbackServer site(GetParam().script);
  EXPECT_EQ(Download(site.Port()), std::nullopt);
  EXPECT_NE(Log().find("Update check: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, FailingSiteTest,
    ::testing::Values(
        FailingSiteCase{"NotFound", Answer(Response(404, "Not Found", "2.0"))},
        FailingSiteCase{"Stalls", [](int, const std::atomic<bool>& stop) { WaitForStop(stop); }},
        FailingSiteCase{"StallsInTheBody",
                        [](int fd, const std::atomic<bool>& stop) {
                          // Promises five bytes, sends two, then holds, so only the transfer
                          // time-out can end the download.
                          SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n2.");
                          WaitForStop(stop);
                        }},
        FailingSiteCase{"AnswersTooMuch", Answer(Response(200, "OK", std::string(5000, '2')))},
        // Without a length and without end: the size bound, not the time-out, ends it.
        FailingSiteCase{"AnswersWithoutEnd",
                        [](int fd, const std::atomic<bool>& stop) {
                          SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                          const std::string block(64 * 1024, '2');
                          // Streams 64 KiB blocks until SendAll reports false or the stop flag is
                          // set.
                          while (!stop && SendAll(fd, block)) {
                          }
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateDownloadTest, NothingListeningGivesNoVersion) {
  const int fd = LoopbackListener(1);
  const std::uint16_t port = PortOf(fd);
  // Binding and then closing gives a port with no listener, so the connection is refused.
  close(fd);
  EXPECT_EQ(Download(port), std::nullopt);
  EXPECT_NE(Log().find("Update check: "), std::string::npos);
}

// An opener in xdg-open's place that writes down what it was given.
std::string WriteOpener(const test::TempFolder& folder, const std::string& record) {
  const std::string opener = folder.File("opener");
  // Writes $# and then each argument on its own line to a .part file and renames it. The rename
  // makes the record appear whole, so WaitForFile never reads it half-written.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".part'\nmv '"
                        << record << ".part' '" << record << "'\n";
  chmod(opener.c_str(), 0755);
  return opener;
}

TEST(XdgShellTest, HandsTheAddressOverAsOneArgumentWithoutAShell) {
  test::TempFolder folder;
  const std::string record = folder.File("opened");
  // Characters a shell would act on. A record of "1" and the URL unchanged shows one argument was
  // passed and no shell interpreted it.
  const std::string url = "http://127.0.0.1:1/a;b$(touch x)/";
  ASSERT_TRUE(XdgShell(WriteOpener(folder, record)).OpenUrl(url));
  ASSERT_TRUE(WaitForFile(record));
  EXPECT_EQ(test::FileContents(record), "1\n" + url + "\n");
}

TEST(XdgShellTest, RefusesWhatCannotBeOpened) {
  test::TempFolder folder;
  const std::string record = folder.File("opened");
  XdgShell shell(WriteOpener(folder, record));
  // A leading dash, an empty address, a missing opener path and a bare program name that does not
  // exist must all fail.
  EXPECT_FALSE(shell.OpenUrl("--help"));
  EXPECT_FALSE(shell.OpenUrl(""));
  EXPECT_FALSE(XdgShell(folder.File("missing")).OpenUrl("http://127.0.0.1/"));
  EXPECT_FALSE(XdgShell("vo-no-such-opener").OpenUrl("http://127.0.0.1/"));
}

TEST(UpdateCheckSessionTest, AcceptedOfferFromTheSiteOpensTheDownloadFolderAndQuits) {
  LoopbackServer site(Answer(Response(200, "OK", "1.67\n")));
  test::TempFolder folder;
  test::FakeServices services;
  CurlHttpClient client;
  Platform platform = services.MakePlatform();
  // The services are fake, but the real curl client is used so the check reaches the loopback
  // site.
  platform.httpClient = &client;
  HelperState state(platform);
  Settings settings;
  settings.updateUrl = SiteOf(site.Port());
  state.ReplaceSettings(settings);
  test::FakeDialog window;
  // The dialog accepts the offer, which should open the download folder and call quit once.
  window.answer = MessageAnswer::kOk;
  state.configWindow = &window;
  const std::string record = folder.File("opened");
  XdgShell shell(WriteOpener(folder, record));
  test::FakeUiQueue ui;
  int quits = 0;
  UpdateCheck check(
      state, shell, [&ui](std::function<void()> task) { ui.Post(std::move(task)); },
      [&quits] { ++quits; });

  check.Start();
  // RunNext returning true means the check posted a task to the UI queue, and that task asks the
  // dialog.
  ASSERT_TRUE(ui.RunNext());
  ASSERT_EQ(window.asked.size(), 1u);
  EXPECT_EQ(window.asked[0].caption, "Vuvarer Ovozed update");
  EXPECT_NE(window.asked[0].text.find("(1.67)"), std::string::npos);
  EXPECT_EQ(quits, 1);
  ASSERT_TRUE(WaitForFile(record));
  // The opener gets one argument: the site address plus the download folder.
  EXPECT_EQ(test::FileContents(record), "1\n" + SiteOf(site.Port()) + "Downloads/VuvarerOvozed/\n");
}

}  // namespace
}  // namespace vo
