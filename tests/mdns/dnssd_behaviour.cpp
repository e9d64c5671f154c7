#include "mdns/dnssd_behaviour.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <net/if.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "mdns/dnssd_calls.h"

namespace vo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Generous bounds for what takes well under a second on a quiet loopback; a registration probes
// its name first (about two seconds).
constexpr auto kDiscoveryTimeout = 10s;
constexpr auto kRegistrationTimeout = 10s;

constexpr char kPlayerName[] = "Studio Library";
constexpr char kPlayerType[] = "_touch-able._tcp";
constexpr int kPlayerPort = 3689;

// Peers take service types without the root's dot.
std::string WithoutFinalDot(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

const BrowseReply* FindBrowse(const ReplyLog<BrowseReply>& log, const std::string& name,
                              bool added) {
  for (const BrowseReply& reply : log.replies) {
    bool isAdd = (reply.flags & kDNSServiceFlagsAdd) != 0;
    if (reply.name == name && isAdd == added && reply.error == kDNSServiceErr_NoError) {
      return &reply;
    }
  }
  return nullptr;
}

// Registers through the library and waits for the first reply of the registration.
RegisterReply RegisterAndWait(OwnedReference& ref, const char* name, const char* type,
                              DNSServiceFlags flags = 0) {
  ReplyLog<RegisterReply> log;
  DNSServiceRef started = nullptr;
  EXPECT_EQ(DNSServiceRegister(&started, flags, 0, name, type, nullptr, nullptr, htons(kRemotePort),
                               0, nullptr, RecordRegister, &log),
            kDNSServiceErr_NoError);
  ref.reset(started);
  const RegisterReply* reply =
      started != nullptr ? WaitForFirst(started, log, kRegistrationTimeout) : nullptr;
  if (reply == nullptr) {
    ADD_FAILURE() << "no registration reply for " << name;
    return {};
  }
  return *reply;
}

TEST(DnsSdBackend, TheFirstOperationStartsTheBackendTheSandboxCallsFor) {
  const char* backend = BackendOfFirstOperation();
  ASSERT_NE(backend, nullptr);
  EXPECT_STREQ(backend, kExpectedBackend.name);
  EXPECT_EQ(VoDnsSdSetAllowedInterfaces("lo"), kExpectedBackend.allowedInterfacesOnceRunning);
}

TEST(DnsSdRegistration, PeersSeeTheRemoteServiceWithItsExactTxtRecord) {
  ZeroconfBrowser browser(WithoutFinalDot(kRemoteType));
  OwnedReference ref;
  ReplyLog<RegisterReply> log;
  ASSERT_EQ(RegisterRemote(ref, log), kDNSServiceErr_NoError);
  const RegisterReply* first = WaitForFirst(ref.get(), log, kRegistrationTimeout);
  ASSERT_NE(first, nullptr);
  const RegisterReply& registered = *first;
  EXPECT_EQ(registered.error, kDNSServiceErr_NoError);
  EXPECT_EQ(registered.flags & kDNSServiceFlagsAdd, kDNSServiceFlagsAdd);
  EXPECT_EQ(registered.name, kRemoteName);
  EXPECT_EQ(registered.type, kRemoteType);
  EXPECT_EQ(registered.domain, "local.");

  auto found = browser.WaitForFound(kRemoteName, kDiscoveryTimeout);
  ASSERT_TRUE(found) << "zeroconf did not find the registration";
  EXPECT_THAT(*found, HasSubstr(" port=8910 "));
  EXPECT_THAT(*found, HasSubstr(" txt=" + Hex(std::string(kRemoteTxtWire))));
}

TEST(DnsSdRegistration, ANameThisProcessHoldsAlreadyGetsAnother) {
  OwnedReference first;
  OwnedReference second;
  EXPECT_EQ(RegisterAndWait(first, "Held Twice", "_vo-twice._tcp.").name, "Held Twice");
  EXPECT_EQ(RegisterAndWait(second, "Held Twice", "_vo-twice._tcp.").name, "Held Twice #2");
}

TEST_P(PeerTest, ANameAPeerHoldsGetsAnotherUnlessRenamingIsRefused) {
  // Records that differ from ours (another port): identical ones would simply be shared.
  auto holder =
      Announce(GetParam(), WithoutFinalDot(kRemoteType), kRemoteName, kRemotePort + 1, {});
  ASSERT_TRUE(holder->WaitUntilAnnounced(kRegistrationTimeout));
  struct Case {
    DNSServiceFlags flags;
    DNSServiceErrorType error;
    std::string name;
  };
  const Case cases[] = {
      {0, kDNSServiceErr_NoError, std::string(kRemoteName) + " #2"},
      {kDNSServiceFlagsNoAutoRename, kDNSServiceErr_NameConflict, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    OwnedReference ref;
    RegisterReply reply = RegisterAndWait(ref, kRemoteName, kRemoteType, c.flags);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(reply.name, c.name);
  }
}

TEST_P(PeerTest, BrowsesResolvesAndQueriesAnAnnouncedPlayerAndSeesItGo) {
  auto player = Announce(GetParam(), kPlayerType, kPlayerName, kPlayerPort,
                         {"CtlN=Studio Library", "DbId=4F2A", "txtvers=1"});
  ASSERT_TRUE(player->WaitUntilAnnounced(kRegistrationTimeout));

  OwnedReference browse;
  ReplyLog<BrowseReply> browsed;
  ASSERT_EQ(Browse(browse, browsed, "_touch-able._tcp."), kDNSServiceErr_NoError);
  ASSERT_TRUE(ProcessUntil(browse.get(), kDiscoveryTimeout,
                           [&] { return FindBrowse(browsed, kPlayerName, true) != nullptr; }));
  BrowseReply found = *FindBrowse(browsed, kPlayerName, true);
  EXPECT_EQ(found.type, "_touch-able._tcp.");
  EXPECT_EQ(found.domain, "local.");
  EXPECT_EQ(found.interfaceIndex, ::if_nametoindex("lo"));

  DNSServiceRef started = nullptr;
  ReplyLog<ResolveReply> resolved;
  ASSERT_EQ(DNSServiceResolve(&started, kDNSServiceFlagsForceMulticast, found.interfaceIndex,
                              found.name.c_str(), found.type.c_str(), found.domain.c_str(),
                              RecordResolve, &resolved),
            kDNSServiceErr_NoError);
  OwnedReference resolve(started);
  const ResolveReply* resolvedFirst = WaitForFirst(resolve.get(), resolved, kDiscoveryTimeout);
  ASSERT_NE(resolvedFirst, nullptr);
  const ResolveReply& service = *resolvedFirst;
  EXPECT_EQ(service.error, kDNSServiceErr_NoError);
  EXPECT_EQ(service.fullName, "Studio\\032Library._touch-able._tcp.local.");
  EXPECT_EQ(service.hostTarget, player->HostTarget());
  EXPECT_EQ(service.port, htons(kPlayerPort));
  EXPECT_EQ(service.txt, std::string("\x13"
                                     "CtlN=Studio Library"
                                     "\x09"
                                     "DbId=4F2A"
                                     "\x09"
                                     "txtvers=1"));

  ReplyLog<RecordReply> addresses;
  ASSERT_EQ(DNSServiceQueryRecord(&started, kDNSServiceFlagsLongLivedQuery, service.interfaceIndex,
                                  service.hostTarget.c_str(), kDNSServiceType_A,
                                  kDNSServiceClass_IN, RecordRecord, &addresses),
            kDNSServiceErr_NoError);
  OwnedReference query(started);
  const RecordReply* addressFirst = WaitForFirst(query.get(), addresses, kDiscoveryTimeout);
  ASSERT_NE(addressFirst, nullptr);
  const RecordReply& address = *addressFirst;
  EXPECT_EQ(address.error, kDNSServiceErr_NoError);
  EXPECT_EQ(address.flags & kDNSServiceFlagsAdd, kDNSServiceFlagsAdd);
  EXPECT_EQ(address.fullName, service.hostTarget);
  EXPECT_EQ(address.rrtype, kDNSServiceType_A);
  EXPECT_EQ(address.rrclass, kDNSServiceClass_IN);
  EXPECT_EQ(address.rdata, std::string("\x7f\x00\x00\x01", 4));
  EXPECT_GT(address.ttl, 0u);

  player->Withdraw();
  EXPECT_TRUE(ProcessUntil(browse.get(), kDiscoveryTimeout, [&] {
    return FindBrowse(browsed, kPlayerName, false) != nullptr;
  })) << "the player's goodbye was not reported as a removal";
}

TEST(DnsSdReference, SocketIsReadableExactlyWhileAReplyWaits) {
  constexpr char kType[] = "_vo-readiness._tcp.";
  OwnedReference browse;
  ReplyLog<BrowseReply> browsed;
  ASSERT_EQ(Browse(browse, browsed, kType), kDNSServiceErr_NoError);
  EXPECT_FALSE(ReplyWaits(browse.get(), 500ms)) << "readable while nothing offers the type";

  OwnedReference one;
  OwnedReference two;
  ASSERT_EQ(RegisterAndWait(one, "Readiness One", kType).error, kDNSServiceErr_NoError);
  ASSERT_EQ(RegisterAndWait(two, "Readiness Two", kType).error, kDNSServiceErr_NoError);
  ASSERT_TRUE(ReplyWaits(browse.get(), kDiscoveryTimeout));
  // Both services stand; give the second browse event time to be queued behind the first.
  std::this_thread::sleep_for(500ms);

  ASSERT_EQ(DNSServiceProcessResult(browse.get()), kDNSServiceErr_NoError);
  ASSERT_EQ(browsed.replies.size(), 1u) << "one call runs one reply";
  EXPECT_EQ(browsed.replies[0].flags, kDNSServiceFlagsAdd | kDNSServiceFlagsMoreComing);
  EXPECT_TRUE(ReplyWaits(browse.get(), 0ms));

  ASSERT_EQ(DNSServiceProcessResult(browse.get()), kDNSServiceErr_NoError);
  ASSERT_EQ(browsed.replies.size(), 2u);
  EXPECT_EQ(browsed.replies[1].flags, kDNSServiceFlagsAdd);
  EXPECT_FALSE(ReplyWaits(browse.get(), 0ms)) << "readable with no reply left";
}

TEST(DnsSdReference, ReleasingInsideItsOwnReplyEndsItAndLaterCallsAreRefused) {
  constexpr char kType[] = "_vo-release._tcp.";
  OwnedReference service;
  ASSERT_EQ(RegisterAndWait(service, "Released Inside", kType).error, kDNSServiceErr_NoError);

  ReplyLog<BrowseReply> browsed;
  browsed.onReply = [](DNSServiceRef self) { DNSServiceRefDeallocate(self); };
  DNSServiceRef browse = nullptr;
  ASSERT_EQ(DNSServiceBrowse(&browse, 0, 0, kType, nullptr, RecordBrowse, &browsed),
            kDNSServiceErr_NoError);
  ASSERT_TRUE(ReplyWaits(browse, kDiscoveryTimeout));
  EXPECT_EQ(DNSServiceProcessResult(browse), kDNSServiceErr_NoError);
  EXPECT_EQ(browsed.replies.size(), 1u);

  // The released reference is refused without being read; releasing it again does nothing.
  EXPECT_EQ(DNSServiceRefSockFD(browse), -1);
  EXPECT_EQ(DNSServiceProcessResult(browse), kDNSServiceErr_BadReference);
  DNSServiceRefDeallocate(browse);
}

TEST(DnsSdReference, ReleasingFromAnotherThreadWakesAWaitingProcessCall) {
  ReplyLog<BrowseReply> browsed;
  DNSServiceRef browse = nullptr;
  ASSERT_EQ(DNSServiceBrowse(&browse, 0, 0, "_vo-nobody._tcp.", nullptr, RecordBrowse, &browsed),
            kDNSServiceErr_NoError);
  auto waiting =
      std::async(std::launch::async, [browse] { return DNSServiceProcessResult(browse); });
  // Let the call reach its wait; the outcome is the same if the release comes first.
  std::this_thread::sleep_for(200ms);
  DNSServiceRefDeallocate(browse);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the waiting call hangs";
  EXPECT_EQ(waiting.get(), kDNSServiceErr_BadReference);
  EXPECT_TRUE(browsed.replies.empty());
}

TEST(DnsSdEntryPoints, RefuseBadArgumentsWithoutStartingAnything) {
  const char kRunsPastItsEnd[] =
      "\x05"
      "ab";
  struct Case {
    const char* what;
    std::function<DNSServiceErrorType(DNSServiceRef*)> call;
    DNSServiceErrorType error;
  };
  const Case cases[] = {
      {"browse without a type",
       [](DNSServiceRef* ref) {
         return DNSServiceBrowse(ref, 0, 0, nullptr, nullptr, RecordBrowse, nullptr);
       },
       kDNSServiceErr_BadParam},
      {"browse for a malformed type",
       [](DNSServiceRef* ref) {
         return DNSServiceBrowse(ref, 0, 0, "touch able", nullptr, RecordBrowse, nullptr);
       },
       kDNSServiceErr_BadParam},
      {"browse without a reply function",
       [](DNSServiceRef* ref) {
         return DNSServiceBrowse(ref, 0, 0, "_touch-able._tcp.", nullptr, nullptr, nullptr);
       },
       kDNSServiceErr_BadParam},
      {"browse on local-only interface",
       [](DNSServiceRef* ref) {
         return DNSServiceBrowse(ref, 0, kDNSServiceInterfaceIndexLocalOnly, "_touch-able._tcp.",
                                 nullptr, RecordBrowse, nullptr);
       },
       kDNSServiceErr_Unsupported},
      {"resolve without a name",
       [](DNSServiceRef* ref) {
         return DNSServiceResolve(ref, 0, 0, nullptr, "_touch-able._tcp.", "local.", RecordResolve,
                                  nullptr);
       },
       kDNSServiceErr_BadParam},
      {"query without a name",
       [](DNSServiceRef* ref) {
         return DNSServiceQueryRecord(ref, 0, 0, nullptr, kDNSServiceType_A, kDNSServiceClass_IN,
                                      RecordRecord, nullptr);
       },
       kDNSServiceErr_BadParam},
      {"register with a TXT entry that runs past the record",
       [&](DNSServiceRef* ref) {
         return DNSServiceRegister(ref, 0, 0, "x", kRemoteType, nullptr, nullptr, htons(1),
                                   sizeof kRunsPastItsEnd - 1, kRunsPastItsEnd, nullptr, nullptr);
       },
       kDNSServiceErr_BadParam},
      {"register with a TXT length and no bytes",
       [](DNSServiceRef* ref) {
         return DNSServiceRegister(ref, 0, 0, "x", kRemoteType, nullptr, nullptr, htons(1), 4,
                                   nullptr, nullptr, nullptr);
       },
       kDNSServiceErr_BadParam},
      {"register a name longer than a label",
       [](DNSServiceRef* ref) {
         std::string name(64, 'n');
         return DNSServiceRegister(ref, 0, 0, name.c_str(), kRemoteType, nullptr, nullptr, htons(1),
                                   0, nullptr, nullptr, nullptr);
       },
       kDNSServiceErr_BadParam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DNSServiceRef ref = reinterpret_cast<DNSServiceRef>(0x1);
    EXPECT_EQ(c.call(&ref), c.error);
    EXPECT_EQ(ref, nullptr) << "a failed call leaves no reference behind";
  }
  EXPECT_EQ(DNSServiceBrowse(nullptr, 0, 0, "_touch-able._tcp.", nullptr, RecordBrowse, nullptr),
            kDNSServiceErr_BadParam);
  EXPECT_EQ(DNSServiceProcessResult(nullptr), kDNSServiceErr_BadReference);
  EXPECT_EQ(DNSServiceRefSockFD(nullptr), -1);
}

}  // namespace
}  // namespace vo::testing
