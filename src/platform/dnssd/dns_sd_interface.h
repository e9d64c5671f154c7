/* The DNS-SD C interface as callers of a DNS-SD client library see it: the entry points, reply
 * functions, flags, error codes and the TXT record builder, with the published signatures and
 * values, so that a program written for the platform's DNS-SD library runs unchanged against
 * libvo-dnssd. Plain C, so that C and C++ callers, our libraries (libvo-dnssd and the Windows
 * test double) and the binding that looks entry points up at run time can all use it. */
#ifndef VO_DNS_SD_INTERFACE_H
#define VO_DNS_SD_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The platform's library on Windows uses the standard calling convention; elsewhere the default. */
#if defined(_WIN32)
#define VO_DNSSD_API __stdcall
#else
#define VO_DNSSD_API
#endif

#if defined(VO_DNSSD_BUILDING) && !defined(_WIN32)
#define VO_DNSSD_EXPORT __attribute__((visibility("default")))
#else
#define VO_DNSSD_EXPORT
#endif

/* One operation in progress (a browse, resolve, record query or registration). */
typedef struct VoDnsSdReference* DNSServiceRef;
typedef uint32_t DNSServiceFlags;
typedef int32_t DNSServiceErrorType;
/* On Windows the socket is a SOCKET handle: only its lower 32 bits are significant (handles are
 * shared with 32-bit programs), so an int carries it on either width. */
typedef int dnssd_sock_t;

enum {
  kDNSServiceFlagsMoreComing = 0x1,
  kDNSServiceFlagsAdd = 0x2,
  kDNSServiceFlagsDefault = 0x4,
  kDNSServiceFlagsNoAutoRename = 0x8,
  kDNSServiceFlagsShared = 0x10,
  kDNSServiceFlagsUnique = 0x20,
  kDNSServiceFlagsBrowseDomains = 0x40,
  kDNSServiceFlagsRegistrationDomains = 0x80,
  kDNSServiceFlagsLongLivedQuery = 0x100,
  kDNSServiceFlagsAllowRemoteQuery = 0x200,
  kDNSServiceFlagsForceMulticast = 0x400
};

enum {
  kDNSServiceErr_NoError = 0,
  kDNSServiceErr_Unknown = -65537,
  kDNSServiceErr_NoSuchName = -65538,
  kDNSServiceErr_NoMemory = -65539,
  kDNSServiceErr_BadParam = -65540,
  kDNSServiceErr_BadReference = -65541,
  kDNSServiceErr_BadState = -65542,
  kDNSServiceErr_BadFlags = -65543,
  kDNSServiceErr_Unsupported = -65544,
  kDNSServiceErr_NotInitialized = -65545,
  kDNSServiceErr_AlreadyRegistered = -65547,
  kDNSServiceErr_NameConflict = -65548,
  kDNSServiceErr_Invalid = -65549,
  kDNSServiceErr_Firewall = -65550,
  kDNSServiceErr_Incompatible = -65551,
  kDNSServiceErr_BadInterfaceIndex = -65552,
  kDNSServiceErr_Refused = -65553,
  kDNSServiceErr_NoSuchRecord = -65554,
  kDNSServiceErr_NoAuth = -65555,
  kDNSServiceErr_NoSuchKey = -65556,
  kDNSServiceErr_NATTraversal = -65557,
  kDNSServiceErr_DoubleNAT = -65558,
  kDNSServiceErr_BadTime = -65559,
  kDNSServiceErr_BadSig = -65560,
  kDNSServiceErr_BadKey = -65561,
  kDNSServiceErr_Transient = -65562,
  kDNSServiceErr_ServiceNotRunning = -65563,
  kDNSServiceErr_NATPortMappingUnsupported = -65564,
  kDNSServiceErr_NATPortMappingDisabled = -65565,
  kDNSServiceErr_NoRouter = -65566,
  kDNSServiceErr_PollingMode = -65567,
  kDNSServiceErr_Timeout = -65568
};

#define kDNSServiceInterfaceIndexAny 0
#define kDNSServiceInterfaceIndexLocalOnly ((uint32_t)-1)
#define kDNSServiceInterfaceIndexUnicast ((uint32_t)-2)
#define kDNSServiceInterfaceIndexP2P ((uint32_t)-3)

enum { kDNSServiceClass_IN = 1 };
enum {
  kDNSServiceType_A = 1,
  kDNSServiceType_PTR = 12,
  kDNSServiceType_TXT = 16,
  kDNSServiceType_AAAA = 28,
  kDNSServiceType_SRV = 33
};

/* Longest instance name (63 bytes and its terminator) and longest escaped full name. */
#define kDNSServiceMaxServiceName 64
#define kDNSServiceMaxDomainName 1009

typedef void(VO_DNSSD_API* DNSServiceBrowseReply)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                                  uint32_t interfaceIndex,
                                                  DNSServiceErrorType errorCode,
                                                  const char* serviceName, const char* regtype,
                                                  const char* replyDomain, void* context);

typedef void(VO_DNSSD_API* DNSServiceResolveReply)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                                   uint32_t interfaceIndex,
                                                   DNSServiceErrorType errorCode,
                                                   const char* fullname, const char* hosttarget,
                                                   uint16_t port, uint16_t txtLen,
                                                   const unsigned char* txtRecord, void* context);

typedef void(VO_DNSSD_API* DNSServiceQueryRecordReply)(
    DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
    DNSServiceErrorType errorCode, const char* fullname, uint16_t rrtype, uint16_t rrclass,
    uint16_t rdlen, const void* rdata, uint32_t ttl, void* context);

typedef void(VO_DNSSD_API* DNSServiceRegisterReply)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                                    DNSServiceErrorType errorCode, const char* name,
                                                    const char* regtype, const char* domain,
                                                    void* context);

VO_DNSSD_EXPORT DNSServiceErrorType VO_DNSSD_API DNSServiceBrowse(
    DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* regtype,
    const char* domain, DNSServiceBrowseReply callBack, void* context);

VO_DNSSD_EXPORT DNSServiceErrorType VO_DNSSD_API DNSServiceResolve(
    DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* name,
    const char* regtype, const char* domain, DNSServiceResolveReply callBack, void* context);

VO_DNSSD_EXPORT DNSServiceErrorType VO_DNSSD_API DNSServiceQueryRecord(
    DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* fullname,
    uint16_t rrtype, uint16_t rrclass, DNSServiceQueryRecordReply callBack, void* context);

/* port is in network byte order; name and domain may be null (the host's name, the default
 * domain); callBack may be null. */
VO_DNSSD_EXPORT DNSServiceErrorType VO_DNSSD_API DNSServiceRegister(
    DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* name,
    const char* regtype, const char* domain, const char* host, uint16_t port, uint16_t txtLen,
    const void* txtRecord, DNSServiceRegisterReply callBack, void* context);

/* Readable exactly while a reply waits; -1 for a reference that is not open. */
VO_DNSSD_EXPORT dnssd_sock_t VO_DNSSD_API DNSServiceRefSockFD(DNSServiceRef sdRef);

/* Runs the reply function for one waiting reply on the calling thread; waits for one if none. */
VO_DNSSD_EXPORT DNSServiceErrorType VO_DNSSD_API DNSServiceProcessResult(DNSServiceRef sdRef);

/* Ends the operation and closes its socket; allowed inside the reference's own reply function. */
VO_DNSSD_EXPORT void VO_DNSSD_API DNSServiceRefDeallocate(DNSServiceRef sdRef);

/* A TXT record being built: 16 opaque bytes that the TXTRecord functions own. */
typedef union {
  char PrivateData[16];
  char* ForceNaturalAlignment;
} TXTRecordRef;

/* With a null buffer the record lives in storage of the library's own, which grows as needed. */
VO_DNSSD_EXPORT void VO_DNSSD_API TXTRecordCreate(TXTRecordRef* txtRecord, uint16_t bufferLen,
                                                  void* buffer);
VO_DNSSD_EXPORT void VO_DNSSD_API TXTRecordDeallocate(TXTRecordRef* txtRecord);
/* A null value adds the key alone; a key already present gets the new value in its place. */
VO_DNSSD_EXPORT DNSServiceErrorType VO_DNSSD_API TXTRecordSetValue(TXTRecordRef* txtRecord,
                                                                   const char* key,
                                                                   uint8_t valueSize,
                                                                   const void* value);
VO_DNSSD_EXPORT uint16_t VO_DNSSD_API TXTRecordGetLength(const TXTRecordRef* txtRecord);
VO_DNSSD_EXPORT const void* VO_DNSSD_API TXTRecordGetBytesPtr(const TXTRecordRef* txtRecord);

/* Ours: restricts the embedded responder to the named interfaces ("eth0,wlan0"; null or empty:
 * all). Call before the first operation; without effect when the system's daemon answers.
 * Returns kDNSServiceErr_BadState once the embedded responder runs, kDNSServiceErr_BadParam for
 * a name that no interface can have. */
VO_DNSSD_EXPORT int VO_DNSSD_API VoDnsSdSetAllowedInterfaces(const char* commaSeparatedNames);

/* Ours: the backend that serves new operations, "avahi-daemon" or "embedded", once the first
 * operation has started one, else null. The embedded responder serves while the daemon is out of
 * reach; once the daemon answers again, it serves every open reference. */
VO_DNSSD_EXPORT const char* VO_DNSSD_API VoDnsSdBackendName(void);

#ifdef __cplusplus
}
#endif

#endif
