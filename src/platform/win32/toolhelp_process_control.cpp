#include "platform/win32/toolhelp_process_control.h"

#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <tlhelp32.h>

#include "platform/win32/wide_text.h"

namespace vo {

namespace {

// The player's application class and the interface asked of it.
constexpr GUID kPlayerApplicationClass = {
    0xDC0C2640, 0x1415, 0x4644, {0x87, 0x5C, 0x6F, 0x4D, 0x76, 0x98, 0x39, 0xBA}};
constexpr GUID kPlayerApplicationInterface = {
    0x9DD6680B, 0x3EDC, 0x40DB, {0xA7, 0x71, 0xE6, 0xFE, 0x48, 0x32, 0xE3, 0x4A}};

class Snapshot {
 public:
  Snapshot() : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)) {}
  ~Snapshot() {
    if (valid()) CloseHandle(handle_);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

bool ToolhelpProcessControl::IsRunning(std::string_view processName) {
  if (processName.empty()) return false;
  const std::optional<std::wstring> wanted = WideFromUtf8(processName);
  if (!wanted) return false;
  Snapshot snapshot;
  if (!snapshot.valid()) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (std::wstring_view(entry.szExeFile).find(*wanted) != std::wstring_view::npos) return true;
  }
  return false;
}

bool ToolhelpProcessControl::Launch(const std::string& commandLine) {
  std::optional<std::wstring> command = WideFromUtf8(commandLine);
  if (!command || command->empty()) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, which must therefore be a buffer of its own.
  if (!CreateProcessW(nullptr, command->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool ToolhelpProcessControl::LaunchOwnPlayer() {
  // Any thread may ask (a phone's login on the server's thread): COM is set up around the call.
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IUnknown* player = nullptr;
  const HRESULT created =
      CoCreateInstance(kPlayerApplicationClass, nullptr, CLSCTX_LOCAL_SERVER,
                       kPlayerApplicationInterface, reinterpret_cast<void**>(&player));
  const bool started = SUCCEEDED(created) && player;
  if (player) player->Release();
  if (SUCCEEDED(initialised)) CoUninitialize();
  return started;
}

}  // namespace vo
