/*
 * Checks the autostart desktop entry. AutostartEntryText builds the entry's text for a program
 * path, and XdgAutostartEntry writes, replaces and removes that file in a temporary config folder.
 * ExecLine pulls out the Exec line, or gives "(none)" when no text is made, so each quoting case
 * compares a single line. The last test hands a written entry to gio launch and reads back the
 * arguments a stub program received.
 */
#include "platform/linux/xdg_autostart_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "unit/temp_folder.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

std::string ExecLine(std::string_view programPath) {
  auto text = AutostartEntryText(programPath);
  if (!text) return "(none)";
  const std::size_t start = text->find("\nExec=");
  // The search for "\nExec=" counts only a line that starts with Exec. The +1 skips the newline,
  // and the length runs to the next newline, so "...\nExec=/x /server\n" gives "Exec=/x /server".
  return text->substr(start + 1, text->find('\n', start + 1) - start - 1);
}

class XdgAutostartEntryTest : public testing::Test {
 protected:
  test::TempFolder home_;
  // The entry lives under the temporary home. The fixture itself does not create folder_.
  fs::path folder_ = home_.Path() / "config" / "autostart";
  fs::path path_ = folder_ / "vuvarer-ovozed.desktop";
};

TEST_F(XdgAutostartEntryTest, WriteMakesTheWholeEntryAndRemoveTakesItAway) {
  XdgAutostartEntry entry(path_.string(), "/usr/bin/vuvarer-ovozed");
  EXPECT_FALSE(entry.Exists());
  EXPECT_TRUE(entry.Remove()) << "no entry is already the wanted state";

  ASSERT_TRUE(entry.Write());
  EXPECT_TRUE(entry.Exists());
  EXPECT_EQ(test::FileContents(path_),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vuvarer Ovozed\n"
            "Comment=Lets the phone remote control the media player\n"
            "Terminal=false\n"
            "Exec=/usr/bin/vuvarer-ovozed /server\n");
  // Masking with perms::all ignores the type bits; the file must be mode 0644.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // Only the entry itself is left in the folder after Write.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  ASSERT_TRUE(entry.Remove());
  EXPECT_FALSE(entry.Exists());
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(XdgAutostartEntryTest, WriteReplacesAnEntryChangedByHand) {
  fs::create_directories(folder_);
  // A hand-edited entry with Hidden=true and extra lines must be replaced entirely by the
  // generated text.
  std::ofstream(path_) << "[Desktop Entry]\nExec=/old/place /server\nHidden=true\nmore lines\n";
  XdgAutostartEntry entry(path_.string(), "/opt/vo/vuvarer-ovozed");
  ASSERT_TRUE(entry.Write());
  EXPECT_EQ(test::FileContents(path_), *AutostartEntryText("/opt/vo/vuvarer-ovozed"));
}

TEST(AutostartEntryText, ExecQuotesAndEscapesThePath) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/vuvarer-ovozed", "Exec=/usr/bin/vuvarer-ovozed /server"},
      {"/home/a b/vo", R"(Exec="/home/a b/vo" /server)"},
      {"/home/a$b/vo", R"(Exec="/home/a\\$b/vo" /server)"},
      {"/home/a\"b/vo", R"(Exec="/home/a\\"b/vo" /server)"},
      {"/home/a\\b/vo", R"(Exec="/home/a\\\\b/vo" /server)"},
      {"/home/50%/vo", "Exec=/home/50%%/vo /server"},
      {"/home/Jürgen/vo", "Exec=/home/Jürgen/vo /server"},
      {"", "(none)"},
      {"vuvarer-ovozed", "(none)"},
      {"/home/a\nExec=/bin/evil", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecLine(c.path), c.exec) << c.path;
}

TEST_F(XdgAutostartEntryTest, WithoutAProgramPathNothingIsWritten) {
  XdgAutostartEntry entry(path_.string(), "");
  EXPECT_FALSE(entry.Write());
  // An empty program path makes Write fail before the autostart folder is created.
  EXPECT_FALSE(fs::exists(folder_));
}

// The desktop's own launcher reads the entry as a log-on would and runs the program with
// "/server", from a folder whose name needs quoting.
TEST_F(XdgAutostartEntryTest, DesktopLauncherRunsTheProgramWithServer) {
  if (std::system("command -v gio >/dev/null 2>&1") != 0) GTEST_SKIP() << "gio is not installed";
  // A space and a $ in the folder name force the quoted, escaped form of Exec.
  const fs::path programFolder = home_.Path() / "my $programs";
  fs::create_directories(programFolder);
  const fs::path program = programFolder / "vuvarer-ovozed";
  const fs::path output = home_.Path() / "arguments";
  // The stub records $0 and its arguments through a .part file and a rename, so the file appears
  // whole.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << output.string()
                         << ".part' && mv '" << output.string() << ".part' '" << output.string()
                         << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  XdgAutostartEntry entry(path_.string(), program.string());
  ASSERT_TRUE(entry.Write());

  // timeout 10 keeps a hanging launch from stalling the test.
  const std::string command = "timeout 10 gio launch '" + path_.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // gio returns once the program is started; its output comes a moment later.
  for (int tries = 0; tries < 100 && !fs::exists(output); ++tries) {
    // At most 100 tries of 50 ms, so about 5 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // $0 equal to the full path shows that the quoting was undone correctly, and /server is the only
  // argument.
  EXPECT_EQ(test::FileContents(output), program.string() + "\n/server\n");
}

}  // namespace
}  // namespace vo
