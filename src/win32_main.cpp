// The Windows program's entry: reads the command line, finds a running helper by its window's
// title, asks the firewall to admit the program, wires the Win32 services to the helper and runs
// the configuration window as the main loop. The Linux program's entry is main.cpp.
#include <winsock2.h>
// winsock2.h before windows.h, which would otherwise bring in the older winsock.h.
#include <windows.h>
// After windows.h, which it builds on.
#include <objbase.h>

#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/helper_threads.h"
#include "app/settings.h"
#include "app/status_display.h"
#include "app/update_check.h"
#include "platform/portable/steady_clock.h"
#include "platform/socket.h"
#include "platform/win32/elevated_relaunch.h"
#include "platform/win32/firewall_authorization.h"
#include "platform/win32/instance_window.h"
#include "platform/win32/local_addresses.h"
#include "platform/win32/prerequisites.h"
#include "platform/win32/registry_settings_store.h"
#include "platform/win32/run_key_autostart_entry.h"
#include "platform/win32/shell_execute_shell.h"
#include "platform/win32/toolhelp_process_control.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/wininet_http_client.h"
#include "platform/win32/winsock_socket.h"
#include "ui/win32/win32_front_end.h"

namespace {

using namespace vo;

// Titles of the string table by which starts of the program find each other: the configuration
// window's, and one that no window of this program bears but "/kill" also asks.
constexpr unsigned kConfigTitleId = 110;
constexpr unsigned kServerTitleId = 111;

// What the elevated copy is started with, also after "/serverforce": the autostart's start.
constexpr wchar_t kElevatedParameters[] = L" /server";

// "/kill": asks the running helper to quit and waits about three seconds for its window to go.
void AskToQuit(HINSTANCE instance) {
  SendToInstanceWindow(LoadResourceText(instance, kServerTitleId), kKillMessage);
  const std::wstring title = LoadResourceText(instance, kConfigTitleId);
  SendToInstanceWindow(title, kKillMessage);
  WaitForInstanceWindowToGo(title);
}

// The phone server's port is taken: the user can free it or choose another.
void TellPortTaken(int port) {
  const std::string text = "Vuvarer Ovozed cannot listen on TCP port " + std::to_string(port) +
                           "; another program may hold it. Stop it, or set another Port in the "
                           "registry key HKEY_CURRENT_USER\\" +
                           kSettingsKeyPath + ", then start Vuvarer Ovozed again.";
  MessageBoxW(nullptr, WideFromUtf8(text).value_or(L"").c_str(), L"Vuvarer Ovozed",
              MB_OK | MB_ICONWARNING);
}

// Runs the helper until its window's loop ends.
void RunHelper(HINSTANCE instance, bool background, std::unique_ptr<DnsSdApi> dnsSd,
               ShellExecuteShell& shell, const Win32Folders& folders) {
  RegistrySettingsStore settingsStore;
  WinInetHttpClient httpClient;
  ToolhelpProcessControl processes;
  SteadyClock clock;
  Platform platform{&settingsStore, &httpClient,        &processes,
                    &clock,         folders.dataFolder, dnsSd.get()};
  platform.updateDownloadFile = kInstallerFileName;
  HelperState state(platform, folders.logFile);
  LoadSettings(state);
  LoadRememberedPlayer(state);
  state.windowMayShow = !background;

  RunKeyAutostartEntry autostart(CurrentProgramPath());
  // A background start is the autostart value's: it writes the value again, as a repair.
  if (background) autostart.Write();

  const int port = state.CurrentSettings().port;
  std::unique_ptr<SocketServer> listener;
  try {
    listener = OpenSocketServer(port);
  } catch (const SocketError&) {
    state.log.Write("Cannot listen on port " + std::to_string(port));
    TellPortTaken(port);
    return;
  }
  HelperThreads threads(state, *listener, dnsSd.get(), LocalIpv4Addresses());
  RunWin32FrontEnd(instance, state, Win32Services{&autostart, &shell, folders.logFile});
  // The threads end here, before the state they share goes.
  threads.Stop();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  CoInitialize(nullptr);
  MessageBoxPrompts prompts;
  if (!CheckWindowsVersion(prompts)) return 0;
  // The whole text after the program's name, as Windows hands it over, compared exactly.
  const StartMode mode = StartModeOf(Utf8FromWide(ArgumentText(GetCommandLineW())));
  if (mode == StartMode::kKill) {
    AskToQuit(instance);
    return 0;
  }
  const bool background = mode != StartMode::kInteractive;
  const std::wstring program = CurrentProgramPathWide();
  const bool needsElevation = AuthorizeFirewall(program);
  // An elevated copy that the firewall still refuses would start another one for ever.
  if (background && needsElevation && !program.empty() && !IsElevated()) {
    RelaunchElevated(program, kElevatedParameters);
    return 0;
  }
  ShellExecuteShell shell;
  std::unique_ptr<DnsSdApi> dnsSd;
  if (!CheckPrerequisites(prompts, shell, &dnsSd)) return 0;

  const Win32Folders folders = FindWin32Folders();
  const std::wstring title = LoadResourceText(instance, kConfigTitleId);
  if (mode == StartMode::kInteractive && SendToInstanceWindow(title, kShowMessage)) return 0;
  if (mode == StartMode::kServer && SendToInstanceWindow(title, kServerMessage)) {
    CoUninitialize();
    RemoveScratchFiles(folders.dataFolder);
    return 0;
  }
  // Earlier versions kept the player's last reply (the user's library) in a scratch file.
  RemoveScratchFiles(folders.dataFolder);
  RunHelper(instance, background, std::move(dnsSd), shell, folders);
  CoUninitialize();
  RemoveScratchFiles(folders.dataFolder);
  return 0;
}
