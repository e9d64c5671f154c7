#include "platform/win32/run_key_autostart_entry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>

#include "platform/win32/wide_text.h"

namespace vo {
namespace {

class RunKeyAutostartEntryTest : public testing::Test {
 protected:
  ~RunKeyAutostartEntryTest() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, WideFromUtf8(runKey_).value().c_str());
  }

  // A Run key of the test's own: the real one would start the test program at the next log-on.
  const std::string runKey_ =
      "Software\\Rurezi Vevuroda\\Run test " + std::to_string(std::random_device()());
  RegistrySettingsStore store_{runKey_};
};

TEST_F(RunKeyAutostartEntryTest, WriteSetsTheQuotedCommandAndRemoveTakesItAway) {
  const std::string program = "C:\\Program Files\\Vuvarer Ovozed\\J\xC3\xBCrgen\\VuvarerOvozed.exe";
  RunKeyAutostartEntry entry(program, runKey_);
  EXPECT_FALSE(entry.Exists());
  EXPECT_TRUE(entry.Remove()) << "no value is already the wanted state";

  ASSERT_TRUE(entry.Write());
  EXPECT_TRUE(entry.Exists());
  EXPECT_EQ(store_.ReadText(kAutostartValueName), "\"" + program + "\" /server");

  ASSERT_TRUE(entry.Remove());
  EXPECT_FALSE(entry.Exists());
}

TEST_F(RunKeyAutostartEntryTest, PathThatCannotStandInTheCommandWritesNothing) {
  const char* refused[] = {
      "",
      "VuvarerOvozed.exe",
      "\\Program Files\\VuvarerOvozed.exe",
      "C:VuvarerOvozed.exe",
      "C:\\odd\"name\\VuvarerOvozed.exe",
      "C:\\line\nbreak\\VuvarerOvozed.exe",
  };
  for (const char* path : refused) {
    RunKeyAutostartEntry entry(path, runKey_);
    EXPECT_FALSE(entry.Write()) << path;
    EXPECT_FALSE(entry.Exists()) << path;
  }
  EXPECT_EQ(AutostartCommand("\\\\server\\share\\VuvarerOvozed.exe"),
            "\"\\\\server\\share\\VuvarerOvozed.exe\" /server");
}

TEST(CurrentProgramPath, IsThisProgramsFullPath) {
  const std::string path = CurrentProgramPath();
  EXPECT_TRUE(AutostartCommand(path)) << path;
  EXPECT_TRUE(path.ends_with("\\run_key_autostart_entry_test.exe")) << path;
}

}  // namespace
}  // namespace vo
