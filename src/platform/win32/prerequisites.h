#pragma once
// What the Windows program checks before it creates any window: a Windows new enough, the DNS-SD
// library, and the DNS-SD service installed beside it, without which players can neither be found
// nor pair with the helper. Where the library or the service is missing the user is offered the
// library's download page; in every failing case the program ends.
//
// The composition root calls CheckWindowsVersion first of all, then, on every start but "/kill",
// CheckPrerequisites before the single-instance test:
//   MessageBoxPrompts prompts;
//   ShellExecuteShell shell;
//   if (!CheckWindowsVersion(prompts)) return 0;
//   std::unique_ptr<DnsSdApi> dnsSd;
//   std::string problem;  // for the log
//   if (!CheckPrerequisites(prompts, shell, &dnsSd, &problem)) return 0;
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dnssd_api.h"
#include "platform/shell.h"

namespace vo {

// Texts of the program's string table.
inline constexpr unsigned kTooOldWindowsTextId = 104;  // "... requires at least Windows 2000 ..."
inline constexpr unsigned kErrorCaptionTextId = 105;   // "Error"
inline constexpr unsigned kDnsSdMissingTextId = 118;  // kDnsSdMissingMessage of app/prerequisites.h

// The DNS-SD service by the service name its installer gives it (not its display name).
inline constexpr wchar_t kDnsSdServiceName[] = L"Bonjour Service";
// The library vendor's download page for Windows.
inline constexpr char kDnsSdDownloadUrl[] = "https://support.apple.com/kb/DL999";

// The message boxes of the checks; tests answer them without a box.
class Win32Prompts {
 public:
  virtual ~Win32Prompts() = default;
  // Shows the text of the string textId with the caption "Error" (string 105), without an owner
  // window, in a box of the given type (MB_ flags); returns its answer (IDOK, IDYES, IDNO).
  virtual int ShowErrorMessage(unsigned textId, unsigned type) = 0;
};

// MessageBoxW, with the texts of this program's string table.
class MessageBoxPrompts : public Win32Prompts {
 public:
  int ShowErrorMessage(unsigned textId, unsigned type) override;
};

// The version rule: Windows NT newer than version 4 (Windows 2000 on).
bool IsSupportedWindows(unsigned long platformId, unsigned long majorVersion);

// True on a supported Windows. Otherwise message 104 and false; false without a message when
// the version cannot be read.
bool CheckWindowsVersion(Win32Prompts& prompts);

// One entry of the service manager's list.
struct InstalledService {
  std::wstring serviceName;
  std::wstring displayName;
};

// Whether the list holds the service under its service name, exactly, letter case included.
bool ListsService(const std::vector<InstalledService>& services, std::wstring_view serviceName);

// The drivers and services installed on this computer, running or not; nothing when the service
// manager cannot be opened or cannot list them.
std::optional<std::vector<InstalledService>> InstalledServices();

// Loads the DNS-SD library ("dnssd" in the system's search order) and looks for its service. True
// when the program may go on: *loaded then holds the library, which stays loaded until the process
// ends. When the service manager cannot tell, the service test is passed over, and the DNS-SD
// calls report their own failures later. When the library or the service is missing: message
// 118 as a Yes/No box, the download page opened on Yes, and false; *problem says which, for the
// log.
bool CheckPrerequisites(Win32Prompts& prompts, Shell& shell, std::unique_ptr<DnsSdApi>* loaded,
                        std::string* problem = nullptr);
// The same with the service looked for named: tests use services of their own.
bool CheckPrerequisitesFor(std::wstring_view serviceName, Win32Prompts& prompts, Shell& shell,
                           std::unique_ptr<DnsSdApi>* loaded, std::string* problem);

}  // namespace vo
