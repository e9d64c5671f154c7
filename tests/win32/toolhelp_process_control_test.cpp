#include "platform/win32/toolhelp_process_control.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/win32/wide_text.h"

namespace vo {
namespace {

struct RunningCase {
  const char* name;  // looked for among the running programs
  bool running;
};

TEST(ToolhelpProcessControlTest, FindsARunningProgramByPartOfItsFileNameCaseSensitively) {
  // This test program runs as toolhelp_process_control_test.exe.
  const RunningCase cases[] = {
      {"toolhelp_process_control_test.exe", true},
      {"process_control_test", true},
      {"TOOLHELP_PROCESS_CONTROL_TEST.EXE", false},
      {"no-such-program-runs.exe", false},
      {"", false},
  };
  ToolhelpProcessControl processes;
  for (const RunningCase& c : cases) EXPECT_EQ(processes.IsRunning(c.name), c.running) << c.name;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(ToolhelpProcessControlTest, LaunchStartsTheCommandLine) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring marker =
      std::wstring(temp) + L"launched " + std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(marker.c_str());
  ToolhelpProcessControl processes;
  ASSERT_TRUE(processes.Launch("cmd /c echo started> \"" + Utf8FromWide(marker) + "\""));
  // The started program runs on its own; its file appears within a few seconds.
  for (int poll = 0; poll < 200 && !Exists(marker); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Exists(marker));
  DeleteFileW(marker.c_str());
}

TEST(ToolhelpProcessControlTest, LaunchReportsACommandThatCannotStart) {
  ToolhelpProcessControl processes;
  EXPECT_FALSE(processes.Launch("no-such-program-anywhere.exe --background"));
  EXPECT_FALSE(processes.Launch(""));
  EXPECT_FALSE(processes.Launch("bad \xFF text"));
}

}  // namespace
}  // namespace vo
