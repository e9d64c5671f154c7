#include "platform/win32/shell_execute_shell.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>

#include "platform/win32/wide_text.h"

namespace vo {

namespace {

// ShellExecuteW reports success with a value above this one, failures with an error code below.
constexpr INT_PTR kHighestShellError = 32;

}  // namespace

bool ShellExecuteShell::OpenUrl(const std::string& url) {
  const std::optional<std::wstring> address = WideFromUtf8(url);
  if (!address || address->empty()) return false;
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", address->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > kHighestShellError;
}

}  // namespace vo
