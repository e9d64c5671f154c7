#include "platform/linux/xdg_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "unit/scoped_environment.h"

namespace vo {
namespace {

using Value = std::optional<std::string>;

struct FoldersCase {
  const char* name;
  Value home;
  Value configHome;
  Value cacheHome;
  Value runtimeDir;
  const char* settingsFile;
  const char* cacheFolder;
  const char* instanceSocket;  // empty: the socket in the user's own folder under /tmp
  const char* autostartFile;
};

void PrintTo(const FoldersCase& c, std::ostream* os) {
  *os << c.name;
}

class XdgFoldersTest : public testing::TestWithParam<FoldersCase> {};

TEST_P(XdgFoldersTest, ResolvesFromEnvironment) {
  const FoldersCase& c = GetParam();
  test::ScopedEnvironment environment;
  environment.Set("HOME", c.home);
  environment.Set("XDG_CONFIG_HOME", c.configHome);
  environment.Set("XDG_CACHE_HOME", c.cacheHome);
  environment.Set("XDG_RUNTIME_DIR", c.runtimeDir);
  environment.Set("TEMP", "/var/tmp/t");

  Folders folders = FoldersFromEnvironment();
  EXPECT_EQ(folders.settingsFile, c.settingsFile);
  EXPECT_EQ(folders.cacheFolder, c.cacheFolder);
  // The folder under /tmp is the user's alone; a runtime folder needs none of its own.
  std::string privateFolder =
      *c.instanceSocket ? std::string() : "/tmp/vuvarer-ovozed-" + std::to_string(getuid());
  std::string socket =
      *c.instanceSocket ? std::string(c.instanceSocket) : privateFolder + "/vuvarer-ovozed.sock";
  EXPECT_EQ(folders.instanceSocket, socket);
  EXPECT_EQ(folders.privateInstanceFolder, privateFolder);
  EXPECT_EQ(folders.autostartFile, c.autostartFile);
  EXPECT_EQ(folders.logFile, "/var/tmp/t/VuvarerOvozed.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Environment, XdgFoldersTest,
    testing::Values(FoldersCase{"AllSet", "/home/u", "/cfg", "/cache", "/run/user/7",
                                "/cfg/Rurezi Vevuroda/VuvarerOvozed.conf", "/cache/vuvarer-ovozed",
                                "/run/user/7/vuvarer-ovozed.sock",
                                "/cfg/autostart/vuvarer-ovozed.desktop"},
                    FoldersCase{"HomeDefaults", "/home/u", std::nullopt, std::nullopt, std::nullopt,
                                "/home/u/.config/Rurezi Vevuroda/VuvarerOvozed.conf",
                                "/home/u/.cache/vuvarer-ovozed", "",
                                "/home/u/.config/autostart/vuvarer-ovozed.desktop"},
                    FoldersCase{"EmptyValuesIgnored", "/home/u", "", "", "",
                                "/home/u/.config/Rurezi Vevuroda/VuvarerOvozed.conf",
                                "/home/u/.cache/vuvarer-ovozed", "",
                                "/home/u/.config/autostart/vuvarer-ovozed.desktop"},
                    FoldersCase{"RelativeValuesIgnored", "/home/u", "cfg", "./cache", "run",
                                "/home/u/.config/Rurezi Vevuroda/VuvarerOvozed.conf",
                                "/home/u/.cache/vuvarer-ovozed", "",
                                "/home/u/.config/autostart/vuvarer-ovozed.desktop"},
                    FoldersCase{"TrailingSlashesJoinedOnce", "/home/u/", "/cfg/", "/cache//",
                                "/run/user/7/", "/cfg/Rurezi Vevuroda/VuvarerOvozed.conf",
                                "/cache/vuvarer-ovozed", "/run/user/7/vuvarer-ovozed.sock",
                                "/cfg/autostart/vuvarer-ovozed.desktop"},
                    FoldersCase{"HomeWithTrailingSlash", "/home/u/", std::nullopt, std::nullopt,
                                std::nullopt, "/home/u/.config/Rurezi Vevuroda/VuvarerOvozed.conf",
                                "/home/u/.cache/vuvarer-ovozed", "",
                                "/home/u/.config/autostart/vuvarer-ovozed.desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without HOME the account's home folder stands in; the paths stay absolute.
TEST(XdgFolders, MissingHomeStillGivesAbsolutePaths) {
  test::ScopedEnvironment environment;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    environment.Set(name, std::nullopt);
  }
  Folders folders = FoldersFromEnvironment();
  for (const std::string& path :
       {folders.settingsFile, folders.cacheFolder, folders.autostartFile}) {
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/') << path;
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace vo
