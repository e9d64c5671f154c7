#include "platform/linux/ini_settings_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/temp_folder.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class IniSettingsStoreTest : public testing::Test {
 protected:
  test::TempFolder home_;
  fs::path folder_ = home_.Path() / "config" / "Rurezi Vevuroda";
  fs::path path_ = folder_ / "VuvarerOvozed.conf";
  IniSettingsStore store_{path_.string()};
};

TEST_F(IniSettingsStoreTest, MissingFileHasNoValuesAndDeleteCreatesNothing) {
  EXPECT_EQ(store_.ReadNumber("Port"), std::nullopt);
  EXPECT_EQ(store_.ReadText("RegIDs"), std::nullopt);
  EXPECT_TRUE(store_.Delete("RegIDs"));
  EXPECT_FALSE(fs::exists(home_.Path() / "config"));
}

TEST_F(IniSettingsStoreTest, FirstWriteMakesPrivateFoldersAndFile) {
  ASSERT_TRUE(store_.WriteNumber("Port", 8910));
  for (const fs::path& folder : {home_.Path() / "config", folder_}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(test::FileContents(path_), "Port=8910\n");
}

TEST_F(IniSettingsStoreTest, NumbersRoundTrip) {
  for (std::uint32_t value : {0u, 1u, 8910u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(store_.WriteNumber("Mode", value));
    EXPECT_EQ(store_.ReadNumber("Mode"), value);
  }
}

TEST_F(IniSettingsStoreTest, TextsRoundTrip) {
  const std::string texts[] = {
      "",
      "A1B2C3D4E5F60718,0000000000000001",
      "Bibliothek von Jürgen – Wohnzimmer 🎵",
      "a=b=c",
      "  leading and trailing blanks  ",
      "#not a comment",
      "[not a section]",
      std::string(60000, 'x'),
      // The longest line that reads back.
      std::string(kMaxSettingsLineBytes - std::string_view("RegITunes=").size(), 'x'),
  };
  for (const std::string& text : texts) {
    ASSERT_TRUE(store_.WriteText("RegITunes", text));
    EXPECT_EQ(store_.ReadText("RegITunes"), text);
  }
}

TEST_F(IniSettingsStoreTest, ValuesThatCannotBeReadBackAreRefused) {
  ASSERT_TRUE(store_.WriteText("PlayerLaunch", "player --quiet"));
  const std::string before = test::FileContents(path_);
  const std::string refused[] = {
      "two\nlines", "carriage\rreturn", std::string("nul\0byte", 8), "\n",
      // One byte past the longest line that reads back.
      std::string(kMaxSettingsLineBytes - std::string_view("PlayerLaunch=").size() + 1, 'x')};
  for (const std::string& text : refused) {
    EXPECT_FALSE(store_.WriteText("PlayerLaunch", text)) << text.size() << " bytes";
  }
  const char* badNames[] = {"", "A=B", "Line\nBreak", "#Comment", "[Section]", " Port"};
  for (const char* name : badNames) {
    EXPECT_FALSE(store_.WriteText(name, "x")) << name;
    EXPECT_FALSE(store_.WriteNumber(name, 1)) << name;
  }
  EXPECT_EQ(test::FileContents(path_), before);
  EXPECT_EQ(store_.ReadText("PlayerLaunch"), "player --quiet");
}

TEST_F(IniSettingsStoreTest, RewriteKeepsOtherLinesInPlace) {
  fs::create_directories(folder_);
  WriteFile(path_,
            "# written by hand\n"
            "[Settings]\n"
            "Tray=1\n"
            "\n"
            "; the port\n"
            "Port = 8911\r\n"
            "Unknown=kept\n"
            "Port=1\n"
            "trailing line without end");
  ASSERT_TRUE(store_.WriteNumber("Port", 9000));
  EXPECT_EQ(test::FileContents(path_),
            "# written by hand\n"
            "[Settings]\n"
            "Tray=1\n"
            "\n"
            "; the port\n"
            "Port=9000\n"
            "Unknown=kept\n"
            "trailing line without end\n");

  ASSERT_TRUE(store_.Delete("Tray"));
  ASSERT_TRUE(store_.WriteText("RegIDs", "A,B"));
  EXPECT_EQ(test::FileContents(path_),
            "# written by hand\n"
            "[Settings]\n"
            "\n"
            "; the port\n"
            "Port=9000\n"
            "Unknown=kept\n"
            "trailing line without end\n"
            "RegIDs=A,B\n");
  EXPECT_EQ(store_.ReadNumber("Tray"), std::nullopt);
}

TEST_F(IniSettingsStoreTest, DeleteRemovesEveryCopy) {
  fs::create_directories(folder_);
  WriteFile(path_, "RegIDs=A\nLog=1\nRegIDs=B\n");
  ASSERT_TRUE(store_.Delete("RegIDs"));
  EXPECT_EQ(store_.ReadText("RegIDs"), std::nullopt);
  EXPECT_EQ(test::FileContents(path_), "Log=1\n");
}

struct ReadCase {
  const char* name;
  std::string file;
  std::optional<std::uint32_t> port;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class IniSettingsReadTest : public IniSettingsStoreTest,
                            public testing::WithParamInterface<ReadCase> {};

TEST_P(IniSettingsReadTest, ReadsPortOrCountsItMissing) {
  fs::create_directories(folder_);
  WriteFile(path_, GetParam().file);
  EXPECT_EQ(store_.ReadNumber("Port"), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniSettingsReadTest,
    testing::Values(ReadCase{"Plain", "Port=8910\n", 8910},
                    ReadCase{"BlanksAroundNameAndNumber", "  Port\t=  8910 \n", 8910},
                    ReadCase{"CrLfLines", "Log=1\r\nPort=8911\r\n", 8911},
                    ReadCase{"NoLineEnd", "Port=7", 7},
                    ReadCase{"FirstCopyWins", "Port=1\nPort=2\n", 1},
                    ReadCase{"LargestNumber", "Port=4294967295\n", 0xFFFFFFFFu},
                    ReadCase{"Over32Bits", "Port=4294967296\n", std::nullopt},
                    ReadCase{"Negative", "Port=-1\n", std::nullopt},
                    ReadCase{"Plus", "Port=+1\n", std::nullopt},
                    ReadCase{"Hexadecimal", "Port=0x22D6\n", std::nullopt},
                    ReadCase{"TrailingLetters", "Port=8910abc\n", std::nullopt},
                    ReadCase{"Empty", "Port=\n", std::nullopt},
                    ReadCase{"NameDiffersInCase", "port=8910\n", std::nullopt},
                    ReadCase{"CommentedOut", "#Port=8910\n;Port=8911\n", std::nullopt},
                    ReadCase{"NoEquals", "Port 8910\n", std::nullopt},
                    ReadCase{"BinaryLine",
                             std::string("Port=89\0"
                                         "10\n",
                                         11),
                             std::nullopt},
                    ReadCase{"BinaryElsewhere", std::string("\x01\xff\0\0garbage\nPort=5\n", 19),
                             5},
                    ReadCase{"HugeLine", "Port=" + std::string(kMaxSettingsLineBytes, '1') + "\n",
                             std::nullopt},
                    ReadCase{"HugeLineElsewhere",
                             "Other=" + std::string(kMaxSettingsLineBytes, 'y') + "\nPort=6\n", 6},
                    ReadCase{"OverSizeLimit", "Port=5\n" + std::string(kMaxSettingsFileBytes, '#'),
                             std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniSettingsStoreTest, FileThatCannotBeReadWholeIsNeverOverwritten) {
  fs::create_directories(folder_);
  const std::string oversized = "Port=5\n" + std::string(kMaxSettingsFileBytes, '#');
  WriteFile(path_, oversized);
  EXPECT_FALSE(store_.WriteNumber("Port", 8910));
  EXPECT_FALSE(store_.Delete("Port"));
  EXPECT_EQ(test::FileContents(path_), oversized);
}

TEST_F(IniSettingsStoreTest, ChangeThatWouldPassTheSizeLimitIsRefused) {
  ASSERT_TRUE(store_.WriteNumber("Port", 8910));
  EXPECT_FALSE(store_.WriteText("RegIDs", std::string(kMaxSettingsFileBytes, 'a')));
  EXPECT_EQ(store_.ReadNumber("Port"), 8910u);
}

TEST_F(IniSettingsStoreTest, UnreadableFileCountsAsMissingAndIsKept) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  ASSERT_TRUE(store_.WriteNumber("Port", 8911));
  fs::permissions(path_, fs::perms::none);
  EXPECT_EQ(store_.ReadNumber("Port"), std::nullopt);
  EXPECT_FALSE(store_.WriteNumber("Port", 1));
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(store_.ReadNumber("Port"), 8911u);
}

TEST_F(IniSettingsStoreTest, FolderInPlaceOfFileIsNoSettings) {
  fs::create_directories(path_);
  EXPECT_EQ(store_.ReadNumber("Port"), std::nullopt);
  EXPECT_FALSE(store_.WriteNumber("Port", 1));
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(IniSettingsStoreTest, LeavesNoTemporaryFiles) {
  for (std::uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(store_.WriteNumber("Port", i));
  ASSERT_TRUE(store_.Delete("Port"));
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"VuvarerOvozed.conf"});
}

TEST_F(IniSettingsStoreTest, LinkedFileStaysALink) {
  fs::path real = home_.Path() / "dotfiles" / "settings.conf";
  fs::create_directories(real.parent_path());
  WriteFile(real, "Log=1\n");
  fs::create_directories(folder_);
  fs::create_symlink(real, path_);

  ASSERT_TRUE(store_.WriteNumber("Port", 8912));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(test::FileContents(real), "Log=1\nPort=8912\n");
}

struct StampChangeCase {
  const char* name;
  void (*change)(IniSettingsStore& store, const fs::path& path);
};

void PrintTo(const StampChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class ChangeStampTest : public IniSettingsStoreTest,
                        public testing::WithParamInterface<StampChangeCase> {
 protected:
  // Changes count however soon they follow each other; the settling time has a test of its own.
  IniSettingsStore unsettled_{path_.string(), std::chrono::nanoseconds(0)};
};

TEST_P(ChangeStampTest, StampStaysUntilTheFileChanges) {
  ASSERT_TRUE(unsettled_.WriteText("RegIDs", "AAA"));
  const auto before = unsettled_.ChangeStamp();
  ASSERT_TRUE(before);
  EXPECT_EQ(unsettled_.ChangeStamp(), before);

  GetParam().change(unsettled_, path_);
  const auto after = unsettled_.ChangeStamp();
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
  EXPECT_EQ(unsettled_.ChangeStamp(), after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeStampTest,
    testing::Values(StampChangeCase{"WrittenByTheStore",
                                    [](IniSettingsStore& store, const fs::path&) {
                                      ASSERT_TRUE(store.WriteText("RegIDs", "BBB"));
                                    }},
                    StampChangeCase{"ChangedInPlace",
                                    [](IniSettingsStore&, const fs::path& path) {
                                      std::ofstream(path, std::ios::app) << "Log=1\n";
                                    }},
                    StampChangeCase{"ReplacedByAnEditor",
                                    [](IniSettingsStore&, const fs::path& path) {
                                      const fs::path saved = path.string() + "~";
                                      WriteFile(saved, "RegIDs=BBB\n");
                                      fs::rename(saved, path);
                                    }},
                    StampChangeCase{"Removed", [](IniSettingsStore&,
                                                  const fs::path& path) { fs::remove(path); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniSettingsStoreTest, FileChangedWithinTheSettlingTimeHasNoStampYet) {
  ASSERT_TRUE(store_.WriteText("RegIDs", "AAA"));
  IniSettingsStore settlingLong{path_.string(), std::chrono::hours(1)};
  EXPECT_EQ(settlingLong.ChangeStamp(), std::nullopt);
  IniSettingsStore settlingNot{path_.string(), std::chrono::nanoseconds(0)};
  EXPECT_NE(settlingNot.ChangeStamp(), std::nullopt);
}

// Each thread changes its own name: a read-change-write that is not serialised loses some.
TEST_F(IniSettingsStoreTest, ConcurrentChangesAreAllKept) {
  constexpr int kThreads = 4;
  constexpr std::uint32_t kWritesEach = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([this, t] {
      for (std::uint32_t i = 1; i <= kWritesEach; ++i) {
        store_.WriteNumber("Value" + std::to_string(t), i);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(store_.ReadNumber("Value" + std::to_string(t)), kWritesEach) << t;
  }
}

}  // namespace
}  // namespace vo
