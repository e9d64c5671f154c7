#pragma once
// Test support for calling the DNS-SD interface: reply functions that record what they are given,
// a reference owner, and bounded waits for replies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "mdns/remote_service.h"
#include "platform/dnssd/dns_sd_interface.h"

namespace vo::testing {

struct BrowseReply {
  DNSServiceFlags flags = 0;
  std::uint32_t interfaceIndex = 0;
  DNSServiceErrorType error = 0;
  std::string name, type, domain;
};

struct ResolveReply {
  DNSServiceFlags flags = 0;
  std::uint32_t interfaceIndex = 0;
  DNSServiceErrorType error = 0;
  std::string fullName, hostTarget;
  std::uint16_t port = 0;  // as given: network byte order
  std::string txt;
};

struct RecordReply {
  DNSServiceFlags flags = 0;
  std::uint32_t interfaceIndex = 0;
  DNSServiceErrorType error = 0;
  std::string fullName;
  std::uint16_t rrtype = 0, rrclass = 0;
  std::string rdata;
  std::uint32_t ttl = 0;
};

struct RegisterReply {
  DNSServiceFlags flags = 0;
  DNSServiceErrorType error = 0;
  std::string name, type, domain;
};

// The replies of one reference, in the order its reply function ran. onReply, when set, runs
// inside the reply function after the reply is recorded.
template <typename Reply>
struct ReplyLog {
  std::vector<Reply> replies;
  std::function<void(DNSServiceRef)> onReply;
};

// Reply functions that record into the ReplyLog passed as context.
void RecordBrowse(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                  DNSServiceErrorType error, const char* name, const char* type, const char* domain,
                  void* context);
void RecordResolve(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                   DNSServiceErrorType error, const char* fullName, const char* hostTarget,
                   std::uint16_t port, std::uint16_t txtLength, const unsigned char* txt,
                   void* context);
void RecordRecord(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                  DNSServiceErrorType error, const char* fullName, std::uint16_t rrtype,
                  std::uint16_t rrclass, std::uint16_t rdlength, const void* rdata,
                  std::uint32_t ttl, void* context);
void RecordRegister(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error,
                    const char* name, const char* type, const char* domain, void* context);

struct ReleaseReference {
  void operator()(DNSServiceRef ref) const { DNSServiceRefDeallocate(ref); }
};
using OwnedReference = std::unique_ptr<std::remove_pointer_t<DNSServiceRef>, ReleaseReference>;

// Whether the reference's socket becomes readable within the time.
bool ReplyWaits(DNSServiceRef ref, std::chrono::milliseconds timeout);

// Processes the reference's replies until done() holds or the time is up; done()'s last value.
bool ProcessUntil(DNSServiceRef ref, std::chrono::milliseconds timeout,
                  const std::function<bool()>& done);

// Registers the helper's remote service (under the name given) through the library, with the TXT
// record built by the TXTRecord functions in the helper's order.
DNSServiceErrorType RegisterRemote(OwnedReference& ref, ReplyLog<RegisterReply>& log,
                                   const char* name = kRemoteName, const char* type = kRemoteType);

// The backend that the first operation of this process started (it starts one if need be).
const char* BackendOfFirstOperation();

// Waits for the reference's first reply; null when none came within the time.
template <typename Reply>
const Reply* WaitForFirst(DNSServiceRef ref, const ReplyLog<Reply>& log,
                          std::chrono::milliseconds timeout) {
  ProcessUntil(ref, timeout, [&] { return !log.replies.empty(); });
  return log.replies.empty() ? nullptr : &log.replies.front();
}

// Starts a browse for the type through the library.
DNSServiceErrorType Browse(OwnedReference& ref, ReplyLog<BrowseReply>& log, const char* type);

}  // namespace vo::testing
