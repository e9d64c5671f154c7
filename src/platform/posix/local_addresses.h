#pragma once
#include <string>
#include <vector>

namespace vo {

// This computer's IPv4 addresses as dotted text, in interface order, loopback left out; the
// pairing window shows them and the relay server passes them to the phone.
std::vector<std::string> LocalIpv4Addresses();

}  // namespace vo
