#include "mdns/dnssd_calls.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cstring>
#include <utility>

namespace vo::testing {

namespace {

using Clock = std::chrono::steady_clock;

template <typename Reply>
void Append(void* context, DNSServiceRef ref, Reply reply) {
  auto* log = static_cast<ReplyLog<Reply>*>(context);
  log->replies.push_back(std::move(reply));
  if (log->onReply) log->onReply(ref);
}

}  // namespace

void RecordBrowse(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                  DNSServiceErrorType error, const char* name, const char* type, const char* domain,
                  void* context) {
  Append(context, ref, BrowseReply{flags, interfaceIndex, error, name, type, domain});
}

void RecordResolve(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                   DNSServiceErrorType error, const char* fullName, const char* hostTarget,
                   std::uint16_t port, std::uint16_t txtLength, const unsigned char* txt,
                   void* context) {
  Append(context, ref,
         ResolveReply{flags, interfaceIndex, error, fullName, hostTarget, port,
                      std::string(reinterpret_cast<const char*>(txt), txtLength)});
}

void RecordRecord(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                  DNSServiceErrorType error, const char* fullName, std::uint16_t rrtype,
                  std::uint16_t rrclass, std::uint16_t rdlength, const void* rdata,
                  std::uint32_t ttl, void* context) {
  Append(context, ref,
         RecordReply{flags, interfaceIndex, error, fullName, rrtype, rrclass,
                     std::string(static_cast<const char*>(rdata), rdlength), ttl});
}

void RecordRegister(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error,
                    const char* name, const char* type, const char* domain, void* context) {
  Append(context, ref, RegisterReply{flags, error, name, type, domain});
}

bool ReplyWaits(DNSServiceRef ref, std::chrono::milliseconds timeout) {
  pollfd entry{DNSServiceRefSockFD(ref), POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1 && (entry.revents & POLLIN);
}

bool ProcessUntil(DNSServiceRef ref, std::chrono::milliseconds timeout,
                  const std::function<bool()>& done) {
  auto deadline = Clock::now() + timeout;
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !ReplyWaits(ref, left)) return done();
    if (DNSServiceProcessResult(ref) != kDNSServiceErr_NoError) return done();
  }
  return true;
}

DNSServiceErrorType RegisterRemote(OwnedReference& ref, ReplyLog<RegisterReply>& log,
                                   const char* name, const char* type) {
  TXTRecordRef txt;
  TXTRecordCreate(&txt, 0, nullptr);
  for (const auto& [key, value] : kRemoteTxtEntries) {
    TXTRecordSetValue(&txt, key, static_cast<std::uint8_t>(std::strlen(value)), value);
  }
  DNSServiceRef started = nullptr;
  DNSServiceErrorType error = DNSServiceRegister(&started, 0, 0, name, type, nullptr, nullptr,
                                                 htons(kRemotePort), TXTRecordGetLength(&txt),
                                                 TXTRecordGetBytesPtr(&txt), RecordRegister, &log);
  TXTRecordDeallocate(&txt);
  ref.reset(started);
  return error;
}

const char* BackendOfFirstOperation() {
  OwnedReference ref;
  ReplyLog<BrowseReply> log;
  Browse(ref, log, "_vo-first._tcp.");
  return VoDnsSdBackendName();
}

DNSServiceErrorType Browse(OwnedReference& ref, ReplyLog<BrowseReply>& log, const char* type) {
  DNSServiceRef started = nullptr;
  DNSServiceErrorType error = DNSServiceBrowse(&started, 0, 0, type, nullptr, RecordBrowse, &log);
  ref.reset(started);
  return error;
}

}  // namespace vo::testing
