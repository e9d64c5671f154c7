#pragma once
#include <string>
#include <vector>

namespace vo {

// This computer's IPv4 addresses as dotted text, in interface order, loopback left out; the
// pairing window shows them and the relay server passes them to the phone.
std::vector<std::string> LocalIpv4Addresses();

// Whether one of the comma-separated names is an interface of this computer now: restricted to
// none, the embedded responder would announce nowhere while the helper seems to work.
bool NamesALocalInterface(const std::string& commaSeparatedNames);

}  // namespace vo
