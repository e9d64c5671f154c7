// dnssd.dll for the Windows tests, never installed: it answers browse, resolve, address query and
// register from a script, and writes down every call it gets.
//
// VO_DNSSD_DOUBLE_SCRIPT names the script: one service a line, tab-separated key=value fields
//   service  name=Studio  type=_touch-able._tcp.  domain=local.  host=studio-pc.local.  port=3689
//            address=127.0.0.1  interface=2  txt=CtlN=Studio Library  txt=txtvers=1
// (txt may repeat and keeps its order). Other lines are passed over.
// VO_DNSSD_DOUBLE_CALLS names a file that gets one line for each call, for example
//   register flags=0 interface=0 name=Studio type=_touch-remote._tcp. domain=(null) host=(null)
//            port=8910 txt=0474...
// with the port in host byte order and the TXT bytes in hexadecimal. A call on a reference that
// is not open is written as "bad-reference <call>" and refused.
//
// Each operation owns a connected loopback TCP pair: its replies are queued when it starts and a
// byte is written for each, so the reference's socket is readable exactly while a reply waits,
// and processing a result reads one byte (waiting for it) and runs one reply. An instance or host
// that the script lacks gets no reply, as one that has gone from the network.
#include <winsock2.h>
// winsock2.h before windows.h, which would otherwise bring in the older winsock.h.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dnssd/dns_sd_interface.h"
#include "support/hex_text.h"

namespace {

constexpr char kScriptVariable[] = "VO_DNSSD_DOUBLE_SCRIPT";
constexpr char kCallsVariable[] = "VO_DNSSD_DOUBLE_CALLS";
constexpr std::uint32_t kAddressTtl = 120;
constexpr char kDefaultDomain[] = "local.";

struct ScriptedService {
  std::string name;
  std::string type;
  std::string domain = kDefaultDomain;
  std::string host;
  std::uint16_t port = 0;
  std::string address;
  std::uint32_t interfaceIndex = 0;
  std::vector<std::string> txt;  // "key=value", in order
};

std::vector<ScriptedService> ReadScript() {
  std::vector<ScriptedService> services;
  const char* path = std::getenv(kScriptVariable);
  if (!path) return services;
  std::ifstream script(path, std::ios::binary);
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("service\t", 0) != 0) continue;
    ScriptedService service;
    std::size_t begin = line.find('\t') + 1;
    while (begin > 0 && begin <= line.size()) {
      std::size_t end = line.find('\t', begin);
      if (end == std::string::npos) end = line.size();
      std::string field = line.substr(begin, end - begin);
      std::size_t equals = field.find('=');
      std::string key = field.substr(0, equals);
      std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
      if (key == "name") service.name = value;
      if (key == "type") service.type = value;
      if (key == "domain") service.domain = value;
      if (key == "host") service.host = value;
      if (key == "port") service.port = static_cast<std::uint16_t>(std::stoul(value));
      if (key == "address") service.address = value;
      if (key == "interface")
        service.interfaceIndex = static_cast<std::uint32_t>(std::stoul(value));
      if (key == "txt") service.txt.push_back(value);
      begin = end + 1;
    }
    services.push_back(service);
  }
  return services;
}

std::string TxtBytes(const std::vector<std::string>& entries) {
  std::string bytes;
  for (const auto& entry : entries) {
    bytes += static_cast<char>(entry.size());
    bytes += entry;
  }
  return bytes;
}

std::string Text(const char* text) {
  return text ? text : "(null)";
}

std::string Number(std::uint64_t value) {
  return std::to_string(value);
}

}  // namespace

// One operation: its socket pair and the replies not yet processed.
struct VoDnsSdReference {
  SOCKET reader = INVALID_SOCKET;
  SOCKET writer = INVALID_SOCKET;
  std::deque<std::function<void(DNSServiceRef)>> replies;
};

namespace {

// The references that are open, and the calls file; guarded together, as callers may use
// several threads.
std::mutex guard;
std::set<DNSServiceRef> openReferences;

void WriteCall(const std::string& line) {
  std::lock_guard<std::mutex> lock(guard);
  const char* path = std::getenv(kCallsVariable);
  if (!path) return;
  if (std::FILE* file = std::fopen(path, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

bool IsOpen(DNSServiceRef reference, const char* call) {
  {
    std::lock_guard<std::mutex> lock(guard);
    if (openReferences.count(reference)) return true;
  }
  WriteCall(std::string("bad-reference ") + call);
  return false;
}

// A connected pair on the loopback interface: what is written to one end is read at the other.
bool ConnectedPair(SOCKET* reader, SOCKET* writer) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bool connected = listener != INVALID_SOCKET &&
                   bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                   listen(listener, 1) == 0 &&
                   getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                   (*writer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) != INVALID_SOCKET &&
                   connect(*writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                   (*reader = accept(listener, nullptr, nullptr)) != INVALID_SOCKET;
  if (listener != INVALID_SOCKET) closesocket(listener);
  return connected;
}

// Opens a reference whose replies wait at once. Each open reference holds one start of Winsock.
DNSServiceErrorType Open(DNSServiceRef* out,
                         std::vector<std::function<void(DNSServiceRef)>> replies) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return kDNSServiceErr_Unknown;
  auto* reference = new VoDnsSdReference;
  if (!ConnectedPair(&reference->reader, &reference->writer)) {
    if (reference->reader != INVALID_SOCKET) closesocket(reference->reader);
    if (reference->writer != INVALID_SOCKET) closesocket(reference->writer);
    delete reference;
    WSACleanup();
    return kDNSServiceErr_Unknown;
  }
  for (auto& reply : replies) {
    reference->replies.push_back(std::move(reply));
    const char byte = 1;
    send(reference->writer, &byte, 1, 0);
  }
  {
    std::lock_guard<std::mutex> lock(guard);
    openReferences.insert(reference);
  }
  *out = reference;
  return kDNSServiceErr_NoError;
}

}  // namespace

extern "C" {

DNSServiceErrorType VO_DNSSD_API DNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                  uint32_t interfaceIndex, const char* regtype,
                                                  const char* domain,
                                                  DNSServiceBrowseReply callBack, void* context) {
  WriteCall("browse flags=" + Number(flags) + " interface=" + Number(interfaceIndex) +
            " type=" + Text(regtype) + " domain=" + Text(domain));
  if (!sdRef || !regtype || !callBack) return kDNSServiceErr_BadParam;
  std::vector<ScriptedService> found;
  for (const auto& service : ReadScript()) {
    if (service.type == regtype) found.push_back(service);
  }
  std::vector<std::function<void(DNSServiceRef)>> replies;
  for (std::size_t i = 0; i < found.size(); ++i) {
    DNSServiceFlags replyFlags = kDNSServiceFlagsAdd;
    if (i + 1 < found.size()) replyFlags |= kDNSServiceFlagsMoreComing;
    replies.push_back([service = found[i], replyFlags, callBack, context](DNSServiceRef ref) {
      callBack(ref, replyFlags, service.interfaceIndex, kDNSServiceErr_NoError,
               service.name.c_str(), service.type.c_str(), service.domain.c_str(), context);
    });
  }
  return Open(sdRef, std::move(replies));
}

DNSServiceErrorType VO_DNSSD_API DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                   uint32_t interfaceIndex, const char* name,
                                                   const char* regtype, const char* domain,
                                                   DNSServiceResolveReply callBack, void* context) {
  WriteCall("resolve flags=" + Number(flags) + " interface=" + Number(interfaceIndex) +
            " name=" + Text(name) + " type=" + Text(regtype) + " domain=" + Text(domain));
  if (!sdRef || !name || !regtype || !domain || !callBack) return kDNSServiceErr_BadParam;
  std::vector<std::function<void(DNSServiceRef)>> replies;
  for (const auto& service : ReadScript()) {
    if (service.name != name || service.type != regtype || service.domain != domain) continue;
    replies.push_back([service, callBack, context](DNSServiceRef ref) {
      const std::string fullName = service.name + "." + service.type + service.domain;
      const std::string txt = TxtBytes(service.txt);
      callBack(ref, 0, service.interfaceIndex, kDNSServiceErr_NoError, fullName.c_str(),
               service.host.c_str(), htons(service.port), static_cast<uint16_t>(txt.size()),
               reinterpret_cast<const unsigned char*>(txt.data()), context);
    });
    break;
  }
  return Open(sdRef, std::move(replies));
}

DNSServiceErrorType VO_DNSSD_API DNSServiceQueryRecord(
    DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* fullname,
    uint16_t rrtype, uint16_t rrclass, DNSServiceQueryRecordReply callBack, void* context) {
  WriteCall("query flags=" + Number(flags) + " interface=" + Number(interfaceIndex) + " name=" +
            Text(fullname) + " rrtype=" + Number(rrtype) + " rrclass=" + Number(rrclass));
  if (!sdRef || !fullname || !callBack) return kDNSServiceErr_BadParam;
  std::vector<std::function<void(DNSServiceRef)>> replies;
  for (const auto& service : ReadScript()) {
    unsigned parts[4];
    if (service.host != fullname || rrtype != kDNSServiceType_A || rrclass != kDNSServiceClass_IN ||
        std::sscanf(service.address.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2],
                    &parts[3]) != 4) {
      continue;
    }
    replies.push_back([service, parts, rrtype, rrclass, callBack, context](DNSServiceRef ref) {
      const unsigned char data[4] = {
          static_cast<unsigned char>(parts[0]), static_cast<unsigned char>(parts[1]),
          static_cast<unsigned char>(parts[2]), static_cast<unsigned char>(parts[3])};
      callBack(ref, kDNSServiceFlagsAdd, service.interfaceIndex, kDNSServiceErr_NoError,
               service.host.c_str(), rrtype, rrclass, sizeof data, data, kAddressTtl, context);
    });
    break;
  }
  return Open(sdRef, std::move(replies));
}

DNSServiceErrorType VO_DNSSD_API DNSServiceRegister(
    DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* name,
    const char* regtype, const char* domain, const char* host, uint16_t port, uint16_t txtLen,
    const void* txtRecord, DNSServiceRegisterReply callBack, void* context) {
  WriteCall("register flags=" + Number(flags) + " interface=" + Number(interfaceIndex) +
            " name=" + Text(name) + " type=" + Text(regtype) + " domain=" + Text(domain) +
            " host=" + Text(host) + " port=" + Number(ntohs(port)) + " txt=" +
            vo::testing::Hex(
                std::string_view(static_cast<const char*>(txtRecord), txtRecord ? txtLen : 0)));
  if (!sdRef || !regtype) return kDNSServiceErr_BadParam;
  std::vector<std::function<void(DNSServiceRef)>> replies;
  if (callBack) {
    std::string registered = name ? name : "test-host";
    std::string type = regtype;
    replies.push_back([=](DNSServiceRef ref) {
      callBack(ref, kDNSServiceFlagsAdd, kDNSServiceErr_NoError, registered.c_str(), type.c_str(),
               kDefaultDomain, context);
    });
  }
  return Open(sdRef, std::move(replies));
}

dnssd_sock_t VO_DNSSD_API DNSServiceRefSockFD(DNSServiceRef sdRef) {
  if (!IsOpen(sdRef, "socket")) return -1;
  return static_cast<dnssd_sock_t>(sdRef->reader);
}

DNSServiceErrorType VO_DNSSD_API DNSServiceProcessResult(DNSServiceRef sdRef) {
  if (!IsOpen(sdRef, "process")) return kDNSServiceErr_BadReference;
  char byte;
  if (recv(sdRef->reader, &byte, 1, 0) != 1) return kDNSServiceErr_ServiceNotRunning;
  auto reply = std::move(sdRef->replies.front());
  sdRef->replies.pop_front();
  reply(sdRef);
  return kDNSServiceErr_NoError;
}

void VO_DNSSD_API DNSServiceRefDeallocate(DNSServiceRef sdRef) {
  if (!IsOpen(sdRef, "deallocate")) return;
  WriteCall("deallocate");
  {
    std::lock_guard<std::mutex> lock(guard);
    openReferences.erase(sdRef);
  }
  closesocket(sdRef->reader);
  closesocket(sdRef->writer);
  delete sdRef;
  WSACleanup();
}

}  // extern "C"
