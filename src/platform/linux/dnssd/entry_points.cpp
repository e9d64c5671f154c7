// The exported C entry points: arguments checked and brought into Avahi's form, then handed to the
// process's backend. No C++ exception leaves the library.
#include <arpa/inet.h>
#include <avahi-common/domain.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/dnssd/avahi_translation.h"
#include "platform/linux/dnssd/backend.h"
#include "platform/linux/dnssd/backend_selection.h"
#include "platform/linux/dnssd/service_reference.h"

namespace vo::dnssd {

namespace {

// Runs an entry point's work; a failed allocation becomes kDNSServiceErr_NoMemory.
template <typename Work>
DNSServiceErrorType Guarded(Work work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return kDNSServiceErr_NoMemory;
  } catch (...) {
    return kDNSServiceErr_Unknown;
  }
}

// Backends an operation is tried on: a daemon that has just gone fails the first call before its
// client hears so, and the second backend (the daemon back again, else the embedded responder)
// takes the operation.
constexpr int kStartAttempts = 2;

// Starts one operation: start(backend, ref, avahiError) makes its Avahi object with the poll
// lock held, and the reference keeps it for another backend. On success *sdRef is the open
// reference; on failure it is null.
DNSServiceErrorType StartOperation(DNSServiceRef* sdRef, ReplyFunction reply, void* context,
                                   OperationStarter start) {
  for (int attempt = 1;; ++attempt) {
    DNSServiceErrorType error = kDNSServiceErr_NoError;
    std::shared_ptr<Backend> backend = AcquireBackend(error);
    if (!backend) return error;
    DNSServiceRef ref = NewReference(reply, context);
    if (ref == nullptr) return kDNSServiceErr_NoMemory;
    std::unique_ptr<Operation> operation;
    int avahiError = 0;
    try {
      PollLock lock(*backend);
      operation = start(*backend, ref, avahiError);
    } catch (...) {
      DiscardReference(ref);
      throw;
    }
    if (operation) {
      OpenReference(ref, std::move(backend), std::move(operation), std::move(start));
      *sdRef = ref;
      return kDNSServiceErr_NoError;
    }
    DiscardReference(ref);
    if (attempt == kStartAttempts || !backend->GoneAfter(avahiError)) {
      return FromAvahiError(avahiError);
    }
  }
}

// Where a service lives: its type and domain without final dots (the domain empty for the
// default one); nothing when either is malformed.
struct ServicePlace {
  std::string type;
  std::string domain;
};

std::optional<ServicePlace> PlaceArgument(const char* regtype, const char* domain) {
  if (regtype == nullptr) return std::nullopt;
  ServicePlace place{WithoutFinalDot(regtype), ""};
  if (!avahi_is_valid_service_type_generic(place.type.c_str())) return std::nullopt;
  if (domain != nullptr && *domain != '\0') {
    place.domain = WithoutFinalDot(domain);
    if (!avahi_is_valid_domain_name(place.domain.c_str())) return std::nullopt;
  }
  return place;
}

// An operation's entry point: the caller's reference is cleared first (a failed call leaves
// none), the interface index brought into Avahi's form, then start(interface) checks the rest
// and starts the operation.
template <typename Start>
DNSServiceErrorType Begin(DNSServiceRef* sdRef, std::uint32_t interfaceIndex, Start start) {
  return Guarded([&]() -> DNSServiceErrorType {
    if (sdRef == nullptr) return kDNSServiceErr_BadParam;
    *sdRef = nullptr;
    auto interface = AvahiInterface(interfaceIndex);
    if (!interface) return kDNSServiceErr_Unsupported;
    return start(*interface);
  });
}

}  // namespace

}  // namespace vo::dnssd

using namespace vo::dnssd;

extern "C" {

DNSServiceErrorType VO_DNSSD_API DNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags /*flags*/,
                                                  uint32_t interfaceIndex, const char* regtype,
                                                  const char* domain,
                                                  DNSServiceBrowseReply callBack, void* context) {
  return Begin(sdRef, interfaceIndex, [&](AvahiIfIndex interface) -> DNSServiceErrorType {
    auto place = PlaceArgument(regtype, domain);
    if (callBack == nullptr || !place) return kDNSServiceErr_BadParam;
    BrowseRequest request{interface, place->type, place->domain};
    return StartOperation(sdRef, callBack, context,
                          [request](Backend& backend, DNSServiceRef ref, int& error) {
                            return backend.Browse(ref, request, error);
                          });
  });
}

// ForceMulticast is what Avahi does for .local names anyway.
DNSServiceErrorType VO_DNSSD_API DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags /*flags*/,
                                                   uint32_t interfaceIndex, const char* name,
                                                   const char* regtype, const char* domain,
                                                   DNSServiceResolveReply callBack, void* context) {
  return Begin(sdRef, interfaceIndex, [&](AvahiIfIndex interface) -> DNSServiceErrorType {
    auto place = PlaceArgument(regtype, domain);
    if (callBack == nullptr || !place || name == nullptr || !avahi_is_valid_service_name(name)) {
      return kDNSServiceErr_BadParam;
    }
    ResolveRequest request{interface, name, place->type, place->domain};
    return StartOperation(sdRef, callBack, context,
                          [request](Backend& backend, DNSServiceRef ref, int& error) {
                            return backend.Resolve(ref, request, error);
                          });
  });
}

// LongLivedQuery asks a unicast server to keep the query open; multicast queries stay open anyway.
DNSServiceErrorType VO_DNSSD_API DNSServiceQueryRecord(
    DNSServiceRef* sdRef, DNSServiceFlags /*flags*/, uint32_t interfaceIndex, const char* fullname,
    uint16_t rrtype, uint16_t rrclass, DNSServiceQueryRecordReply callBack, void* context) {
  return Begin(sdRef, interfaceIndex, [&](AvahiIfIndex interface) -> DNSServiceErrorType {
    if (callBack == nullptr || fullname == nullptr) return kDNSServiceErr_BadParam;
    std::string name = WithoutFinalDot(fullname);
    if (name.empty() || !avahi_is_valid_domain_name(name.c_str())) return kDNSServiceErr_BadParam;
    RecordRequest request{interface, std::move(name), rrclass, rrtype};
    return StartOperation(sdRef, callBack, context,
                          [request](Backend& backend, DNSServiceRef ref, int& error) {
                            return backend.QueryRecord(ref, request, error);
                          });
  });
}

DNSServiceErrorType VO_DNSSD_API DNSServiceRegister(
    DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* name,
    const char* regtype, const char* domain, const char* host, uint16_t port, uint16_t txtLen,
    const void* txtRecord, DNSServiceRegisterReply callBack, void* context) {
  return Begin(sdRef, interfaceIndex, [&](AvahiIfIndex interface) -> DNSServiceErrorType {
    auto place = PlaceArgument(regtype, domain);
    bool named = name != nullptr && *name != '\0';
    std::string hostName = host != nullptr ? WithoutFinalDot(host) : std::string();
    if (!place || (named && !avahi_is_valid_service_name(name)) ||
        (!hostName.empty() && !avahi_is_valid_fqdn(hostName.c_str())) ||
        (txtLen > 0 && txtRecord == nullptr)) {
      return kDNSServiceErr_BadParam;
    }
    const auto* txtBytes = static_cast<const std::uint8_t*>(txtRecord);
    auto txtList = StringListFromTxt(txtBytes, txtLen);
    if (!txtList) return kDNSServiceErr_BadParam;  // an entry runs past the given length
    avahi_string_list_free(*txtList);

    ServiceDescription service;
    service.interface = interface;
    service.name = named ? name : "";
    service.type = place->type;
    service.domain = place->domain;
    service.host = std::move(hostName);
    service.port = ntohs(port);
    if (txtLen > 0) service.txt.assign(txtBytes, txtBytes + txtLen);
    service.autoRename = (flags & kDNSServiceFlagsNoAutoRename) == 0;
    return StartOperation(
        sdRef, callBack, context,
        [service = std::move(service)](Backend& backend, DNSServiceRef ref, int& error) {
          return backend.Register(ref, service, error);
        });
  });
}

dnssd_sock_t VO_DNSSD_API DNSServiceRefSockFD(DNSServiceRef sdRef) {
  return sdRef != nullptr ? ReferenceSocket(sdRef) : -1;
}

DNSServiceErrorType VO_DNSSD_API DNSServiceProcessResult(DNSServiceRef sdRef) {
  if (sdRef == nullptr) return kDNSServiceErr_BadReference;
  return Guarded([&] { return ProcessReply(sdRef); });
}

void VO_DNSSD_API DNSServiceRefDeallocate(DNSServiceRef sdRef) {
  if (sdRef == nullptr) return;
  Guarded([&] {
    ReleaseReference(sdRef);
    return kDNSServiceErr_NoError;
  });
}

int VO_DNSSD_API VoDnsSdSetAllowedInterfaces(const char* commaSeparatedNames) {
  return Guarded([&] { return SetAllowedInterfaces(commaSeparatedNames); });
}

const char* VO_DNSSD_API VoDnsSdBackendName(void) {
  return BackendName();
}

}  // extern "C"
