#pragma once
// This computer's network adapters as Windows lists them.
#include <string>
#include <vector>

namespace vo {

// This computer's IPv4 addresses as dotted text, in adapter order, loopback and adapters that are
// down left out; the pairing window shows them and the relay server passes them to the phone.
std::vector<std::string> LocalIpv4Addresses();

// Whether one of the comma-separated names is an adapter of this computer now, by the name that
// Windows shows ("Ethernet", "Wi-Fi") or its identifier ("{...}"), in any case.
bool NamesALocalInterface(const std::string& commaSeparatedNames);

}  // namespace vo
