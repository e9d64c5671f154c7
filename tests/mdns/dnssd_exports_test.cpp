// A C-ABI consumer of the built library, as the helper's binding is one: opened by path, every
// entry point looked up by name. Opening starts nothing, so this needs no network.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

constexpr const char* kEntryPoints[] = {
    "DNSServiceBrowse",
    "DNSServiceResolve",
    "DNSServiceQueryRecord",
    "DNSServiceRegister",
    "DNSServiceRefSockFD",
    "DNSServiceProcessResult",
    "DNSServiceRefDeallocate",
    "TXTRecordCreate",
    "TXTRecordDeallocate",
    "TXTRecordSetValue",
    "TXTRecordGetLength",
    "TXTRecordGetBytesPtr",
    "VoDnsSdSetAllowedInterfaces",
    "VoDnsSdBackendName",
};

TEST(DnsSdLibrary, ExportsEveryEntryPointUnderItsCName) {
  void* library = ::dlopen(VO_DNSSD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const char* name : kEntryPoints) {
    EXPECT_NE(::dlsym(library, name), nullptr) << name << " is not exported";
  }
  using BackendName = const char* (*)();
  auto backendName = reinterpret_cast<BackendName>(::dlsym(library, "VoDnsSdBackendName"));
  ASSERT_NE(backendName, nullptr);
  EXPECT_EQ(backendName(), nullptr) << "a backend started before any operation";
  ::dlclose(library);
}

TEST(DnsSdLibrary, KeepsItsInnerWorkingsPrivate) {
  void* library = ::dlopen(VO_DNSSD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // Avahi's clashing libraries are opened privately, never linked; nothing of ours leaks out.
  EXPECT_EQ(::dlsym(library, "avahi_entry_group_free"), nullptr);
  EXPECT_EQ(::dlsym(library, "avahi_server_new"), nullptr);
  ::dlclose(library);
}

}  // namespace
