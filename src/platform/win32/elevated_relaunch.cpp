#include "platform/win32/elevated_relaunch.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>

namespace vo {

bool IsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool known =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return known && elevation.TokenIsElevated != 0;
}

bool RelaunchElevated(const std::wstring& programPath, const std::wstring& parameters) {
  SHELLEXECUTEINFOW relaunch{};
  relaunch.cbSize = sizeof relaunch;
  relaunch.lpVerb = L"runas";
  relaunch.lpFile = programPath.c_str();
  relaunch.lpParameters = parameters.c_str();
  relaunch.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&relaunch);
}

}  // namespace vo
