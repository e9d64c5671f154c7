#pragma once
// Translation between Avahi's forms and DNS-SD's: names with and without the final dot, escaped
// instance labels, TXT wire bytes and string lists, interface indexes and error codes.
#include <avahi-common/address.h>
#include <avahi-common/strlst.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dnssd/dns_sd_interface.h"

namespace vo::dnssd {

// "_touch-able._tcp." -> "_touch-able._tcp": Avahi takes names without the root's dot. An
// escaped dot ("\.") at the end belongs to the last label and stays.
std::string WithoutFinalDot(const char* name);

// Avahi takes null for "the default" where DNS-SD callers give nothing or an empty text.
inline const char* NullWhenEmpty(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

// "local" -> "local.": DNS-SD replies give every domain name ending with the root's dot.
std::string WithFinalDot(const char* name);

// An instance name as one label of a full name: "." and "\" escaped with a backslash, bytes up to
// and with the blank as "\ddd" (decimal), the way DNS-SD writes full names.
std::string EscapedLabel(const char* name);

// The TXT wire bytes as Avahi's string list, entries in order and byte for byte; nothing when an
// entry runs past the end. Empty entries carry nothing and are left out. Free with
// avahi_string_list_free.
std::optional<AvahiStringList*> StringListFromTxt(const std::uint8_t* bytes, std::size_t length);

// How a string list holds a TXT record: avahi-core (and what it publishes) keeps the last entry
// first; avahi-client hands resolver results over with the first entry first.
enum class TxtOrder { kLastEntryFirst, kFirstEntryFirst };

// The string list as TXT wire bytes; an empty record is the single zero byte DNS-SD gives.
std::vector<std::uint8_t> TxtFromStringList(AvahiStringList* list, TxtOrder order);

// DNS-SD's interface index (0: any) as Avahi's; nothing for the special indexes Avahi has no
// counterpart for (local only, unicast, peer to peer).
std::optional<AvahiIfIndex> AvahiInterface(std::uint32_t interfaceIndex);
std::uint32_t InterfaceIndex(AvahiIfIndex interface);

DNSServiceErrorType FromAvahiError(int avahiError);

}  // namespace vo::dnssd
