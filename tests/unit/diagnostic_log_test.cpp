#include "app/diagnostic_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/scoped_environment.h"
#include "unit/temp_folder.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream whole;
  whole << file.rdbuf();
  std::string text = whole.str();
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is not ended";
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool IsTwoDigits(const std::string& text, std::size_t at, int below) {
  if (!std::isdigit(static_cast<unsigned char>(text[at])) ||
      !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
    return false;
  }
  return (text[at] - '0') * 10 + (text[at + 1] - '0') < below;
}

// "HH:MM:SS text" on a 24-hour clock.
void ExpectLogLine(const std::string& line, const std::string& text) {
  ASSERT_GE(line.size(), 9u) << line;
  EXPECT_TRUE(IsTwoDigits(line, 0, 24) && line[2] == ':' && IsTwoDigits(line, 3, 60) &&
              line[5] == ':' && IsTwoDigits(line, 6, 60) && line[8] == ' ')
      << line;
  EXPECT_EQ(line.substr(9), text);
}

class DiagnosticLogTest : public testing::Test {
 protected:
  test::TempFolder folder_;
  std::string path_ = folder_.File("VuvarerOvozed.txt");
  DiagnosticLog log_{path_};
};

TEST_F(DiagnosticLogTest, DisabledLogTouchesNoFile) {
  log_.Write("WM_KILL");
  EXPECT_FALSE(fs::exists(path_));

  log_.SetEnabled(true);
  log_.Write("one");
  log_.SetEnabled(false);
  log_.Write("two");
  ASSERT_EQ(LinesOf(path_).size(), 1u);
}

TEST_F(DiagnosticLogTest, AppendsTimedLines) {
  {
    std::ofstream earlier(path_, std::ios::binary);
    earlier << "earlier line\n";
  }
  log_.SetEnabled(true);
  log_.Write("AddToTray event");
  log_.Write("AddToTray event");
  log_.Write("");

  auto lines = LinesOf(path_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "earlier line");
  ExpectLogLine(lines[1], "AddToTray event");
  ExpectLogLine(lines[2], "AddToTray event");
  ExpectLogLine(lines[3], "");
}

TEST_F(DiagnosticLogTest, TextWithLineBreaksStaysOneLine) {
  log_.SetEnabled(true);
  log_.Write("first\nforged 00:00:00 line\r");
  auto lines = LinesOf(path_);
  ASSERT_EQ(lines.size(), 1u);
  ExpectLogLine(lines[0], "first forged 00:00:00 line ");
}

TEST_F(DiagnosticLogTest, ReadOnlyLogIsMadeWritableAndAppended) {
  {
    std::ofstream earlier(path_, std::ios::binary);
    earlier << "earlier line\n";
  }
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read);
  log_.SetEnabled(true);
  log_.Write("after");

  EXPECT_NE(fs::status(path_).permissions() & fs::perms::owner_write, fs::perms::none);
  auto lines = LinesOf(path_);
  ASSERT_EQ(lines.size(), 2u);
  ExpectLogLine(lines[1], "after");
}

TEST_F(DiagnosticLogTest, UnwritablePlacesAreSilent) {
  const std::string places[] = {
      folder_.File("missing-folder/VuvarerOvozed.txt"),
      folder_.Path().string(),  // a folder, not a file
      "",
  };
  for (const std::string& place : places) {
    DiagnosticLog log(place);
    log.SetEnabled(true);
    log.Write("nowhere to go");
  }
  EXPECT_FALSE(fs::exists(folder_.File("missing-folder")));
}

TEST_F(DiagnosticLogTest, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 200;
  log_.SetEnabled(true);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([this, t] {
      std::string text = "thread " + std::to_string(t) + " " + std::string(200, 'a' + t);
      for (int i = 0; i < kLinesEach; ++i) log_.Write(text);
    });
  }
  for (auto& writer : writers) writer.join();

  auto lines = LinesOf(path_);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  std::vector<int> perThread(kThreads);
  for (const auto& line : lines) {
    ASSERT_GT(line.size(), 18u);
    int t = line[16] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ExpectLogLine(line, "thread " + std::to_string(t) + " " + std::string(200, 'a' + t));
    ++perThread[t];
  }
  for (int count : perThread) EXPECT_EQ(count, kLinesEach);
}

struct LogPathCase {
  const char* name;
  std::optional<std::string> temp;
  std::optional<std::string> tmpdir;
  const char* path;
};

void PrintTo(const LogPathCase& c, std::ostream* os) {
  *os << c.name;
}

class LogPathTest : public testing::TestWithParam<LogPathCase> {};

TEST_P(LogPathTest, TakesTheFirstTemporaryFolderSet) {
  const LogPathCase& c = GetParam();
  test::ScopedEnvironment environment;
  environment.Set("TEMP", c.temp);
  environment.Set("TMPDIR", c.tmpdir);
  EXPECT_EQ(LogPathFromEnvironment(), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, LogPathTest,
    testing::Values(LogPathCase{"Temp", "/var/tmp/me", "/other", "/var/tmp/me/VuvarerOvozed.txt"},
                    LogPathCase{"TempWithTrailingSlash", "/var/tmp/me/", std::nullopt,
                                "/var/tmp/me/VuvarerOvozed.txt"},
                    LogPathCase{"OnlyOneSlashRemoved", "/var/tmp//", std::nullopt,
                                "/var/tmp//VuvarerOvozed.txt"},
                    LogPathCase{"TempIsRoot", "/", std::nullopt, "/VuvarerOvozed.txt"},
                    LogPathCase{"EmptyTempFallsToTmpdir", "", "/run/t/",
                                "/run/t/VuvarerOvozed.txt"},
                    LogPathCase{"Tmpdir", std::nullopt, "/run/t", "/run/t/VuvarerOvozed.txt"},
                    LogPathCase{"Neither", std::nullopt, std::nullopt, "/tmp/VuvarerOvozed.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vo
