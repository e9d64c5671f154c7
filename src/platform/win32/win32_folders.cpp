#include "platform/win32/win32_folders.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shlobj.h>

#include <string_view>

#include "app/scratch_files.h"
#include "platform/win32/wide_text.h"

namespace vo {

namespace {

constexpr wchar_t kTempVariable[] = L"TEMP";
constexpr char kLogFileName[] = "VuvarerOvozed.txt";

std::string WithoutTrailingBackslash(std::wstring_view folder) {
  if (!folder.empty() && folder.back() == L'\\') folder.remove_suffix(1);
  return Utf8FromWide(folder);
}

std::string DataFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return WithoutTrailingBackslash(folder);
  }
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return WithoutTrailingBackslash(std::wstring_view(folder, length));
}

std::string LogFile() {
  // The first call tells the size that the value needs, its terminator included.
  const DWORD size = GetEnvironmentVariableW(kTempVariable, nullptr, 0);
  if (size <= 1) return std::string();
  std::wstring folder(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(kTempVariable, folder.data(), size);
  if (length == 0 || length >= size) return std::string();
  folder.resize(length);
  return WithoutTrailingBackslash(folder) + "\\" + kLogFileName;
}

}  // namespace

Win32Folders FindWin32Folders() {
  return Win32Folders{DataFolder(), LogFile()};
}

void RemoveScratchFiles(const std::string& dataFolder) {
  if (dataFolder.empty()) return;
  for (const char* name : kScratchFiles) {
    if (auto path = WideFromUtf8(dataFolder + "\\" + name)) DeleteFileW(path->c_str());
  }
}

}  // namespace vo
