#pragma once
// What Avahi's callbacks become: replies in DNS-SD's form, queued on the operation's reference.
// All of these run on the poll thread; a reply that cannot be built for want of memory is dropped
// there rather than thrown through Avahi's C frames.
#include <avahi-common/address.h>
#include <avahi-common/defs.h>
#include <avahi-common/strlst.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/dnssd/avahi_translation.h"
#include "platform/linux/dnssd/backend.h"

namespace vo::dnssd {

void QueueBrowseReply(DNSServiceRef ref, DNSServiceFlags flags, AvahiIfIndex interface,
                      const char* name, const char* type, const char* domain) noexcept;

void QueueResolveReply(DNSServiceRef ref, AvahiIfIndex interface, const char* name,
                       const char* type, const char* domain, const char* host, std::uint16_t port,
                       AvahiStringList* txt, TxtOrder txtOrder) noexcept;

void QueueRecordReply(DNSServiceRef ref, DNSServiceFlags flags, AvahiIfIndex interface,
                      const char* name, std::uint16_t rrclass, std::uint16_t rrtype,
                      const void* rdata, std::size_t size, std::uint32_t ttl) noexcept;

// The registration stands under the name (not escaped), type and domain (without final dots).
void QueueRegisterReply(DNSServiceRef ref, const std::string& name, const std::string& type,
                        const std::string& domain) noexcept;

// A reply that carries only the error: empty texts, no data.
void QueueError(DNSServiceRef ref, DNSServiceErrorType error) noexcept;

// A browse event of either Avahi interface (the two callbacks differ only in the browser's type).
template <typename Browser>
void OnServiceEvent(Browser*, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                    const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                    void* userdata) {
  auto* operation = static_cast<Operation*>(userdata);
  switch (event) {
    case AVAHI_BROWSER_NEW:
      QueueBrowseReply(operation->Reference(), kDNSServiceFlagsAdd, interface, name, type, domain);
      break;
    case AVAHI_BROWSER_REMOVE:
      QueueBrowseReply(operation->Reference(), 0, interface, name, type, domain);
      break;
    case AVAHI_BROWSER_FAILURE:
      QueueError(operation->Reference(), FromAvahiError(operation->Owner().LastError()));
      break;
    default:  // the cache has been read, all answers for now have come: nothing to tell
      break;
  }
}

// A resolver event of either Avahi interface, whose TXT lists come in txtOrder. A resolver found
// again (its data changed) gives another reply, as a DNS-SD resolve does; one that fails gives an
// error reply and no more.
template <typename Resolver, TxtOrder txtOrder>
void OnServiceResolved(Resolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                       const char* name, const char* type, const char* domain, const char* host,
                       const AvahiAddress*, std::uint16_t port, AvahiStringList* txt,
                       AvahiLookupResultFlags, void* userdata) {
  auto* operation = static_cast<Operation*>(userdata);
  if (event == AVAHI_RESOLVER_FOUND) {
    QueueResolveReply(operation->Reference(), interface, name, type, domain, host, port, txt,
                      txtOrder);
  } else {
    QueueError(operation->Reference(), FromAvahiError(operation->Owner().LastError()));
  }
}

// An entry group's new state, for either Avahi interface.
inline void OnGroupState(AvahiEntryGroupState state, void* userdata) {
  static_cast<Registration*>(userdata)->GroupStateChanged(state);
}

}  // namespace vo::dnssd
