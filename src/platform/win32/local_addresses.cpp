#include "platform/win32/local_addresses.h"

// winsock2.h before windows.h (which iphlpapi.h brings), or the old socket header comes in.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <sstream>

#include "platform/win32/wide_text.h"

namespace vo {

namespace {

// Enough for a dozen adapters at once, as the system's advice goes; a larger list asks again.
constexpr ULONG kFirstListBytes = 15 * 1024;
// The list can grow between the question of its size and the next call; a few tries settle it.
constexpr int kListTries = 3;
constexpr ULONG kListFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

struct AdapterList {
  std::unique_ptr<unsigned char[]> bytes;
  const IP_ADAPTER_ADDRESSES* first() const {
    return reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(bytes.get());
  }
};

// The adapters with their addresses of the family; empty when the system cannot list them.
AdapterList ListAdapters(ULONG family) {
  ULONG size = kFirstListBytes;
  for (int attempt = 0; attempt < kListTries; ++attempt) {
    AdapterList list{std::make_unique<unsigned char[]>(size)};
    const ULONG result =
        GetAdaptersAddresses(family, kListFlags, nullptr,
                             reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.bytes.get()), &size);
    if (result == ERROR_SUCCESS) return list;
    if (result != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Windows compares adapter names without regard to case.
bool SameName(std::string a, std::string b) {
  auto lower = [](std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
  };
  lower(a);
  lower(b);
  return a == b;
}

}  // namespace

std::vector<std::string> LocalIpv4Addresses() {
  std::vector<std::string> addresses;
  const AdapterList list = ListAdapters(AF_INET);
  for (auto* adapter = list.first(); adapter; adapter = adapter->Next) {
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter->OperStatus != IfOperStatusUp) {
      continue;
    }
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (!address || address->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
      if (!inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) continue;
      if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
        addresses.emplace_back(text);
      }
    }
  }
  return addresses;
}

bool NamesALocalInterface(const std::string& commaSeparatedNames) {
  const AdapterList list = ListAdapters(AF_UNSPEC);
  std::istringstream names(commaSeparatedNames);
  for (std::string entry; std::getline(names, entry, ',');) {
    const std::string name = Trimmed(entry);
    if (name.empty()) continue;
    for (auto* adapter = list.first(); adapter; adapter = adapter->Next) {
      const std::string shown = adapter->FriendlyName ? Utf8FromWide(adapter->FriendlyName) : "";
      const std::string identifier = adapter->AdapterName ? adapter->AdapterName : "";
      if (SameName(name, shown) || SameName(name, identifier)) return true;
    }
  }
  return false;
}

}  // namespace vo
