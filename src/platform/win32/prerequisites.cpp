#include "platform/win32/prerequisites.h"

#include <windows.h>

#include <algorithm>

#include "platform/dnssd/loaded_dnssd_api.h"
#include "platform/win32/wide_text.h"

namespace vo {

namespace {

// A text of the string table is at most this many characters.
constexpr int kMaxResourceTextLength = 259;
// All drivers and all services of their own or shared processes: the DNS-SD service is one of
// the latter, and the list is walked whatever kind each entry is.
constexpr DWORD kListedServiceTypes = SERVICE_DRIVER | SERVICE_WIN32;
// The service manager tells the size the list needs before it is read; the list may grow between
// the two calls (a service installed meanwhile), so it is read in a few rounds that go on where the
// last one stopped. A list that would not settle, or that claims more than a machine can have,
// counts as one the manager cannot give.
constexpr int kMaxListingRounds = 8;
constexpr DWORD kMaxServiceListBytes = 16 * 1024 * 1024;

std::wstring ResourceText(unsigned id) {
  wchar_t text[kMaxResourceTextLength + 1] = {};
  int length = LoadStringW(GetModuleHandleW(nullptr), id, text, kMaxResourceTextLength + 1);
  return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

struct ServiceManagerCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceManager = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceManagerCloser>;

// Offers the download page; the caller ends the program whatever the answer.
void OfferDownload(Win32Prompts& prompts, Shell& shell) {
  if (prompts.ShowErrorMessage(kDnsSdMissingTextId, MB_YESNO | MB_ICONERROR) == IDYES) {
    shell.OpenUrl(kDnsSdDownloadUrl);
  }
}

}  // namespace

int MessageBoxPrompts::ShowErrorMessage(unsigned textId, unsigned type) {
  return MessageBoxW(nullptr, ResourceText(textId).c_str(),
                     ResourceText(kErrorCaptionTextId).c_str(), type);
}

bool IsSupportedWindows(unsigned long platformId, unsigned long majorVersion) {
  return platformId == VER_PLATFORM_WIN32_NT && majorVersion > 4;
}

bool CheckWindowsVersion(Win32Prompts& prompts) {
  // Windows may report an older version than it is (6.2 on 8.1 and later, unless the manifest
  // names them): still newer than 4, which is all that is asked here.
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return false;
  if (IsSupportedWindows(version.dwPlatformId, version.dwMajorVersion)) return true;
  prompts.ShowErrorMessage(kTooOldWindowsTextId, MB_OK | MB_ICONERROR);
  return false;
}

bool ListsService(const std::vector<InstalledService>& services, std::wstring_view serviceName) {
  return std::any_of(services.begin(), services.end(), [&](const InstalledService& service) {
    return service.serviceName == serviceName;
  });
}

std::optional<std::vector<InstalledService>> InstalledServices() {
  ServiceManager manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW,
                                        SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return std::nullopt;
  std::vector<InstalledService> services;
  // Entries hold pointers: the buffer is aligned for them.
  std::vector<ENUM_SERVICE_STATUS_PROCESSW> buffer;
  DWORD resume = 0;
  for (int round = 0; round < kMaxListingRounds; ++round) {
    DWORD needed = 0;
    DWORD count = 0;
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(ENUM_SERVICE_STATUS_PROCESSW));
    BOOL complete = EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, kListedServiceTypes,
                                          SERVICE_STATE_ALL, reinterpret_cast<BYTE*>(buffer.data()),
                                          size, &needed, &count, &resume, nullptr);
    if (!complete && GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    for (DWORD i = 0; i < count; ++i) {
      const ENUM_SERVICE_STATUS_PROCESSW& entry = buffer[i];
      services.push_back({entry.lpServiceName ? entry.lpServiceName : L"",
                          entry.lpDisplayName ? entry.lpDisplayName : L""});
    }
    if (complete) return services;
    if (needed == 0 || needed > kMaxServiceListBytes) return std::nullopt;
    buffer.assign(needed / sizeof(ENUM_SERVICE_STATUS_PROCESSW) + 1, {});
  }
  return std::nullopt;
}

bool CheckPrerequisites(Win32Prompts& prompts, Shell& shell, std::unique_ptr<DnsSdApi>* loaded,
                        std::string* problem) {
  return CheckPrerequisitesFor(kDnsSdServiceName, prompts, shell, loaded, problem);
}

bool CheckPrerequisitesFor(std::wstring_view serviceName, Win32Prompts& prompts, Shell& shell,
                           std::unique_ptr<DnsSdApi>* loaded, std::string* problem) {
  std::string loadError;
  std::unique_ptr<DnsSdApi> library = LoadedDnsSdApi::Load(&loadError);
  if (!library) {
    if (problem) *problem = loadError;
    OfferDownload(prompts, shell);
    return false;
  }
  // Whether the service runs is not asked: an installed service that is stopped passes.
  std::optional<std::vector<InstalledService>> services = InstalledServices();
  if (services && !ListsService(*services, serviceName)) {
    if (problem) *problem = "the service \"" + Utf8FromWide(serviceName) + "\" is not installed";
    OfferDownload(prompts, shell);
    return false;
  }
  if (loaded) *loaded = std::move(library);
  return true;
}

}  // namespace vo
