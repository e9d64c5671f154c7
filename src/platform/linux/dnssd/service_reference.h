#pragma once
// A DNS-SD reference: one operation, the replies Avahi produced for it and not yet run, and the
// pipe whose read end is the reference's socket. Avahi's callbacks (on the poll thread) queue
// replies; the caller runs them on its own thread, one per DNSServiceProcessResult.
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "platform/linux/dnssd/dns_sd_interface.h"

namespace vo::dnssd {

class Backend;
class Operation;

// The caller's reply function; which one fixes the shape of an error reply.
using ReplyFunction = std::variant<DNSServiceBrowseReply, DNSServiceResolveReply,
                                   DNSServiceQueryRecordReply, DNSServiceRegisterReply>;

// One reply to run on the caller's thread; moreComing is kDNSServiceFlagsMoreComing or 0.
using PendingReply = std::function<void(DNSServiceRef, DNSServiceFlags moreComing)>;

// A reference with its pipe, not yet open to the caller; null when no pipe can be made.
DNSServiceRef NewReference(ReplyFunction reply, void* context);

// The reply function and context given when the operation started.
const ReplyFunction& ReplyOf(DNSServiceRef ref);
void* ContextOf(DNSServiceRef ref);

// Hands the started operation to the reference and opens it to the caller: from now on the
// reference is valid in every entry point until it is released.
void OpenReference(DNSServiceRef ref, std::shared_ptr<Backend> backend,
                   std::unique_ptr<Operation> operation);

// Frees a reference whose operation never started.
void DiscardReference(DNSServiceRef ref);

// From any thread: queues one reply and makes the socket readable.
void QueueReply(DNSServiceRef ref, PendingReply reply);

// The entry points' work on an open reference; a reference that is not open is refused.
int ReferenceSocket(DNSServiceRef ref);
DNSServiceErrorType ProcessReply(DNSServiceRef ref);
void ReleaseReference(DNSServiceRef ref);

}  // namespace vo::dnssd
