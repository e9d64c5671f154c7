#include "platform/win32/firewall_authorization.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/firewall_interfaces.h"

namespace vo {
namespace {

using L = FirewallListing;
using A = FirewallAdding;

class FakeApplications : public FirewallApplications {
 public:
  FakeApplications(std::vector<L> listings, A adding)
      : listings_(std::move(listings)), adding_(adding) {}
  FirewallListing Find(const std::wstring&) override {
    const L listing = listings_.at(finds_ < listings_.size() ? finds_ : listings_.size() - 1);
    ++finds_;
    return listing;
  }
  FirewallAdding Add(const std::wstring& path, const std::wstring& name) override {
    added.push_back(path + L"|" + name);
    return adding_;
  }

  std::vector<std::wstring> added;

 private:
  std::vector<L> listings_;
  std::size_t finds_ = 0;
  A adding_;
};

struct AdmitCase {
  const char* name;
  std::vector<L> listings;  // the answers to the look-ups, in order; the last one repeats
  A adding;
  bool added;
  bool needsElevation;
};

TEST(FirewallAuthorizationTest, AddsAMissingProgramAndAsksForElevationOnlyWhenRefused) {
  const AdmitCase cases[] = {
      {"AdmittedAlready", {L::kEnabled}, A::kAdded, false, false},
      {"Missing", {L::kNotEnabled}, A::kAdded, true, false},
      {"MissingAndRefused", {L::kNotEnabled}, A::kRefused, true, true},
      {"MissingEntryNotMade", {L::kNotEnabled}, A::kFailed, true, false},
      {"FirewallCannotTell", {L::kUnknown}, A::kRefused, false, false},
      {"CannotTellThenMissing", {L::kUnknown, L::kNotEnabled}, A::kRefused, true, true},
      {"AdmittedMeanwhile", {L::kNotEnabled, L::kEnabled}, A::kRefused, false, false},
  };
  const std::wstring program = L"C:\\Program Files\\Vuvarer Ovozed\\vuvarer-ovozed.exe";
  for (const AdmitCase& c : cases) {
    FakeApplications applications(c.listings, c.adding);
    EXPECT_EQ(AdmitProgram(applications, program), c.needsElevation) << c.name;
    const std::vector<std::wstring> added = {program + L"|VuvarerOvozed"};
    EXPECT_EQ(applications.added, c.added ? added : std::vector<std::wstring>{}) << c.name;
  }
}

TEST(FirewallAuthorizationTest, RunsThroughWhateverFirewallThisSystemHas) {
  // Wherever the classes are missing or refuse, nothing changes and nothing needs elevation;
  // where they exist the answer depends on the user's rights. Either way the call returns, and
  // leaves COM as it found it for the caller.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  AuthorizeFirewall(L"C:\\Program Files\\Vuvarer Ovozed\\vuvarer-ovozed.exe");
  AuthorizeFirewall(L"");
  IUnknown* unknown = nullptr;
  EXPECT_EQ(CoGetMalloc(1, reinterpret_cast<IMalloc**>(&unknown)), S_OK);
  if (unknown) unknown->Release();
  CoUninitialize();
}

// A method's place in our declaration: GCC keeps a virtual method's table offset in bytes, plus
// one, in the pointer to it.
template <typename Method>
long DeclaredSlot(Method method) {
  std::ptrdiff_t raw = 0;
  std::memcpy(&raw, &method, sizeof raw);
  return static_cast<long>((raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

struct SlotCase {
  const wchar_t* name;
  INVOKEKIND kind;
  long declared;
};

// The place of each method that the helper calls, as the system's own type description of the
// interface gives it.
void ExpectSlotsMatch(IDispatch* object, const std::vector<SlotCase>& cases) {
  ITypeInfo* info = nullptr;
  ASSERT_TRUE(SUCCEEDED(object->GetTypeInfo(0, 0, &info)) && info);
  for (const SlotCase& c : cases) {
    MEMBERID member = 0;
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    ASSERT_TRUE(SUCCEEDED(info->GetIDsOfNames(&name, 1, &member))) << c.name;
    TYPEATTR* attributes = nullptr;
    ASSERT_TRUE(SUCCEEDED(info->GetTypeAttr(&attributes)));
    bool found = false;
    for (UINT i = 0; i < attributes->cFuncs && !found; ++i) {
      FUNCDESC* function = nullptr;
      if (FAILED(info->GetFuncDesc(i, &function))) continue;
      if (function->memid == member && function->invkind == c.kind) {
        found = true;
        EXPECT_EQ(function->oVft / static_cast<long>(sizeof(void*)), c.declared) << c.name;
      }
      info->ReleaseFuncDesc(function);
    }
    info->ReleaseTypeAttr(attributes);
    EXPECT_TRUE(found) << c.name;
  }
  info->Release();
}

TEST(FirewallAuthorizationTest, DeclaredMethodsSitWhereTheSystemsTypeDescriptionPutsThem) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  firewall::Manager* manager = nullptr;
  if (FAILED(CoCreateInstance(firewall::kManagerClass, nullptr, CLSCTX_INPROC_SERVER,
                              firewall::kManagerInterface, reinterpret_cast<void**>(&manager)))) {
    CoUninitialize();
    GTEST_SKIP() << "this system has no firewall classes";
  }
  using namespace firewall;
  ExpectSlotsMatch(manager,
                   {{L"LocalPolicy", INVOKE_PROPERTYGET, DeclaredSlot(&Manager::get_LocalPolicy)}});
  Policy* policy = nullptr;
  ASSERT_TRUE(SUCCEEDED(manager->get_LocalPolicy(&policy)) && policy);
  ExpectSlotsMatch(
      policy, {{L"CurrentProfile", INVOKE_PROPERTYGET, DeclaredSlot(&Policy::get_CurrentProfile)}});
  Profile* profile = nullptr;
  ASSERT_TRUE(SUCCEEDED(policy->get_CurrentProfile(&profile)) && profile);
  ExpectSlotsMatch(profile, {{L"AuthorizedApplications", INVOKE_PROPERTYGET,
                              DeclaredSlot(&Profile::get_AuthorizedApplications)}});
  AuthorizedApplications* applications = nullptr;
  ASSERT_TRUE(SUCCEEDED(profile->get_AuthorizedApplications(&applications)) && applications);
  ExpectSlotsMatch(applications,
                   {{L"Item", INVOKE_FUNC, DeclaredSlot(&AuthorizedApplications::Item)},
                    {L"Add", INVOKE_FUNC, DeclaredSlot(&AuthorizedApplications::Add)}});
  AuthorizedApplication* application = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(kAuthorizedApplicationClass, nullptr, CLSCTX_INPROC_SERVER,
                                         kAuthorizedApplicationInterface,
                                         reinterpret_cast<void**>(&application))));
  ExpectSlotsMatch(
      application,
      {{L"Enabled", INVOKE_PROPERTYGET, DeclaredSlot(&AuthorizedApplication::get_Enabled)},
       {L"Name", INVOKE_PROPERTYPUT, DeclaredSlot(&AuthorizedApplication::put_Name)},
       {L"ProcessImageFileName", INVOKE_PROPERTYPUT,
        DeclaredSlot(&AuthorizedApplication::put_ProcessImageFileName)}});
  application->Release();
  applications->Release();
  profile->Release();
  policy->Release();
  manager->Release();
  CoUninitialize();
}

}  // namespace
}  // namespace vo
