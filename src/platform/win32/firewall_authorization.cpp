#include "platform/win32/firewall_authorization.h"

#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <oleauto.h>

#include "platform/win32/firewall_interfaces.h"

namespace vo {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (pointer_) pointer_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  Interface** out() { return &pointer_; }
  void** outVoid() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

// A BSTR made from a wide text, freed when it goes out of scope; null when it could not be made.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

class ProfileApplications : public FirewallApplications {
 public:
  explicit ProfileApplications(firewall::Profile* profile) : profile_(profile) {}

  FirewallListing Find(const std::wstring& programPath) override {
    ComRef<firewall::AuthorizedApplications> applications;
    if (FAILED(profile_->get_AuthorizedApplications(applications.out())) || !applications.get()) {
      return FirewallListing::kUnknown;
    }
    Bstr path(programPath);
    if (!path.get()) return FirewallListing::kUnknown;
    ComRef<firewall::AuthorizedApplication> application;
    if (FAILED(applications->Item(path.get(), application.out())) || !application.get()) {
      return FirewallListing::kNotEnabled;
    }
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(application->get_Enabled(&enabled))) return FirewallListing::kUnknown;
    return enabled != VARIANT_FALSE ? FirewallListing::kEnabled : FirewallListing::kNotEnabled;
  }

  FirewallAdding Add(const std::wstring& programPath, const std::wstring& name) override {
    ComRef<firewall::AuthorizedApplication> application;
    if (FAILED(CoCreateInstance(firewall::kAuthorizedApplicationClass, nullptr,
                                CLSCTX_INPROC_SERVER, firewall::kAuthorizedApplicationInterface,
                                application.outVoid())) ||
        !application.get()) {
      return FirewallAdding::kFailed;
    }
    Bstr path(programPath);
    Bstr entryName(name);
    if (!path.get() || FAILED(application->put_ProcessImageFileName(path.get()))) {
      return FirewallAdding::kFailed;
    }
    if (!entryName.get() || FAILED(application->put_Name(entryName.get()))) {
      return FirewallAdding::kFailed;
    }
    ComRef<firewall::AuthorizedApplications> applications;
    if (FAILED(profile_->get_AuthorizedApplications(applications.out())) || !applications.get()) {
      return FirewallAdding::kFailed;
    }
    return SUCCEEDED(applications->Add(application.get())) ? FirewallAdding::kAdded
                                                           : FirewallAdding::kRefused;
  }

 private:
  firewall::Profile* profile_;
};

// The profile that the firewall applies now; false where there is no firewall to ask.
bool OpenCurrentProfile(ComRef<firewall::Profile>& profile) {
  ComRef<firewall::Manager> manager;
  if (FAILED(CoCreateInstance(firewall::kManagerClass, nullptr, CLSCTX_INPROC_SERVER,
                              firewall::kManagerInterface, manager.outVoid())) ||
      !manager.get()) {
    return false;
  }
  ComRef<firewall::Policy> policy;
  if (FAILED(manager->get_LocalPolicy(policy.out())) || !policy.get()) return false;
  return SUCCEEDED(policy->get_CurrentProfile(profile.out())) && profile.get();
}

}  // namespace

bool AdmitProgram(FirewallApplications& applications, const std::wstring& programPath) {
  if (applications.Find(programPath) == FirewallListing::kEnabled) return false;
  // Asked once more just before adding, so that only a program known to be missing is added.
  if (applications.Find(programPath) != FirewallListing::kNotEnabled) return false;
  return applications.Add(programPath, kFirewallEntryName) == FirewallAdding::kRefused;
}

bool AuthorizeFirewall(const std::wstring& programPath) {
  const HRESULT initialised =
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) return false;
  bool needsElevation = false;
  {
    ComRef<firewall::Profile> profile;
    if (!programPath.empty() && OpenCurrentProfile(profile)) {
      ProfileApplications applications(profile.get());
      needsElevation = AdmitProgram(applications, programPath);
    }
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return needsElevation;
}

}  // namespace vo
