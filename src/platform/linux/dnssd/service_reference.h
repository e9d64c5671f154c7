#pragma once
// A DNS-SD reference: one operation, the replies Avahi produced for it and not yet run, and the
// pipe whose read end is the reference's socket. Avahi's callbacks (on the poll thread) queue
// replies; the caller runs them on its own thread, one per DNSServiceProcessResult.
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "platform/dnssd/dns_sd_interface.h"

namespace vo::dnssd {

class Backend;
class Operation;

// The caller's reply function; which one fixes the shape of an error reply.
using ReplyFunction = std::variant<DNSServiceBrowseReply, DNSServiceResolveReply,
                                   DNSServiceQueryRecordReply, DNSServiceRegisterReply>;

// One reply to run on the caller's thread; moreComing is kDNSServiceFlagsMoreComing or 0.
using PendingReply = std::function<void(DNSServiceRef, DNSServiceFlags moreComing)>;

// Starts the reference's operation on a backend, with its poll lock held: the operation, or null
// with an Avahi error code in avahiError. Kept with the reference, so that another backend can
// take the operation over.
using OperationStarter =
    std::function<std::unique_ptr<Operation>(Backend&, DNSServiceRef, int& avahiError)>;

// A reference with its pipe, not yet open to the caller; null when no pipe can be made.
DNSServiceRef NewReference(ReplyFunction reply, void* context);

// The reply function and context given when the operation started.
const ReplyFunction& ReplyOf(DNSServiceRef ref);
void* ContextOf(DNSServiceRef ref);

// Hands the started operation, and how it started, to the reference and opens it to the caller:
// from now on the reference is valid in every entry point until it is released.
void OpenReference(DNSServiceRef ref, std::shared_ptr<Backend> backend,
                   std::unique_ptr<Operation> operation, OperationStarter starter);

// Frees a reference whose operation never started.
void DiscardReference(DNSServiceRef ref);

// From any thread: queues one reply and makes the socket readable.
void QueueReply(DNSServiceRef ref, PendingReply reply);

// Starts the operation of every open reference on the from backend anew on the to backend and
// ends it on the from backend. The caller sees the same reference go on: a browse reports again
// what it finds, a registration is established again. One that cannot start on the to backend
// gets an error reply.
void MoveReferences(const Backend& from, const std::shared_ptr<Backend>& to);

// The entry points' work on an open reference; a reference that is not open is refused.
int ReferenceSocket(DNSServiceRef ref);
DNSServiceErrorType ProcessReply(DNSServiceRef ref);
void ReleaseReference(DNSServiceRef ref);

}  // namespace vo::dnssd
