/*
 * Turns what Avahi's callbacks report into closures queued on a reference, to be run later when
 * DNSServiceProcessResult takes them with the MoreComing flag it computes. Because the closure
 * runs after the callback has returned, every text and byte it needs is copied into captured
 * strings and vectors rather than pointed at. QueueFor checks that the reference's reply function
 * has the shape the reply needs, and QueueError builds an error closure for whichever of the four
 * shapes it holds. Every exception stops here, so nothing is thrown back into Avahi.
 */
#include "platform/linux/dnssd/replies.h"

#include <arpa/inet.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace vo::dnssd {

namespace {

// The texts of an error reply: callers may read them whatever the error code says.
constexpr char kNoText[] = "";

// Queues a reply built by make() when the reference was opened with a reply function of that
// shape; make() is handed the function and the context.
template <typename Function, typename Make>
void QueueFor(DNSServiceRef ref, Make make) noexcept {
  try {
    // get_if yields null when the reference holds another shape, so a reply of the wrong kind is
    // skipped rather than called through the wrong signature.
    const auto* function = std::get_if<Function>(&ReplyOf(ref));
    if (function == nullptr || *function == nullptr) return;
    QueueReply(ref, make(*function, ContextOf(ref)));
  } catch (...) {
    // Out of memory on the poll thread: this reply is lost, the operation goes on.
  }
}

}  // namespace

void QueueBrowseReply(DNSServiceRef ref, DNSServiceFlags flags, AvahiIfIndex interface,
                      const char* name, const char* type, const char* domain) noexcept {
  QueueFor<DNSServiceBrowseReply>(ref, [&](DNSServiceBrowseReply reply, void* context) {
    // The interface index is converted once, here, and the closure ORs the `more` flag it is given
    // into the event's flags; an add with others waiting arrives as Add | MoreComing.
    return
        [=, index = InterfaceIndex(interface), name = std::string(name), type = WithFinalDot(type),
         domain = WithFinalDot(domain)](DNSServiceRef self, DNSServiceFlags more) {
          reply(self, flags | more, index, kDNSServiceErr_NoError, name.c_str(), type.c_str(),
                domain.c_str(), context);
        };
  });
}

void QueueResolveReply(DNSServiceRef ref, AvahiIfIndex interface, const char* name,
                       const char* type, const char* domain, const char* host, std::uint16_t port,
                       AvahiStringList* txt, TxtOrder txtOrder) noexcept {
  QueueFor<DNSServiceResolveReply>(ref, [&](DNSServiceResolveReply reply, void* context) {
    // The instance label is escaped before being joined to the type and domain with dots; the type
    // itself is used as given.
    std::string fullName = EscapedLabel(name) + "." + type + "." + WithFinalDot(domain);
    return [=, index = InterfaceIndex(interface), fullName = std::move(fullName),
            host = WithFinalDot(host),
            txt = TxtFromStringList(txt, txtOrder)](DNSServiceRef self, DNSServiceFlags more) {
      // The port is turned back into network order with htons, the order in which
      // DNSServiceRegister takes its port; the TXT length is cut to 16 bits.
      reply(self, more, index, kDNSServiceErr_NoError, fullName.c_str(), host.c_str(), htons(port),
            static_cast<std::uint16_t>(txt.size()), txt.data(), context);
    };
  });
}

void QueueRecordReply(DNSServiceRef ref, DNSServiceFlags flags, AvahiIfIndex interface,
                      const char* name, std::uint16_t rrclass, std::uint16_t rrtype,
                      const void* rdata, std::size_t size, std::uint32_t ttl) noexcept {
  // rdlen travels in 16 bits; larger data cannot come from one DNS message anyway.
  if (size > 0xFFFF) return;
  QueueFor<DNSServiceQueryRecordReply>(ref, [&](DNSServiceQueryRecordReply reply, void* context) {
    const auto* bytes = static_cast<const std::uint8_t*>(rdata);
    // The rdata bytes are copied, so the data stays valid until the reply runs.
    return [=, index = InterfaceIndex(interface), name = WithFinalDot(name),
            data = std::vector<std::uint8_t>(bytes, bytes + size)](DNSServiceRef self,
                                                                   DNSServiceFlags more) {
      // Empty rdata is passed as a pointer to an empty text, so the reply function never receives
      // a null data pointer.
      reply(self, flags | more, index, kDNSServiceErr_NoError, name.c_str(), rrtype, rrclass,
            static_cast<std::uint16_t>(data.size()),
            data.empty() ? static_cast<const void*>(kNoText) : data.data(), ttl, context);
    };
  });
}

void QueueRegisterReply(DNSServiceRef ref, const std::string& name, const std::string& type,
                        const std::string& domain) noexcept {
  QueueFor<DNSServiceRegisterReply>(ref, [&](DNSServiceRegisterReply reply, void* context) {
    // An empty domain is reported as "local", so the reply names a concrete domain.
    return [=, type = WithFinalDot(type.c_str()),
            domain = WithFinalDot(domain.empty() ? "local" : domain.c_str())](
               DNSServiceRef self, DNSServiceFlags more) {
      // A registration reply always carries Add.
      reply(self, kDNSServiceFlagsAdd | more, kDNSServiceErr_NoError, name.c_str(), type.c_str(),
            domain.c_str(), context);
    };
  });
}

void QueueError(DNSServiceRef ref, DNSServiceErrorType error) noexcept {
  try {
    void* context = ContextOf(ref);
    std::visit(
        [&](auto function) {
          // A reference opened without a reply function gets no error reply.
          if (function == nullptr) return;
          using Function = decltype(function);
          PendingReply pending;
          if constexpr (std::is_same_v<Function, DNSServiceBrowseReply>) {
            pending = [=](DNSServiceRef self, DNSServiceFlags more) {
              // Error replies carry interface index 0 along with empty texts.
              function(self, more, 0, error, kNoText, kNoText, kNoText, context);
            };
          } else if constexpr (std::is_same_v<Function, DNSServiceResolveReply>) {
            pending = [=](DNSServiceRef self, DNSServiceFlags more) {
              function(self, more, 0, error, kNoText, kNoText, 0, 0,
                       reinterpret_cast<const unsigned char*>(kNoText), context);
            };
          } else if constexpr (std::is_same_v<Function, DNSServiceQueryRecordReply>) {
            pending = [=](DNSServiceRef self, DNSServiceFlags more) {
              function(self, more, 0, error, kNoText, 0, 0, 0, kNoText, 0, context);
            };
          } else {
            pending = [=](DNSServiceRef self, DNSServiceFlags more) {
              function(self, more, error, kNoText, kNoText, kNoText, context);
            };
          }
          // Error replies share the queue of ordinary replies, so they keep their place in order
          // and count toward the same limit on waiting replies.
          QueueReply(ref, std::move(pending));
        },
        ReplyOf(ref));
  } catch (...) {
    // Out of memory on the poll thread: the error reply is lost.
  }
}

}  // namespace vo::dnssd
