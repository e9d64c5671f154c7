// The binding to a DNS-SD library loaded at run time: a library that lacks entry points is used
// for what it has, and what it lacks is reported, never called.
#include "platform/dnssd/loaded_dnssd_api.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace vo {
namespace {

TEST(LoadedDnsSdApi, NeverCallsAnEntryPointTheLibraryLacks) {
  ::setenv("VO_DNSSD_LIBRARY", VO_PARTIAL_DNSSD_LIBRARY, 1);
  std::string error;
  auto api = LoadedDnsSdApi::Load(&error);
  ::unsetenv("VO_DNSSD_LIBRARY");
  ASSERT_NE(api, nullptr) << error;
  auto browses = reinterpret_cast<int (*)()>(api->EntryPoint("PartialLibraryBrowses"));
  ASSERT_NE(browses, nullptr);

  std::int32_t result = 0;
  auto browse = api->Browse(
      0, 0, "_touch-able._tcp.", [](const BrowseReply&) {}, &result);
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(result, kDnsSdNoError);
  EXPECT_EQ(browses(), 1);
  // No socket, no processing and no release in this library: nothing waits, nothing is called.
  EXPECT_EQ(browse->Socket(), -1);
  EXPECT_FALSE(browse->WaitForReply(std::chrono::milliseconds(10)));
  EXPECT_TRUE(api->WaitForReplies({browse.get(), nullptr}, std::chrono::milliseconds(10)).empty());
  EXPECT_EQ(browse->ProcessResult(), kDnsSdMissingEntryPoint);
  browse.reset();

  auto resolve = api->Resolve(
      0, 0, "a", "_touch-able._tcp.", "local.", [](const ResolveReply&) {}, &result);
  EXPECT_EQ(resolve, nullptr);
  EXPECT_EQ(result, kDnsSdMissingEntryPoint);
  auto query = api->QueryRecord(
      0, 0, "a.local.", kDnsTypeA, kDnsClassIn, [](const RecordReply&) {}, &result);
  EXPECT_EQ(query, nullptr);
  auto registration = api->Register(
      0, 0, "a", "_touch-remote._tcp.", 8910, "", [](const RegisterReply&) {}, &result);
  EXPECT_EQ(registration, nullptr);
  EXPECT_EQ(result, kDnsSdMissingEntryPoint);
  EXPECT_EQ(api->BuildTxtRecord({{"txtvers", "1"}}), "");
  EXPECT_FALSE(api->SetAllowedInterfaces("lo"));
  EXPECT_EQ(api->BackendName(), std::nullopt);
}

TEST(LoadedDnsSdApi, ReportsALibraryThatCannotBeLoaded) {
  ::setenv("VO_DNSSD_LIBRARY", "/nonexistent/libvo-dnssd.so", 1);
  std::string error;
  EXPECT_EQ(LoadedDnsSdApi::Load(&error), nullptr);
  ::unsetenv("VO_DNSSD_LIBRARY");
  EXPECT_NE(error.find("/nonexistent/libvo-dnssd.so: no such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace vo
