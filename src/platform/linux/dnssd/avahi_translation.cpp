#include "platform/linux/dnssd/avahi_translation.h"

#include <avahi-common/error.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace vo::dnssd {

namespace {

// One TXT entry's length travels in one byte, the whole record's in 16 bits.
constexpr std::size_t kMaxTxtEntry = 255;
constexpr std::size_t kMaxTxtRecord = 65535;

constexpr std::pair<int, DNSServiceErrorType> kErrorTable[] = {
    {AVAHI_OK, kDNSServiceErr_NoError},
    {AVAHI_ERR_COLLISION, kDNSServiceErr_NameConflict},
    {AVAHI_ERR_NO_MEMORY, kDNSServiceErr_NoMemory},
    {AVAHI_ERR_INVALID_HOST_NAME, kDNSServiceErr_BadParam},
    {AVAHI_ERR_INVALID_DOMAIN_NAME, kDNSServiceErr_BadParam},
    {AVAHI_ERR_INVALID_SERVICE_NAME, kDNSServiceErr_BadParam},
    {AVAHI_ERR_INVALID_SERVICE_TYPE, kDNSServiceErr_BadParam},
    {AVAHI_ERR_INVALID_PORT, kDNSServiceErr_BadParam},
    {AVAHI_ERR_INVALID_KEY, kDNSServiceErr_BadParam},
    {AVAHI_ERR_INVALID_RECORD, kDNSServiceErr_BadParam},
    {AVAHI_ERR_INVALID_ARGUMENT, kDNSServiceErr_BadParam},
    {AVAHI_ERR_INVALID_INTERFACE, kDNSServiceErr_BadInterfaceIndex},
    {AVAHI_ERR_INVALID_FLAGS, kDNSServiceErr_BadFlags},
    {AVAHI_ERR_BAD_STATE, kDNSServiceErr_BadState},
    {AVAHI_ERR_TIMEOUT, kDNSServiceErr_Timeout},
    {AVAHI_ERR_NOT_FOUND, kDNSServiceErr_NoSuchName},
    {AVAHI_ERR_DNS_NXDOMAIN, kDNSServiceErr_NoSuchName},
    {AVAHI_ERR_NOT_SUPPORTED, kDNSServiceErr_Unsupported},
    {AVAHI_ERR_ACCESS_DENIED, kDNSServiceErr_Refused},
    {AVAHI_ERR_NOT_PERMITTED, kDNSServiceErr_Refused},
    {AVAHI_ERR_TOO_MANY_CLIENTS, kDNSServiceErr_Refused},
    {AVAHI_ERR_TOO_MANY_OBJECTS, kDNSServiceErr_Refused},
    {AVAHI_ERR_TOO_MANY_ENTRIES, kDNSServiceErr_Refused},
    {AVAHI_ERR_NO_DAEMON, kDNSServiceErr_ServiceNotRunning},
    {AVAHI_ERR_DISCONNECTED, kDNSServiceErr_ServiceNotRunning},
    {AVAHI_ERR_DBUS_ERROR, kDNSServiceErr_ServiceNotRunning},
    {AVAHI_ERR_NO_NETWORK, kDNSServiceErr_ServiceNotRunning},
};

// The number of backslashes right before position end decides whether the dot there is escaped.
bool EndsWithEscapedDot(const char* name, std::size_t length) {
  std::size_t backslashes = 0;
  while (backslashes + 1 < length && name[length - 2 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

}  // namespace

std::string WithoutFinalDot(const char* name) {
  std::size_t length = std::strlen(name);
  if (length > 0 && name[length - 1] == '.' && !EndsWithEscapedDot(name, length)) --length;
  return std::string(name, length);
}

std::string WithFinalDot(const char* name) {
  std::string text(name);
  if (text.empty() || text.back() != '.' || EndsWithEscapedDot(text.c_str(), text.size())) {
    text += '.';
  }
  return text;
}

std::string EscapedLabel(const char* name) {
  std::string text;
  for (const char* at = name; *at != '\0'; ++at) {
    auto c = static_cast<unsigned char>(*at);
    if (c == '.' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c <= ' ') {
      text += '\\';
      text += static_cast<char>('0' + c / 100);
      text += static_cast<char>('0' + c / 10 % 10);
      text += static_cast<char>('0' + c % 10);
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::optional<AvahiStringList*> StringListFromTxt(const std::uint8_t* bytes, std::size_t length) {
  // Avahi keeps a list last entry first and writes it out in reverse, so adding the entries in
  // wire order yields a list that goes on the wire in that same order.
  AvahiStringList* list = nullptr;
  std::size_t offset = 0;
  while (offset < length) {
    std::size_t entryLength = bytes[offset];
    if (offset + 1 + entryLength > length) {
      avahi_string_list_free(list);
      return std::nullopt;
    }
    if (entryLength > 0)
      list = avahi_string_list_add_arbitrary(list, bytes + offset + 1, entryLength);
    offset += 1 + entryLength;
  }
  return list;
}

std::vector<std::uint8_t> TxtFromStringList(AvahiStringList* list, TxtOrder order) {
  std::vector<AvahiStringList*> entries;
  for (AvahiStringList* entry = list; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
    entries.push_back(entry);
  }
  if (order == TxtOrder::kLastEntryFirst) std::reverse(entries.begin(), entries.end());
  std::vector<std::uint8_t> bytes;
  for (AvahiStringList* entry : entries) {
    std::size_t size = avahi_string_list_get_size(entry);
    if (size == 0 || size > kMaxTxtEntry) continue;
    if (bytes.size() + 1 + size > kMaxTxtRecord) break;
    const std::uint8_t* text = avahi_string_list_get_text(entry);
    bytes.push_back(static_cast<std::uint8_t>(size));
    bytes.insert(bytes.end(), text, text + size);
  }
  if (bytes.empty()) bytes.push_back(0);
  return bytes;
}

std::optional<AvahiIfIndex> AvahiInterface(std::uint32_t interfaceIndex) {
  if (interfaceIndex == kDNSServiceInterfaceIndexAny) return AVAHI_IF_UNSPEC;
  if (interfaceIndex > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
  return static_cast<AvahiIfIndex>(interfaceIndex);
}

std::uint32_t InterfaceIndex(AvahiIfIndex interface) {
  return interface > 0 ? static_cast<std::uint32_t>(interface) : kDNSServiceInterfaceIndexAny;
}

DNSServiceErrorType FromAvahiError(int avahiError) {
  for (const auto& [avahi, dnssd] : kErrorTable) {
    if (avahi == avahiError) return dnssd;
  }
  return kDNSServiceErr_Unknown;
}

}  // namespace vo::dnssd
