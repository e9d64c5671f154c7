#include "platform/win32/win32_folders.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win32/wide_text.h"

namespace vo {
namespace {

// Sets TEMP for one test and puts the old value back.
class TempVariable {
 public:
  explicit TempVariable(const wchar_t* value) {
    wchar_t old[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"TEMP", old, MAX_PATH);
    if (length > 0 && length < MAX_PATH) old_ = old;
    SetEnvironmentVariableW(L"TEMP", value);
  }
  ~TempVariable() { SetEnvironmentVariableW(L"TEMP", old_ ? old_->c_str() : nullptr); }

 private:
  std::optional<std::wstring> old_;
};

struct LogPathCase {
  const wchar_t* temp;  // null: no TEMP value
  const char* logFile;
};

TEST(Win32FoldersTest, LogFileIsInTheFolderThatTempNames) {
  const LogPathCase cases[] = {
      {L"C:\\Users\\J\u00FCrgen\\Temp", "C:\\Users\\J\xC3\xBCrgen\\Temp\\VuvarerOvozed.txt"},
      {L"C:\\Temp\\", "C:\\Temp\\VuvarerOvozed.txt"},
      {L"C:\\", "C:\\VuvarerOvozed.txt"},
      {nullptr, ""},
  };
  for (const LogPathCase& c : cases) {
    TempVariable temp(c.temp);
    EXPECT_EQ(FindWin32Folders().logFile, c.logFile);
  }
}

TEST(Win32FoldersTest, DataFolderIsAnExistingFolderWithoutTrailingBackslash) {
  const std::string folder = FindWin32Folders().dataFolder;
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(folder).value().c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(WideFromUtf8(path).value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(Win32FoldersTest, RemovesTheScratchFilesOnly) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::string folder =
      Utf8FromWide(temp) + "scratch \xC3\xA9 " + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(folder).value().c_str(), nullptr));
  for (const char* name : {"packet", "vuvarerovozed", "other"}) {
    std::ofstream(std::filesystem::path(WideFromUtf8(folder + "\\" + name).value())) << "x";
    ASSERT_TRUE(Exists(folder + "\\" + name)) << name;
  }
  RemoveScratchFiles(folder);
  EXPECT_FALSE(Exists(folder + "\\packet"));
  EXPECT_FALSE(Exists(folder + "\\vuvarerovozed"));
  EXPECT_TRUE(Exists(folder + "\\other"));
  RemoveScratchFiles(folder);  // nothing left to remove: no harm
  DeleteFileW(WideFromUtf8(folder + "\\other").value().c_str());
  RemoveDirectoryW(WideFromUtf8(folder).value().c_str());
}

}  // namespace
}  // namespace vo
