// The checks before the first window: the Windows version, the DNS-SD library loaded by name and
// its service in the service manager's list, and the offer of the download page when either is
// missing.
#include "platform/win32/prerequisites.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/wide_text.h"
#include "unit/temp_folder.h"
#include "win32/dnssd_double/dnssd_double.h"

namespace vo {
namespace {

using test::DnsSdDouble;

constexpr std::pair<unsigned, unsigned> kDnsSdMissingBox{kDnsSdMissingTextId,
                                                         MB_YESNO | MB_ICONERROR};

// Answers every box with the same button and keeps what was shown.
class AnsweringPrompts : public Win32Prompts {
 public:
  explicit AnsweringPrompts(int answer) : answer_(answer) {}
  int ShowErrorMessage(unsigned textId, unsigned type) override {
    shown.emplace_back(textId, type);
    return answer_;
  }
  std::vector<std::pair<unsigned, unsigned>> shown;

 private:
  const int answer_;
};

class RecordingShell : public Shell {
 public:
  bool OpenUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

// A service of the test's own, installed (never started) for the test's length: the test prefix's
// service manager is shared with the tests that run beside it.
class InstalledTestService {
 public:
  InstalledTestService(const std::wstring& name, const std::wstring& displayName) {
    manager_ = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    if (!manager_) return;
    service_ = CreateServiceW(manager_, name.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                              L"C:\\windows\\system32\\cmd.exe", nullptr, nullptr, nullptr, nullptr,
                              nullptr);
  }
  ~InstalledTestService() {
    if (service_) {
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    if (manager_) CloseServiceHandle(manager_);
  }
  bool Installed() const { return service_ != nullptr; }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

TEST(CheckPrerequisites, WithoutTheLibraryOffersTheDownloadPageAndStops) {
  if (GetModuleHandleW(L"dnssd")) GTEST_SKIP() << "a test before this one loaded the library";
  struct Case {
    int answer;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {IDYES, {kDnsSdDownloadUrl}},
      {IDNO, {}},
  };
  for (const auto& c : cases) {
    AnsweringPrompts prompts(c.answer);
    RecordingShell shell;
    std::unique_ptr<DnsSdApi> loaded;
    std::string problem;
    EXPECT_FALSE(CheckPrerequisites(prompts, shell, &loaded, &problem));
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(problem, "dnssd.dll cannot be loaded (error 126)");
    EXPECT_EQ(prompts.shown, std::vector{kDnsSdMissingBox});
    EXPECT_EQ(shell.opened, c.opened) << "answer " << c.answer;
  }
}

TEST(CheckPrerequisites, PassesOnlyWhenTheServiceIsListedUnderItsExactName) {
  DnsSdDouble dnsSd;
  ASSERT_TRUE(DnsSdDouble::PutOnSearchPath());
  const std::wstring suffix = std::to_wstring(std::random_device()());
  const std::wstring name = L"Vuvarer Test Service " + suffix;
  const std::wstring displayName = L"Vuvarer Test Display " + suffix;
  InstalledTestService service(name, displayName);
  if (!service.Installed()) GTEST_SKIP() << "this service manager does not install services";

  std::wstring otherCase = name;
  for (auto& c : otherCase) c = static_cast<wchar_t>(towupper(c));
  struct Case {
    std::wstring lookedFor;
    bool passes;
  };
  const Case cases[] = {
      {name, true},  // installed and stopped
      {otherCase, false},
      {displayName, false},
      {name + L" ", false},
  };
  for (const auto& c : cases) {
    AnsweringPrompts prompts(IDNO);
    RecordingShell shell;
    std::unique_ptr<DnsSdApi> loaded;
    std::string problem;
    EXPECT_EQ(CheckPrerequisitesFor(c.lookedFor, prompts, shell, &loaded, &problem), c.passes)
        << problem;
    EXPECT_EQ(loaded != nullptr, c.passes);
    EXPECT_EQ(prompts.shown.empty(), c.passes);
    EXPECT_TRUE(shell.opened.empty());
  }

  auto services = InstalledServices();
  ASSERT_TRUE(services);
  EXPECT_TRUE(ListsService(*services, name));
}

// Read into one buffer of the size that room for 1454 entries would take, the list of a computer
// with a few hundred services no longer fits, and a check that gave up there would pass unseen.
constexpr std::size_t kOneFixedBufferBytes = 63976;
constexpr int kManyServices = 250;

TEST(InstalledServices, ReadsAListLongerThanOneFixedBufferWhole) {
  const std::wstring prefix = L"Vuvarer Bulk " + std::to_wstring(std::random_device()()) + L" ";
  // Display names are unique too.
  const std::wstring longDisplayName = prefix + std::wstring(100, L'd') + L" ";
  std::vector<std::unique_ptr<InstalledTestService>> installed;
  for (int i = 0; i < kManyServices; ++i) {
    installed.push_back(std::make_unique<InstalledTestService>(
        prefix + std::to_wstring(i), longDisplayName + std::to_wstring(i)));
    if (!installed.back()->Installed()) GTEST_SKIP() << "this service manager does not install";
  }

  auto services = InstalledServices();
  ASSERT_TRUE(services);
  std::size_t bytes = 0;
  for (const auto& service : *services) {
    bytes += sizeof(ENUM_SERVICE_STATUS_PROCESSW) +
             (service.serviceName.size() + service.displayName.size() + 2) * sizeof(wchar_t);
  }
  EXPECT_GT(bytes, kOneFixedBufferBytes);
  for (int i = 0; i < kManyServices; ++i) {
    EXPECT_TRUE(ListsService(*services, prefix + std::to_wstring(i))) << i;
  }
}

TEST(ListsService, MatchesTheServiceNameExactlyAndNeverTheDisplayName) {
  const std::vector<InstalledService> installed = {
      {L"Dhcp", L"DHCP Client"},
      {L"Bonjour Service", L"Bonjour Service"},
      {L"Spooler", L"Print Spooler"},
  };
  struct Case {
    std::vector<InstalledService> services;
    bool listed;
  };
  const Case cases[] = {
      {installed, true},
      {{{L"Bonjour Service", L"Some other display name"}}, true},
      {{{L"mDNSResponder", L"Bonjour Service"}}, false},
      {{{L"bonjour service", L"Bonjour Service"}}, false},
      {{{L"BONJOUR SERVICE", L""}}, false},
      {{{L"Bonjour Service ", L""}}, false},
      {{{L"Bonjour", L""}}, false},
      {{{L"Bonjour Service2", L""}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListsService(c.services, kDnsSdServiceName), c.listed)
        << (c.services.empty() ? "no services" : Utf8FromWide(c.services[0].serviceName));
  }
}

TEST(CheckWindowsVersion, PassesThisWindowsAndTakesNtNewerThanVersion4) {
  AnsweringPrompts prompts(IDOK);
  EXPECT_TRUE(CheckWindowsVersion(prompts));
  EXPECT_TRUE(prompts.shown.empty());

  struct Case {
    unsigned long platformId, majorVersion;
    bool supported;
  };
  const Case cases[] = {
      {VER_PLATFORM_WIN32_NT, 4, false},       // NT 4
      {VER_PLATFORM_WIN32_NT, 5, true},        // 2000, XP
      {VER_PLATFORM_WIN32_NT, 6, true},        // what 8.1 and later report without a manifest
      {VER_PLATFORM_WIN32_NT, 10, true},       // 10 and 11
      {VER_PLATFORM_WIN32_WINDOWS, 4, false},  // 95, 98, Me
      {VER_PLATFORM_WIN32_WINDOWS, 5, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSupportedWindows(c.platformId, c.majorVersion), c.supported)
        << c.platformId << "." << c.majorVersion;
  }
}

// Wine tells a program the Windows version that HKCU\Software\Wine\AppDefaults\<file name>
// names: a copy of this program under a name of its own runs as on Windows NT 4, while the tests
// beside it see the prefix's version.
constexpr wchar_t kOldWindowsChildFlag[] = L"--vo-old-windows-child";
// A Wine start takes a second or two; a child that hangs must not hang the test.
constexpr DWORD kChildLimitMs = 60000;

TEST(CheckWindowsVersion, StopsWindowsNt4WithMessage104) {
  AnsweringPrompts prompts(IDOK);
  if (std::wcsstr(GetCommandLineW(), kOldWindowsChildFlag)) {
    EXPECT_FALSE(CheckWindowsVersion(prompts));
    EXPECT_EQ(
        prompts.shown,
        (std::vector<std::pair<unsigned, unsigned>>{{kTooOldWindowsTextId, MB_OK | MB_ICONERROR}}));
    return;
  }
  if (!GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version")) {
    GTEST_SKIP() << "only Wine runs a program as on an older Windows";
  }
  test::TempFolder folder;
  const std::wstring name = L"old_windows_" + std::to_wstring(std::random_device()()) + L".exe";
  const std::filesystem::path copy = folder.Path() / name;
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::filesystem::copy_file(program, copy);
  const std::wstring key = L"Software\\Wine\\AppDefaults\\" + name;
  const wchar_t kVersion[] = L"nt40";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Version", REG_SZ, kVersion,
                            sizeof kVersion),
            ERROR_SUCCESS);

  std::wstring command = L"\"" + copy.wstring() + L"\" " + kOldWindowsChildFlag +
                         L" --gtest_filter=CheckWindowsVersion.StopsWindowsNt4WithMessage104";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child);
  DWORD waited = WAIT_FAILED;
  DWORD exitCode = 1;
  if (started) {
    waited = WaitForSingleObject(child.hProcess, kChildLimitMs);
    if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  ASSERT_TRUE(started);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(exitCode, 0u) << "the copy's own test failed";
}

}  // namespace
}  // namespace vo
