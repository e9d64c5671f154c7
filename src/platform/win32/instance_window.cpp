#include "platform/win32/instance_window.h"

#include <windows.h>

#include <thread>

namespace vo {

namespace {

// As the C runtime reads a command line: a blank is any character up to the space.
bool IsBlank(wchar_t c) {
  return c <= L' ';
}

}  // namespace

bool InstanceWindowExists(const std::wstring& title) {
  return !title.empty() && FindWindowW(nullptr, title.c_str()) != nullptr;
}

bool SendToInstanceWindow(const std::wstring& title, unsigned message) {
  if (title.empty()) return false;
  HWND window = FindWindowW(nullptr, title.c_str());
  if (!window) return false;
  // Windows lets a program bring its window to the front only when the one in front allows it:
  // this start, which the user just made, passes that on to the running helper.
  DWORD runningProcess = 0;
  GetWindowThreadProcessId(window, &runningProcess);
  if (runningProcess) AllowSetForegroundWindow(runningProcess);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG,
                      static_cast<UINT>(kInstanceAnswerTimeout.count()), &ignored);
  return true;
}

bool WaitForInstanceWindowToGo(const std::wstring& title) {
  for (int poll = 0; poll < kQuitPolls; ++poll) {
    std::this_thread::sleep_for(kQuitPollInterval);
    if (!InstanceWindowExists(title)) return true;
  }
  return false;
}

std::wstring LoadResourceText(void* instance, unsigned id) {
  // With a zero size LoadStringW hands out a pointer to the text in the resource itself.
  const wchar_t* text = nullptr;
  const int length =
      LoadStringW(static_cast<HINSTANCE>(instance), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || !text) return std::wstring();
  return std::wstring(text, static_cast<std::size_t>(length));
}

std::wstring ArgumentText(const std::wstring& commandLine) {
  std::size_t at = 0;
  // The program's name ends at its closing quote when it begins with one, else at a blank.
  if (!commandLine.empty() && commandLine[0] == L'"') {
    const std::size_t quote = commandLine.find(L'"', 1);
    at = quote == std::wstring::npos ? commandLine.size() : quote + 1;
  } else {
    while (at < commandLine.size() && !IsBlank(commandLine[at])) ++at;
  }
  while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
  return commandLine.substr(at);
}

}  // namespace vo
